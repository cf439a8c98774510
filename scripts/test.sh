#!/usr/bin/env bash
# Runs every test: the C++ core's (GoogleTest under CTest), then the Rust
# side's (fixture crates compiled and run with the real compiler).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/core -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/core -j "$jobs"
ctest --test-dir build/core --output-on-failure -j "$jobs"

cargo test --offline
