#!/usr/bin/env bash
# What a cold CI build costs: configures the "ci" preset in a fresh temporary folder with ccache
# off, builds everything, and prints the CPU-seconds Ninja spent (the sum of its step times), the
# lines of C++ in the tree, the ten slowest steps and, as the last line,
#   build cost: N CPU-s per 1000 lines (L lines, T CPU-s)
# Step times are wall-clock per step, so on a machine shared with other work they come out high.
#   bash scripts/build-cost.sh                 all cores
#   TOVIN_BUILD_JOBS=4 bash scripts/build-cost.sh
#   TOVIN_BUILD_COST_KEEP=1 bash scripts/build-cost.sh   keep the build folder (its path is printed)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${TOVIN_BUILD_JOBS:-$(nproc)}"
build_dir="$(mktemp -d "${TMPDIR:-/tmp}/tovin-build-cost.XXXXXX")"
if [[ -z "${TOVIN_BUILD_COST_KEEP:-}" ]]; then
  trap 'rm -rf "$build_dir"' EXIT
else
  echo "build folder: $build_dir"
fi

# Seconds of CPU that this shell's finished children have used, user and system together. `times`
# must run in this shell itself: a subshell starts with no children counted.
children_cpu_seconds() {
  awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2]
  }' "$1"
}

export CCACHE_DISABLE=1
cmake --preset ci -B "$build_dir" >/dev/null
times >"$build_dir/times-before"
cmake --build "$build_dir" -j "$jobs" >/dev/null
times >"$build_dir/times-after"
measured="$(awk -v a="$(children_cpu_seconds "$build_dir/times-after")" \
                -v b="$(children_cpu_seconds "$build_dir/times-before")" 'BEGIN { print a - b }')"

lines=0
for dir in Sources Apps Tests Benchmarks; do
  [[ -d "$dir" ]] || continue
  count="$(find "$dir" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) \
             -print0 | xargs -0 -r cat | wc -l)"
  lines=$((lines + count))
done

# Ninja logs one line per output, so a step with several outputs appears more than once with the
# same times and command hash: count each step once.
awk -F '\t' -v lines="$lines" -v measured="$measured" '
  /^#/ { next }
  {
    key = $1 FS $2 FS $5
    if (key in seen) next
    seen[key] = 1
    ms = $2 - $1
    total += ms
    step[++n] = sprintf("%10.1f s  %s", ms / 1000, $4)
    cost[n] = ms
  }
  END {
    for (i = 1; i <= n; i++) order[i] = i
    for (i = 2; i <= n; i++) {
      j = i
      while (j > 1 && cost[order[j - 1]] < cost[order[j]]) {
        t = order[j]; order[j] = order[j - 1]; order[j - 1] = t; j--
      }
    }
    print "slowest steps:"
    for (i = 1; i <= n && i <= 10; i++) print step[order[i]]
    seconds = total / 1000
    printf "%d steps, %.0f CPU-s, %d lines of C++\n", n, seconds, lines
    # What the compilers and linkers were given by the kernel: the same as the step times on an
    # idle machine, less than them on a busy one.
    printf "user and system CPU time of the build: %.0f s\n", measured
    printf "build cost: %.1f CPU-s per 1000 lines (%d lines, %.0f CPU-s)\n",
           lines ? seconds * 1000 / lines : 0, lines, seconds
  }' "$build_dir/.ninja_log"
