#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tovin with sanitizers and runs every test
# (unit and integration). Ends with CTest's summary.
#   bash scripts/test.sh            the CI build (warnings are errors)
#   TOVIN_PRESET=tsan bash scripts/test.sh   the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."

# Node.js and npm from Debian for the connector tests' reference MCP servers, unless an npm is
# already there (a Node.js from elsewhere brings its own, and Debian's would clash with it).
node=()
if ! command -v npm >/dev/null; then node=(nodejs npm); fi
bash scripts/setup.sh "${node[@]}"
# The reference MCP servers, pinned, into the checkout's .cache folder. Without the registry the
# tests try again and skip with a message.
bash scripts/mcp-reference-servers.sh ||
  echo "test: the reference MCP servers could not be installed; their tests will try again"

# The on-device engine, built once per machine into the engine cache. Without the registry its
# tests skip with a message and every other test runs.
bash scripts/llama-engine.sh build >/dev/null ||
  echo "test: the on-device engine could not be built; its tests will be skipped"

# LibreOffice with windows for the desktop-app tests, beside the checkout: the machine's own where
# it has one, else Debian's windowed build of the installed version unpacked into .cache (the
# set-up never replaces the person's packages). Without it those tests skip with a message.
bash scripts/windowed-office.sh ||
  echo "test: LibreOffice with windows could not be unpacked; its desktop-app tests will be skipped"

preset="${TOVIN_PRESET:-ci}"
# CI builds a fresh clone in a new folder each time: paths relative to the checkout let ccache
# reuse what an earlier run on this machine compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
jobs="$(nproc)"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

# The tests never touch the real home; each test program also makes its own temporary home.
source scripts/test-services.sh
start_test_services

ctest --preset "$preset" -j "$jobs"
