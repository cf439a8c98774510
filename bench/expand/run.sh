#!/usr/bin/env bash
# Builds vorn-expand at -O2 (build/bench-expand-O2), writes source files of
# ITEMS items (default 100,000) and of half as many for each case, and
# times the tool on them, the two sizes alternating, ROUNDS times each
# (default 5). Prints the median seconds for ITEMS items with the min–max,
# and the median ratio of the time for ITEMS items to the time for half as
# many (2.0 when the tool's time grows linearly with the file).
#
# Usage: bash bench/expand/run.sh [ROUNDS] [ITEMS] [CASE...]
#   cases: pub_fn (every item `pub fn`, no attribute), vorn (#[vorn] fns,
#   two kinds of #[vorn] statics and #[dtor] fns in turn), mixed (those
#   among imports, structs with derives and public fields, impl blocks,
#   modules that import the attributes, constants and foreign functions)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="${1:-5}"
items="${2:-100000}"
shift $(($# > 2 ? 2 : $#))
dir="$root/build/bench-expand-O2"
cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O2 >/dev/null
cmake --build "$dir" --target vorn_expand -j2 >/dev/null
mkdir -p "$root/build/bench-expand-files"

python3 - "$dir/vorn-expand" "$root/build/bench-expand-files" "$rounds" "$items" "$@" <<'PY'
import os, statistics, subprocess, sys, time

tool, out, rounds, items = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
cases = sys.argv[5:] or ["pub_fn", "vorn", "mixed"]


def pub_fn(i):
    return f"pub fn f_{i}() {{}}\n"


def vorn(i):
    kind = i % 4
    if kind == 0:
        return f"#[vorn]\nfn start_{i}() {{\n    started();\n}}\n"
    if kind == 1:
        return f"#[vorn]\nstatic S_{i}: u32 = {i} * 3 + 1;\n"
    if kind == 2:
        return (f"#[vorn]\nstatic S_{i}: HashMap<&'static str, u32> = {{\n"
                f'    let mut map = HashMap::new();\n    map.insert("key", {i});\n    map\n}};\n')
    return f"#[dtor]\nfn stop_{i}() {{\n    stopped();\n}}\n"


def mixed(i):
    kind = i % 10
    if kind == 0:
        return f"use std::fmt::Debug as Debug{i};\n"
    if kind == 1:
        return f"#[derive(Debug, Clone)]\npub struct S{i} {{\n    pub a: u32,\n    pub(crate) b: u32,\n}}\n"
    if kind == 2:
        return (f"impl S{i - 1} {{\n    pub fn get(&self) -> u32 {{\n        self.a\n    }}\n\n"
                f"    pub const ZERO: u32 = 0;\n}}\n")
    if kind == 3:
        return f"pub(crate) const C{i}: u32 = {i};\n"
    if kind == 4:
        return f'pub extern "C" fn e{i}() -> u32 {{\n    {i}\n}}\n'
    if kind == 5:
        return f"pub mod m{i} {{\n    use vorn::vorn;\n\n    #[vorn]\n    fn inner() {{}}\n}}\n"
    if kind == 6:
        return f"#[inline]\npub fn f{i}(x: u32) -> u32 {{\n    x + 1\n}}\n"
    return vorn(i)


def write(case, n):
    path = os.path.join(out, f"{case}_{n}.rs")
    with open(path, "w") as f:
        f.write("use vorn::{dtor, vorn};\n\n")
        f.writelines(globals()[case](i) + "\n" for i in range(n))
    return path


def seconds(path):
    start = time.perf_counter()
    with open(os.devnull, "w") as null:
        done = subprocess.run([tool, path], stdout=null, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"vorn-expand {path}: exit status {done.returncode}: {done.stderr[:500]!r}")
    return elapsed


print(f"vorn-expand built at -O2, median of {rounds} alternating runs")
print("| case | items | seconds | min–max | time ratio to half as many items | min–max |")
print("|---|---|---|---|---|---|")
for case in cases:
    full, half = write(case, items), write(case, items // 2)
    big, small = [], []
    for _ in range(rounds):
        big.append(seconds(full))
        small.append(seconds(half))
    ratios = [b / s for b, s in zip(big, small)]
    print(f"| {case} | {items:,} | {statistics.median(big):.3f} | {min(big):.3f}–{max(big):.3f}"
          f" | {statistics.median(ratios):.2f} | {min(ratios):.2f}–{max(ratios):.2f} |", flush=True)
PY
