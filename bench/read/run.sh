#!/usr/bin/env bash
# Builds the read benchmark with optimisations and runs it; extra arguments
# go to the benchmark (reads per round, rounds).
#
# Each timed loop is six instructions, and how it falls across the CPU's
# fetch blocks changes its speed by up to 2x: the same loop has measured
# 0.39 and 0.77 ns per read here, depending only on where the linker put
# it. Every loop is aligned to 64 bytes, so that the figures compare the
# reads and not their placement. The build has a target dir of its own,
# since the flags differ from a plain build's.
set -euo pipefail
cd "$(dirname "$0")"
RUSTFLAGS="-C llvm-args=-align-loops=64" CARGO_TARGET_DIR=target/aligned \
  cargo build --offline --release --quiet
exec ./target/aligned/release/vorn-bench-read "$@"
