#!/usr/bin/env bash
# Runs every test: the C++ core's (GoogleTest and the fuzz corpus's replay
# under CTest, plain and under sanitizers, then a bounded fuzzing run), the
# Rust side's (fixture crates compiled and run with the real compiler), and
# a bounded run of the generator of random items. `scripts/fuzz.sh` fuzzes
# for long.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/core -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/core -j "$jobs"
ctest --test-dir build/core --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# Fuzzing needs clang with its libFuzzer runtime; without them it is skipped.
if command -v clang++ >/dev/null &&
  cmake -S . -B build/fuzz -DVORN_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build/fuzz -j "$jobs" >build/fuzz-build.log 2>&1; then
  corpus=build/fuzz/corpus
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/* "$corpus"/
  ./build/fuzz/expand_fuzz -runs=300000 -max_len=512 -seed=1 -dict=tests/fuzz/rust.dict \
    "$corpus" 2>build/fuzz/log ||
    { tail -40 build/fuzz/log; exit 1; }
  echo "fuzzing: $(grep -o 'Done [0-9]* runs' build/fuzz/log)"
else
  echo "fuzzing skipped: no clang++ with libFuzzer (see build/fuzz-build.log)"
fi

cargo test --offline --no-fail-fast

# Random items under both attributes, compiled with and without them in
# every edition (tests/items/generate.py): a fixed seed, five rounds.
python3 tests/items/generate.py --rounds 5 --seed 1 --jobs "$jobs"
