#!/usr/bin/env bash
# Runs every test: the C++ core's and vorn-expand's (under CTest, plain and
# under sanitizers, then a bounded fuzzing run), and the Rust side's
# (fixture crates compiled and run with the real compiler; tests/foreign.rs
# also builds them with Debian's current Rust for aarch64, i686 and armv7
# Linux under qemu-user, and with Rust 1.63 for the host and for Windows
# under wine: `bash scripts/setup.sh` installs those toolchains).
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
  ./build/fuzz/expand_fuzz -runs=300000 -max_len=512 -seed=1 "$corpus" 2>build/fuzz/log ||
    { tail -40 build/fuzz/log; exit 1; }
  echo "fuzzing: $(grep -o 'Done [0-9]* runs' build/fuzz/log)"
else
  echo "fuzzing skipped: no clang++ with libFuzzer (see build/fuzz-build.log)"
fi

# The end-to-end test of vorn-expand uses the one built above.
VORN_EXPAND="$PWD/build/core/vorn-expand" cargo test --offline --no-fail-fast
RUSTDOCFLAGS="-D warnings" cargo doc --offline --no-deps
bash scripts/check_package.sh
