#!/usr/bin/env python3
"""Build-time figures for vorn.

1. Cold `cargo build -j2` of this crate beside an empty proc-macro crate.
2. Build of a generated user crate with N `#[vorn]` functions beside the same
   crate written out in expanded form (taken from the compiler's own
   `-Zunpretty=expanded`, so both compile the same items).

Usage: python3 bench/build_time.py [--functions N] [--rounds R]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, cwd, env=None):
    full_env = dict(os.environ)
    for var in ("RUSTFLAGS", "CARGO_TARGET_DIR", "CARGO_BUILD_JOBS"):
        full_env.pop(var, None)
    full_env.update(env or {})
    res = subprocess.run(cmd, cwd=cwd, env=full_env, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)} in {cwd}\n{res.stderr}")
    return res.stdout


def timed(cmd, cwd, env=None):
    start = time.perf_counter()
    run(cmd, cwd, env)
    return time.perf_counter() - start


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def cold_build(crate_dir, rounds, work):
    times = []
    for r in range(rounds):
        target = os.path.join(work, f"target-cold-{os.path.basename(crate_dir)}-{r}")
        times.append(timed(["cargo", "build", "--offline", "-j2"], crate_dir,
                           {"CARGO_TARGET_DIR": target}))
        shutil.rmtree(target, ignore_errors=True)
    return statistics.median(times)


def manifest(name, deps=""):
    return f"""[package]
name = "{name}"
version = "0.1.0"
edition = "2021"

[dependencies]
{deps}

[workspace]
"""


def user_source(n):
    out = ["use std::sync::atomic::{AtomicUsize, Ordering};", "use vorn::vorn;", "",
           "static COUNT: AtomicUsize = AtomicUsize::new(0);", ""]
    for i in range(n):
        out.append(f"#[vorn]\nfn start_{i}() {{\n    COUNT.fetch_add(1, Ordering::Relaxed);\n}}\n")
    out.append(f"fn main() {{\n    if COUNT.load(Ordering::Relaxed) != {n} {{\n        std::process::exit(1);\n    }}\n}}\n")
    return "\n".join(out)


def expanded_source(crate_dir, work):
    text = run(["cargo", "rustc", "--offline", "--", "-Zunpretty=expanded"], crate_dir,
               {"RUSTC_BOOTSTRAP": "1", "CARGO_TARGET_DIR": os.path.join(work, "target-expand")})
    # Drop what only the compiler's own prelude injection needs.
    text = re.sub(r"#!\[feature\(prelude_import\)\]\n", "", text)
    text = re.sub(r"#\[prelude_import\]\nuse [^;]*;\n", "", text)
    text = re.sub(r"#\[macro_use\]\nextern crate std;\n", "", text)
    text = text.replace("use vorn::vorn;\n", "")
    # Lints that the macro's output is exempt from as foreign code.
    return "#![allow(warnings)]\n" + text


def user_build(crate_dir, rounds, work):
    target = os.path.join(work, f"target-user-{os.path.basename(crate_dir)}")
    env = {"CARGO_TARGET_DIR": target}
    run(["cargo", "build", "--offline", "-j2"], crate_dir, env)  # dependencies once
    run([os.path.join(target, "debug", os.path.basename(crate_dir))], crate_dir)
    times = []
    for _ in range(rounds):
        os.utime(os.path.join(crate_dir, "src", "main.rs"))
        times.append(timed(["cargo", "build", "--offline", "-j2"], crate_dir, env))
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--functions", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="vorn-bench-")
    try:
        empty = os.path.join(work, "empty_macro")
        write(os.path.join(empty, "Cargo.toml"),
              manifest("empty_macro").replace("[dependencies]", "[lib]\nproc-macro = true\n\n[dependencies]"))
        write(os.path.join(empty, "src", "lib.rs"), "")
        vorn_cold = cold_build(ROOT, args.rounds, work)
        empty_cold = cold_build(empty, args.rounds, work)

        with_macro = os.path.join(work, "with_macro")
        write(os.path.join(with_macro, "Cargo.toml"),
              manifest("with_macro", f'vorn = {{ path = "{ROOT}" }}'))
        write(os.path.join(with_macro, "src", "main.rs"), user_source(args.functions))
        by_hand = os.path.join(work, "by_hand")
        write(os.path.join(by_hand, "Cargo.toml"), manifest("by_hand"))
        write(os.path.join(by_hand, "src", "main.rs"), expanded_source(with_macro, work))
        macro_time = user_build(with_macro, args.rounds, work)
        hand_time = user_build(by_hand, args.rounds, work)

        print(f"cold cargo build -j2 (median of {args.rounds}):")
        print(f"  vorn                     {vorn_cold:6.2f} s")
        print(f"  empty proc-macro crate   {empty_cold:6.2f} s")
        print(f"user crate with {args.functions} start-up functions, rebuild (median of {args.rounds}):")
        print(f"  with #[vorn]             {macro_time:6.2f} s")
        print(f"  expanded by hand         {hand_time:6.2f} s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
