#!/usr/bin/env bash
# Builds Tovin (release) and starts it from the checkout's root with the given arguments, e.g.
#   bash scripts/run.sh -mock Examples/mock-scripts -demo true
#   bash scripts/run.sh -prototype true -select 2
# It needs a graphical desktop: without a display that answers it says so and builds nothing.
set -euo pipefail

cd "$(dirname "$0")/.."
# Set-up first: it installs the display check (xdpyinfo) on a fresh machine, and npm, which
# fetches the on-device engine's source, unless an npm is already there.
node=()
if ! command -v npm >/dev/null; then node=(nodejs npm); fi
bash scripts/setup.sh "${node[@]}"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "Tovin needs a graphical desktop, and no display was found. Run it in a desktop session, or in a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Configured once; after that the build itself notices a changed CMakeLists.txt or a new source
# and configures again.
if [ ! -f build/release/build.ninja ]; then
  echo "run: the first run builds Tovin (a few minutes; later runs rebuild only what changed)"
  cmake --preset release >/dev/null
fi
# Nothing in the sources newer than the last build that ran from here: the build's own no-op
# check (which globs every source folder again) costs more than this look, so it is skipped. An
# added or removed file makes its folder newer too.
stamp=build/release/.run-built
built=1
for program in build/release/bin/tovin build/release/bin/tovin-driver build/release/bin/tovin-bridge; do
  [ -x "$program" ] || built=0
done
if [ "$built" = 0 ] || [ ! -f "$stamp" ] || [ -n "$(find Apps Sources cmake Examples/demo-sites \
  CMakeLists.txt CMakePresets.json -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  touch "$stamp.next"
  cmake --build --preset release --target tovin tovin-driver tovin-bridge
  # The on-device engine from the engine cache (built there once per machine).
  cmake --build --preset release --target llama-server ||
    echo "run: the on-device engine could not be built; assistants on this computer are unavailable"
  # Taken at the build's start: a file saved while it ran is looked at again next time.
  mv "$stamp.next" "$stamp"
fi
exec build/release/bin/tovin "$@"
