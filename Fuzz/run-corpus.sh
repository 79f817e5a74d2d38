#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus for a fixed number of runs with a fixed seed, as the
# test build does: the same inputs every time. What the runs add goes to a scratch folder, never
# into the seeds; a finding is saved under the findings folder and fails the run.
#   run-corpus.sh <target program> <runs> <findings folder> <seed folder>...
set -euo pipefail
program="$1" runs="$2" findings="$3"
shift 3
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tovin-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"
# The harnesses' check that a reader costs its input's length (Fuzz/FuzzSupport.h) times a few
# inputs here, on short texts, so that the tests' run stays short; the long runs time more.
export TOVIN_FUZZ_LINEAR_BYTES="${TOVIN_FUZZ_LINEAR_BYTES:-8192}"
export TOVIN_FUZZ_LINEAR_ONE_IN="${TOVIN_FUZZ_LINEAR_ONE_IN:-64}"
# A hang is a finding too: no input of a few kilobytes may take half a minute.
"$program" -runs="$runs" -seed=1 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/$(basename "$program")-" "$scratch" "$@"
