#!/usr/bin/env bash
# Builds Tovin (release) and starts it from the checkout's root with the given arguments, e.g.
#   bash scripts/run.sh -mock Examples/mock-scripts -demo true
#   bash scripts/run.sh -prototype true -select 2
# It needs a graphical desktop: without a display that answers it says so and builds nothing.
set -euo pipefail

cd "$(dirname "$0")/.."
# The on-device engine counts as there when it is beside the other programs or built in the engine
# cache; only then is nothing fetched for it (see the end).
engine=build/release/bin/llama-server
engine_cached=""
if [ ! -x "$engine" ]; then engine_cached="$(bash scripts/llama-engine.sh program)"; fi
# Set-up first: it installs the display check (xdpyinfo) on a fresh machine, and npm (which
# fetches the engine's source) when the engine is missing and no npm is there.
node=()
if [ ! -x "$engine" ] && [ ! -x "$engine_cached" ] && ! command -v npm >/dev/null; then
  node=(nodejs npm)
fi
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
for program in build/release/bin/tovin build/release/bin/tovin-driver build/release/bin/tovin-bridge \
               build/release/bin/libtovin-pdf.so; do
  [ -x "$program" ] || built=0
done
if [ "$built" = 0 ] || [ ! -f "$stamp" ] || [ -n "$(find Apps Sources cmake Examples/demo-sites \
  CMakeLists.txt CMakePresets.json -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  touch "$stamp.next"
  cmake --build --preset release --target tovin tovin-driver tovin-bridge
  # A new engine pin built in the cache replaces the one beside the programs.
  engine_cached="$(bash scripts/llama-engine.sh program)"
  if [ -x "$engine_cached" ] && ! cmp -s "$engine_cached" "$engine"; then
    install -m 0755 "$engine_cached" "$engine"
  fi
  # Taken at the build's start: a file saved while it ran is looked at again next time.
  mv "$stamp.next" "$stamp"
fi
# The engine: copied beside the programs from the engine cache, where it is built once per machine.
# Never awaited: a missing one is fetched and built in the background (once at a time), and the app
# starts without it; assistants on this computer wait for it.
if [ ! -x "$engine" ]; then
  if [ -x "$engine_cached" ]; then
    install -m 0755 "$engine_cached" "$engine"
  else
    log=build/release/llama-server.log
    echo "run: the on-device engine is not built yet: it is being fetched and built in the background (once per machine; about 11 minutes on 2 cores). Until it is ready, assistants on this computer are unavailable. Its progress: $log"
    # shellcheck disable=SC2016 # the job's own variables
    setsid -f bash -c 'exec 9>build/release/.llama-server.lock; flock -n 9 || exit 0; exec >"$2" 2>&1
      program="$(nice -n 10 bash scripts/llama-engine.sh build)" && install -m 0755 "$program" "$1"' \
      engine-build "$engine" "$log" </dev/null >/dev/null 2>&1
  fi
fi
exec build/release/bin/tovin "$@"
