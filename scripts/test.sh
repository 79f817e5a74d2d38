#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tovin with sanitizers and runs every test
# (unit and integration). Ends with CTest's summary.
#   bash scripts/test.sh            the CI build (warnings are errors)
#   TOVIN_PRESET=tsan bash scripts/test.sh   the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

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
