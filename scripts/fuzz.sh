#!/usr/bin/env bash
# Long fuzzing, bounded in time: the libFuzzer target in parallel jobs
# (libFuzzer's fork mode, crashes recorded and fuzzing going on), then the
# generator of Rust items, compiled with and without the macros, for as
# long again. New failing inputs end up in build/fuzz/long/artifacts; put
# each into tests/fuzz/corpus once it is understood, so that the replay
# test keeps running it.
#
# Usage: bash scripts/fuzz.sh [JOBS [SECONDS [ITEM_SECONDS]]]
#   JOBS          parallel fuzzing jobs (default 8)
#   SECONDS       libFuzzer's time (default 600)
#   ITEM_SECONDS  the item generator's time (default SECONDS; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-8}"
seconds="${2:-600}"
item_seconds="${3:-$seconds}"

# The configuration of the test command's fuzz stage, which shares the
# build directory.
cmake -S . -B build/fuzz -DVORN_FUZZ=ON -DBUILD_TESTING=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$jobs" --target expand_fuzz >/dev/null
work=build/fuzz/long
mkdir -p "$work/corpus" "$work/artifacts"
cp tests/fuzz/corpus/* "$work/corpus"/
# The corpus carries over between runs; the seeds are added each time.
./build/fuzz/expand_fuzz -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" \
  -max_len=512 -dict=tests/fuzz/rust.dict -artifact_prefix="$work/artifacts/" \
  "$work/corpus" >"$work/log" 2>&1 || true
last=$(grep -E '^#[0-9]+' "$work/log" | tail -1)
echo "libFuzzer, $jobs jobs, ${seconds}s: ${last:-no progress line; see $work/log}"
echo "executions: $(echo "$last" | sed -E 's/^#([0-9]+):.*/\1/')"
echo "corpus: $(ls "$work/corpus" | wc -l) inputs; failing inputs: $(ls "$work/artifacts" | wc -l) in $work/artifacts"

if [ "$item_seconds" -gt 0 ]; then
  python3 tests/items/generate.py --seconds "$item_seconds" --jobs "$jobs" --work build/items-long
fi
