#!/usr/bin/env bash
# Builds the read benchmark with optimisations and runs it; extra arguments
# go to the benchmark (reads per round, rounds).
set -euo pipefail
cd "$(dirname "$0")"
cargo build --offline --release --quiet
exec ./target/release/vorn-bench-read "$@"
