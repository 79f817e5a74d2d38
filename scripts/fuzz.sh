#!/usr/bin/env bash
# Long, coverage-guided runs of the fuzz targets in Fuzz/: builds the "fuzz" preset (libFuzzer
# coverage everywhere, sanitizers, optimised) and runs each target in turn, or only the one named,
# for the given seconds (300 by default) on one process each. TOVIN_FUZZ_JOBS targets run side by
# side (1 by default; each is one process, so up to one a core). Each target grows its own working
# corpus in build/fuzz/corpus/<target>, started from its seeds in Fuzz/Corpus/<target> and the
# test fixtures Fuzz/more-seeds.txt names for it; findings
# are saved in build/fuzz/findings/ and end the script with a failure. Ends with one line per
# target:
#   <target>: <runs> runs in <seconds> s, no finding
#   bash scripts/fuzz.sh                      every target, 300 s each
#   bash scripts/fuzz.sh HtmlFuzz 60          one target for a minute
#   TOVIN_FUZZ_JOBS=4 bash scripts/fuzz.sh    four targets at a time
#   taskset -c 3 bash scripts/fuzz.sh         on one core
set -euo pipefail
cd "$(dirname "$0")/.."

only="${1:-}"
seconds="${2:-300}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

cmake --preset fuzz >/dev/null
targets=()
for source in Fuzz/*Fuzz.cpp; do
  name="$(basename "$source" .cpp)"
  if [[ -z "$only" || "$only" == "$name" ]]; then
    targets+=("$name")
  fi
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz target named $only (see Fuzz/*Fuzz.cpp)" >&2
  exit 2
fi
cmake --build --preset fuzz -j "${TOVIN_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"

build="build/fuzz"
# The harnesses' check that a reader costs its input's length times longer texts here than in the
# tests' short runs, where a cheap search repeated at every tag shows (Fuzz/FuzzSupport.h).
export TOVIN_FUZZ_LINEAR_BYTES="${TOVIN_FUZZ_LINEAR_BYTES:-262144}"
symbolizer="$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)"
[[ -n "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
lanes="${TOVIN_FUZZ_JOBS:-1}"
mkdir -p "$build/findings"

# Runs one target and leaves its summary line in $build/fuzz-<target>.outcome.
run_target() {
  local name="$1" corpus="$build/corpus/$1" log="$build/fuzz-$1.log" outcome runs rate
  local seeds=("Fuzz/Corpus/$name")
  mkdir -p "$corpus"
  # Seed folders shared with the tests.
  while read -r target folder; do
    [[ "$target" == "$name" && -d "$folder" ]] && seeds+=("$folder")
  done <Fuzz/more-seeds.txt
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    outcome="no finding"
  else
    outcome="FINDING (see $log and $build/findings/)"
  fi
  runs="$(awk '/stat::number_of_executed_units/ { print $NF }' "$log" | tail -1)"
  rate="$(awk '/stat::average_exec_per_sec/ { print $NF }' "$log" | tail -1)"
  echo "$name: ${runs:-?} runs in $seconds s (${rate:-?} per second), $outcome" \
    >"$build/fuzz-$name.outcome"
  echo "== $name done: $outcome"
}

for name in "${targets[@]}"; do
  rm -f "$build/fuzz-$name.outcome"
  while (($(jobs -rp | wc -l) >= lanes)); do
    wait -n || true
  done
  echo "== $name: $seconds s"
  run_target "$name" &
done
wait

echo
status=0
for name in "${targets[@]}"; do
  line="$(cat "$build/fuzz-$name.outcome" 2>/dev/null || echo "$name: did not finish")"
  echo "$line"
  [[ "$line" == *"no finding" ]] || status=1
done
exit "$status"
