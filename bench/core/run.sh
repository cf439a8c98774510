#!/usr/bin/env bash
# Builds the core benchmark twice, at -O0 (as build.rs builds the core for a
# dev-profile proc-macro: no optimisation, no debug info) and at -O2, then
# runs the two builds in turn, ROUNDS times each (default 5), and prints the
# median ns per expansion of each case, the min–max, and the -O0/-O2 ratio.
#
# Usage: bash bench/core/run.sh [ROUNDS] [MIN_TIME_SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="${1:-5}"
min_time="${2:-0.5}"
out="$root/build/bench-results"

for level in O0 O2; do
  dir="$root/build/bench-$level"
  cmake -S "$root" -B "$dir" -DVORN_BENCH=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-$level" >/dev/null
  cmake --build "$dir" --target core_bench -j2 >/dev/null
done

rm -rf "$out"
mkdir -p "$out"
for round in $(seq "$rounds"); do
  for level in O0 O2; do
    "$root/build/bench-$level/core_bench" --benchmark_min_time="$min_time" \
      --benchmark_format=json --benchmark_out_format=json \
      --benchmark_out="$out/$level-$round.json" >/dev/null 2>&1
  done
done

python3 - "$out" "$rounds" <<'EOF'
import json, os, statistics, sys

out, rounds = sys.argv[1], int(sys.argv[2])

def ns(level, r):
    with open(os.path.join(out, f"{level}-{r}.json")) as f:
        runs = json.load(f)["benchmarks"]
    return {b["name"]: (b["real_time"], b.get("records", 0)) for b in runs}

o0 = [ns("O0", r) for r in range(1, rounds + 1)]
o2 = [ns("O2", r) for r in range(1, rounds + 1)]
print(f"ns per expansion (vorn_expand + vorn_result_free), median of {rounds} alternating runs")
print("| case | records | -O0 median | -O0 min–max | -O2 median | -O2 min–max | -O0/-O2 |")
print("|---|---|---|---|---|---|---|")
for name, (_, records) in o0[0].items():
    a = [run[name][0] for run in o0]
    b = [run[name][0] for run in o2]
    ratio = statistics.median(x / y for x, y in zip(a, b))
    print(f"| {name} | {records:.0f} | {statistics.median(a):,.0f} | {min(a):,.0f}–{max(a):,.0f}"
          f" | {statistics.median(b):,.0f} | {min(b):,.0f}–{max(b):,.0f} | {ratio:.1f}× |")
EOF
