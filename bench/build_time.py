#!/usr/bin/env python3
"""Build-time figures for vorn, as ratios to a baseline.

cold   A fresh user crate (one `#[vorn] fn` and `fn main`) built cold with
       `cargo build --offline -j2` and checked cold with `cargo check`, once
       depending on vorn, once on an empty proc-macro crate whose `vorn` and
       `dtor` attributes return the item unchanged. Both macro crates come as
       users get them, from a registry: `cargo package`d and unpacked into a
       directory source that replaces crates.io, so that cargo builds them
       without incremental state and with capped lints. The same build with
       path dependencies is a secondary figure. Then the registry builds
       again with `--timings`, for the time of each unit (build script
       compile and run, the macro crate's lib).
items  A user crate with N `#[vorn]` fns, N `#[vorn]` statics and N `#[dtor]`
       fns, beside the same crate written out (the project's own expansion,
       printed by `vorn-expand`) and beside the macro's output pasted in
       (the compiler's own `-Zunpretty=expanded` of it). All are built and
       run, then rebuilt after a touch of src/main.rs (incremental, dev
       profile): wall time and peak memory of the rustc that compiles the
       crate.
       With --against REV, the items crate is instead built against vorn at
       this tree and against vorn at git revision REV (exported with `git
       archive`), both as path dependencies like the figure above: the
       rebuild times in seconds, their ratio (this tree / REV) and that of
       the peak rustc memory; and for both trees the bytes that one item of
       each kind expands to, as `vorn-expand` prints it (every row the macro
       writes) and as `-Zunpretty=expanded` prints it (what is left after
       the `cfg`s on this host).

The two builds of a pair always alternate (A, B, A, B, ...), so that a slow
spell of the machine falls on both; a ratio is the median of the per-pair
ratios, with their min and max.

Usage: python3 bench/build_time.py [--rounds N] [--only cold|items] [--items N]
                                   [--against REV]
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JOBS = "-j2"

# Variables of the caller's environment that would change what cargo builds.
SCRUBBED = ("RUSTFLAGS", "CARGO_ENCODED_RUSTFLAGS", "CARGO_TARGET_DIR", "CARGO_BUILD_JOBS",
            "CARGO_INCREMENTAL", "RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER",
            "RUSTC_WORKSPACE_WRAPPER", "RUSTC_BOOTSTRAP")


# ---------------------------------------------------------------- processes

def run(cmd, cwd, env=None):
    """Runs `cmd`; exits with its output if it fails. Returns the result."""
    full_env = {k: v for k, v in os.environ.items() if k not in SCRUBBED}
    full_env.update(env or {})
    res = subprocess.run(cmd, cwd=cwd, env=full_env, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"failed ({res.returncode}): {' '.join(cmd)} in {cwd}\n{res.stdout}{res.stderr}")
    return res


def timed(cmd, cwd, env=None):
    start = time.perf_counter()
    run(cmd, cwd, env)
    return time.perf_counter() - start


def cargo_build(crate, target, extra=(), env=None):
    """Seconds of one `cargo build` of `crate` into `target`."""
    return timed(["cargo", "build", "--offline", JOBS, *extra], crate,
                 {"CARGO_TARGET_DIR": target, **(env or {})})


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


# ---------------------------------------------------------------- statistics

def alternate(rounds, *calls):
    """Calls each of `calls` with the round in turn, `rounds` times; returns
    one list of results for each."""
    results = [[] for _ in calls]
    for r in range(rounds):
        for call, out in zip(calls, results):
            out.append(call(r))
    return results


def summary(xs, ys):
    """Medians of both series and the median, min and max of x/y per pair."""
    ratios = [x / y for x, y in zip(xs, ys)]
    return {"a": statistics.median(xs), "a_range": (min(xs), max(xs)),
            "b": statistics.median(ys), "b_range": (min(ys), max(ys)),
            "ratio": statistics.median(ratios), "ratio_range": (min(ratios), max(ratios))}


# ---------------------------------------------------------------- crates

def manifest(name, deps="", lib="", package=""):
    # `[workspace]` keeps the crate out of any enclosing workspace.
    return (f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n{package}\n'
            f"{lib}[dependencies]\n{deps}\n[workspace]\n")


def make_empty_macro(work):
    """A proc-macro crate whose `vorn` and `dtor` return the item unchanged."""
    crate = os.path.join(work, "empty_attrs")
    write(os.path.join(crate, "Cargo.toml"),
          manifest("empty_attrs", lib='[lib]\nproc-macro = true\n\n',
                   package='license = "MIT"\ndescription = "empty attributes"\n'))
    attr = ("#[proc_macro_attribute]\npub fn {0}(_args: TokenStream, item: TokenStream)"
            " -> TokenStream {{\n    item\n}}\n")
    write(os.path.join(crate, "src", "lib.rs"),
          "extern crate proc_macro;\nuse proc_macro::TokenStream;\n\n"
          + attr.format("vorn") + "\n" + attr.format("dtor"))
    return crate


def make_user_crate(work, name, source, deps="", registry=None):
    crate = os.path.join(work, name)
    write(os.path.join(crate, "Cargo.toml"), manifest(name, deps))
    write(os.path.join(crate, "src", "main.rs"), source)
    if registry:
        write(os.path.join(crate, ".cargo", "config.toml"),
              '[source.crates-io]\nreplace-with = "packaged"\n\n'
              f'[source.packaged]\ndirectory = "{registry}"\n')
    return crate


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_registry(work, crates):
    """A directory source holding each crate as `cargo package` makes it,
    which is what a registry hands out."""
    registry = os.path.join(work, "registry")
    os.makedirs(registry, exist_ok=True)
    for crate in crates:
        target = os.path.join(work, "target-package")
        run(["cargo", "package", "--offline", "--allow-dirty", "--no-verify", "--quiet",
             "--target-dir", target], crate)
        for name in os.listdir(os.path.join(target, "package")):
            if not name.endswith(".crate"):
                continue
            packaged = os.path.join(target, "package", name)
            run(["tar", "-xzf", packaged, "-C", registry], work)
            unpacked = os.path.join(registry, name[:-len(".crate")])
            files = {}
            for root, _dirs, names in os.walk(unpacked):
                for file in names:
                    path = os.path.join(root, file)
                    files[os.path.relpath(path, unpacked)] = sha256(path)
            write(os.path.join(unpacked, ".cargo-checksum.json"),
                  json.dumps({"files": files, "package": sha256(packaged)}))
        shutil.rmtree(target)
    return registry


def vorn_dep(tree=ROOT):
    return f'vorn = {{ path = "{tree}" }}\n'


def empty_dep(empty):
    # Under the name `vorn`, so the user crate's source is the same.
    return f'vorn = {{ package = "empty_attrs", path = "{empty}" }}\n'


VORN_FROM_REGISTRY = 'vorn = "0.1"\n'
EMPTY_FROM_REGISTRY = 'vorn = { package = "empty_attrs", version = "0.1" }\n'


COLD_SOURCE = """use vorn::vorn;

#[vorn]
fn start() {
    println!("start");
}

fn main() {}
"""


# ---------------------------------------------------------------- cold builds

def cold_once(crate, work, tag, extra=(), command="build"):
    """A cold build into a fresh target dir; returns (seconds, target dir)."""
    target = os.path.join(work, f"target-{tag}")
    shutil.rmtree(target, ignore_errors=True)
    seconds = timed(["cargo", command, "--offline", JOBS, *extra], crate,
                    {"CARGO_TARGET_DIR": target})
    return seconds, target


def unit_times(target):
    """Seconds per unit from the `--timings` report, keyed 'crate target'."""
    with open(os.path.join(target, "cargo-timings", "cargo-timing.html")) as f:
        html = f.read()
    data = re.search(r"const UNIT_DATA = (\[.*?\n\]);", html, re.S)
    if not data:
        sys.exit(f"no UNIT_DATA in the timings report of {target}")
    return {f"{u['name']}{u['target']}".strip(): u["duration"] for u in json.loads(data.group(1))}


def bench_cold(rounds, work):
    empty = make_empty_macro(work)
    registry = make_registry(work, [ROOT, empty])
    pairs = {
        "registry": (make_user_crate(work, "cold_vorn", COLD_SOURCE, VORN_FROM_REGISTRY, registry),
                     make_user_crate(work, "cold_empty", COLD_SOURCE, EMPTY_FROM_REGISTRY,
                                     registry)),
        "path": (make_user_crate(work, "path_vorn", COLD_SOURCE, vorn_dep()),
                 make_user_crate(work, "path_empty", COLD_SOURCE, empty_dep(empty))),
    }

    def cold(crate, tag, command="build"):
        def one(_round):
            seconds, target = cold_once(crate, work, tag, command=command)
            shutil.rmtree(target, ignore_errors=True)
            return seconds
        return one

    with_vorn, with_empty = pairs["registry"]
    figures = {
        "build": summary(*alternate(rounds, cold(with_vorn, "vorn"), cold(with_empty, "empty"))),
        "check": summary(*alternate(rounds, cold(with_vorn, "vorn", "check"),
                                    cold(with_empty, "empty", "check"))),
        "path build": summary(*alternate(rounds, cold(pairs["path"][0], "path-vorn"),
                                         cold(pairs["path"][1], "path-empty"))),
    }

    def units(crate, tag):
        def one(_round):
            _, target = cold_once(crate, work, tag, ["--timings"])
            found = unit_times(target)
            shutil.rmtree(target, ignore_errors=True)
            return found
        return one

    vorn_units, empty_units = alternate(rounds, units(with_vorn, "units-vorn"),
                                        units(with_empty, "units-empty"))
    return figures, breakdown(vorn_units, empty_units)


def breakdown(vorn_units, empty_units):
    """Median seconds (min, max) of each unit of interest."""
    wanted = [("vorn build script, compile", vorn_units, "vorn build-script"),
              ("vorn build script, run (C++ core)", vorn_units, "vorn build-script (run)"),
              ("vorn lib (src/lib.rs)", vorn_units, "vorn"),
              ("user bin, with vorn", vorn_units, 'cold_vorn cold_vorn "bin"'),
              ("empty_attrs lib", empty_units, "empty_attrs"),
              ("user bin, with empty_attrs", empty_units, 'cold_empty cold_empty "bin"')]
    rows = []
    for label, runs, key in wanted:
        values = [r[key] for r in runs if key in r]
        if values:
            rows.append((label, statistics.median(values), min(values), max(values)))
    return rows


# ---------------------------------------------------------------- many items

def static_parts(i):
    """(type, initialiser, check of the value) of the static `S_i`, one of
    four types in turn."""
    kind = i % 4
    if kind == 0:
        return "u32", f"{i} * 3 + 1", f"*S_{i} == {i * 3 + 1}"
    if kind == 1:
        return "Vec<u32>", f"(0..3).map(|x| x + {i}).collect()", f"S_{i}[2] == {i + 2}"
    if kind == 2:
        return "&'static str", f'"static {i}"', f"S_{i}.len() == {len(f'static {i}')}"
    return ("HashMap<&'static str, u32>",
            f'{{\n    let mut map = HashMap::new();\n    map.insert("key", {i});\n    map\n}}',
            f'S_{i}["key"] == {i}')


def static_item(i):
    """One `#[vorn]` static of one of four types, and a check of its value."""
    ty, expr, check = static_parts(i)
    return f"#[vorn::vorn]\nstatic S_{i}: {ty} = {expr};\n", check


def items_source(n):
    """The user crate: n start-up fns, n statics, n exit fns, at module level.

    Attributes are written as paths (`#[vorn::vorn]`), so the expanded form
    names no macro and needs no `use` of the macro crate. Macros whose
    expansion calls unstable internals (println!, assert!, vec!) are avoided,
    so that the expanded form builds on stable.
    """
    out = ["use std::collections::HashMap;",
           "use std::io::Write;",
           "use std::sync::atomic::{AtomicUsize, Ordering};",
           "",
           "static STARTED: AtomicUsize = AtomicUsize::new(0);",
           "static STOPPED: AtomicUsize = AtomicUsize::new(0);",
           "",
           "fn started() {\n    STARTED.fetch_add(1, Ordering::Relaxed);\n}",
           "",
           "// The last exit function to run reports that all of them ran.",
           "fn stopped() {",
           f"    if STOPPED.fetch_add(1, Ordering::Relaxed) + 1 == {n} {{",
           '        let _ = std::io::stderr().write_all(b"all exit functions ran\\n");',
           "    }",
           "}",
           ""]
    checks = []
    for i in range(n):
        out.append(f"#[vorn::vorn]\nfn start_{i}() {{\n    started();\n}}\n")
        item, check = static_item(i)
        out.append(item)
        checks.append(check)
        out.append(f"#[vorn::dtor]\nfn stop_{i}() {{\n    stopped();\n}}\n")
    out.append("fn main() {")
    out.append(f"    let mut ok = STARTED.load(Ordering::Relaxed) == {n};")
    out.extend(f"    ok &= {c};" for c in checks)
    out.append("    if !ok {\n        std::process::exit(1);\n    }\n}\n")
    return "\n".join(out)


def vorn_expand(work, tree=ROOT, name="vorn-expand-build"):
    """The `vorn-expand` of `tree` (this one by default), built in the work
    directory."""
    build = os.path.join(work, name)
    run(["cmake", "-S", tree, "-B", build, "-DBUILD_TESTING=OFF"], tree)
    run(["cmake", "--build", build, "--target", "vorn_expand", "-j", "4"], tree)
    return os.path.join(build, "vorn-expand")


def written_out_source(crate, work):
    """The crate's source with every item expanded as the project prints it."""
    text = run([vorn_expand(work), os.path.join(crate, "src", "main.rs")], crate).stdout
    # Macro output is exempt from lints as foreign code; the file is not.
    return "#![allow(warnings)]\n" + text


def pasted_source(crate, work):
    """The compiler's own expansion of the crate, to be built as source."""
    text = run(["cargo", "rustc", "--offline", "--", "-Zunpretty=expanded"], crate,
               {"RUSTC_BOOTSTRAP": "1",
                "CARGO_TARGET_DIR": os.path.join(work, "target-expand")}).stdout
    # Strip the prelude injection only; compiling the file injects it again.
    for pattern in (r"#!\[feature\(prelude_import\)\]\n",
                    r"#\[prelude_import\]\nuse std::prelude::rust_\d+::\*;\n",
                    r"(#\[macro_use\]\n)?extern crate std;\n"):
        text, found = re.subn(pattern, "", text, count=1)
        if not found:
            sys.exit(f"the expansion has no {pattern!r}: check the prelude stripping")
    # `panic!` expands to an unstable internal call, which the pasted crate
    # is let to make (see PASTED_ENV).
    return "#![allow(warnings)]\n#![feature(panic_internals)]\n" + text


PASTED_ENV = {"RUSTC_BOOTSTRAP": "1"}


# Peak memory: cargo runs the wrapper as `wrapper rustc ARGS`. /usr/bin/time
# (wait4) reports the largest max RSS among the process it started and that
# process's waited-for descendants, so for rustc it is max(rustc, linker):
# rustc runs `cc` (and ld) as children. A wrapper around the linker records
# the linker's own figure; when the rustc figure is larger than it, the
# rustc figure is rustc's own peak. Measuring at cargo's level instead would
# also take cargo's own RSS into the max. The wrappers are two exec'd shell
# lines and cost a few milliseconds, the same for both crates.
RUSTC_WRAPPER = """#!/bin/sh
name=unknown
prev=
for arg in "$@"; do
    [ "$prev" = --crate-name ] && name=$arg
    prev=$arg
done
exec /usr/bin/time -a -o "$VORN_BENCH_RSS_LOG" -f "rustc $name %M" "$@"
"""

# Named `cc`, since rustc infers the linker flavour from the file name.
LINKER_WRAPPER = """#!/bin/sh
exec /usr/bin/time -a -o "$VORN_BENCH_RSS_LOG" -f "link - %M" {cc} "$@"
"""


def host_triple():
    out = run(["rustc", "-vV"], ROOT).stdout
    return re.search(r"^host: (\S+)$", out, re.M).group(1)


def memory_env(work):
    """The environment that makes every rustc and link record its peak RSS."""
    rustc = os.path.join(work, "wrap", "rustc.sh")
    linker = os.path.join(work, "wrap", "cc")
    write(rustc, RUSTC_WRAPPER, 0o755)
    write(linker, LINKER_WRAPPER.format(cc=shutil.which("cc") or "cc"), 0o755)
    triple = host_triple().upper().replace("-", "_")
    return {"RUSTC_WRAPPER": rustc, f"CARGO_TARGET_{triple}_LINKER": linker,
            "VORN_BENCH_RSS_LOG": os.path.join(work, "rss.log")}


def read_rss(log, crate_name):
    """(rustc KiB, linker KiB) of the one build that wrote `log`."""
    rustc, link = None, 0
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3 or not parts[2].isdigit():
                continue  # a note of time(1) about the exit status
            if parts[0] == "rustc" and parts[1] == crate_name:
                rustc = int(parts[2])
            elif parts[0] == "link":
                link = max(link, int(parts[2]))
    if rustc is None:
        sys.exit(f"no rustc of {crate_name} in {log}")
    return rustc, link


def check_run(crate, target):
    name = os.path.basename(crate)
    res = run([os.path.join(target, "debug", name)], crate)
    if "all exit functions ran" not in res.stderr:
        sys.exit(f"{name}: the exit functions did not all run")


def rebuild(crate, target, env):
    """Touches src/main.rs and rebuilds: (seconds, rustc KiB, linker KiB)."""
    log = env["VORN_BENCH_RSS_LOG"]
    if os.path.exists(log):
        os.remove(log)
    os.utime(os.path.join(crate, "src", "main.rs"))
    seconds = cargo_build(crate, target, env=env)
    return (seconds, *read_rss(log, os.path.basename(crate)))


def bench_items(rounds, n, work):
    macro = make_user_crate(work, "with_macro", items_source(n), vorn_dep())
    written = make_user_crate(work, "written_out", written_out_source(macro, work))
    pasted = make_user_crate(work, "pasted", pasted_source(macro, work))
    env = memory_env(work)
    envs = {macro: env, written: env, pasted: {**env, **PASTED_ENV}}
    targets = {c: os.path.join(work, f"target-{os.path.basename(c)}") for c in envs}
    for crate, target in targets.items():
        cargo_build(crate, target, env=envs[crate])  # dependencies, first full build
        check_run(crate, target)
        rebuild(crate, target, envs[crate])  # one warm-up rebuild
    macro_s, written_s, pasted_s = alternate(
        rounds, *(lambda _r, c=c: rebuild(c, targets[c], envs[c]) for c in (macro, written, pasted)))
    every = macro_s + written_s + pasted_s
    figures = {}
    for name, base in (("written", written_s), ("pasted", pasted_s)):
        figures[name] = {
            "time": summary([s[0] for s in macro_s], [s[0] for s in base]),
            "rss": summary([s[1] / 1024 for s in macro_s], [s[1] / 1024 for s in base])}
    return {**figures, "link": max(s[2] for s in every) / 1024,
            "unsure": len([s for s in every if s[1] <= s[2]])}


# ---------------------------------------------------------------- against a revision

def export_revision(rev, work):
    """vorn at git revision `rev`, exported into the work directory:
    (directory, short hash)."""
    full = run(["git", "rev-parse", "--verify", f"{rev}^{{commit}}"], ROOT).stdout.strip()
    tree = os.path.join(work, "vorn-" + full[:12])
    archive = tree + ".tar"
    os.makedirs(tree)
    run(["git", "archive", "--format=tar", "-o", archive, full], ROOT)
    run(["tar", "-xf", archive, "-C", tree], work)
    os.remove(archive)
    return tree, full[:9]


# One item of each kind as the items crate writes it, and what they call.
ITEM_KINDS = [("#[vorn] fn", "#[vorn::vorn]\nfn start_0() {\n    started();\n}\n"),
              *((f"#[vorn] static, {t}", static_item(i)[0])
                for i, t in enumerate(("u32", "Vec<u32>", "&str", "HashMap"))),
              ("#[dtor] fn", "#[vorn::dtor]\nfn stop_0() {\n    stopped();\n}\n")]
ONE_ITEM_HEADER = ("use std::collections::HashMap;\n\nfn started() {}\nfn stopped() {}\n\n"
                   "fn main() {}\n")


def created_bytes(tree, expand_tool, work, label):
    """Bytes of one item of each kind once expanded with vorn at `tree`: the
    length of the expanded file with the item less that without it, as
    `expand_tool` prints it and as the compiler's `-Zunpretty=expanded`
    does. {kind: (vorn-expand bytes, rustc bytes)}"""
    crate = make_user_crate(os.path.join(work, label), "one_item", ONE_ITEM_HEADER, vorn_dep(tree))
    main_rs = os.path.join(crate, "src", "main.rs")
    env = {"RUSTC_BOOTSTRAP": "1", "CARGO_TARGET_DIR": os.path.join(work, label, "target-expand")}

    def lengths(source):
        write(main_rs, source)
        tool = run([expand_tool, main_rs], crate).stdout
        rustc = run(["cargo", "rustc", "--offline", "--", "-Zunpretty=expanded"], crate, env).stdout
        return len(tool.encode()), len(rustc.encode())

    base = lengths(ONE_ITEM_HEADER)
    out = {}
    for kind, item in ITEM_KINDS:
        tool, rustc = lengths(ONE_ITEM_HEADER + "\n" + item)
        out[kind] = (tool - base[0], rustc - base[1])
    return out


def bench_against(rounds, n, work, rev):
    """The items rebuild with vorn at this tree beside vorn at `rev`."""
    other, short = export_revision(rev, work)
    trees = {"this": ROOT, "other": other}
    # First, so that a revision without vorn-expand fails before the timing.
    sizes = {k: created_bytes(t, vorn_expand(work, t, f"vorn-expand-{k}"), work, f"one-{k}")
             for k, t in trees.items()}
    # The same crate under the same name, in two directories.
    crates = {k: make_user_crate(os.path.join(work, k), "with_macro", items_source(n), vorn_dep(t))
              for k, t in trees.items()}
    env = memory_env(work)
    targets = {k: os.path.join(work, k, "target") for k in crates}
    for k, crate in crates.items():
        cargo_build(crate, targets[k], env=env)  # dependencies, first full build
        check_run(crate, targets[k])
        rebuild(crate, targets[k], env)  # one warm-up rebuild
    this_s, other_s = alternate(
        rounds, *(lambda _r, k=k: rebuild(crates[k], targets[k], env) for k in ("this", "other")))
    every = this_s + other_s
    return {"rev": short,
            "time": summary([s[0] for s in this_s], [s[0] for s in other_s]),
            "rss": summary([s[1] / 1024 for s in this_s], [s[1] / 1024 for s in other_s]),
            "sizes": sizes, "link": max(s[2] for s in every) / 1024,
            "unsure": len([s for s in every if s[1] <= s[2]])}


# ---------------------------------------------------------------- report

def fmt_range(lo, hi, unit=""):
    return f"{lo:.2f}–{hi:.2f}{unit}"


def table_rows(label, s, unit, names=("vorn", "baseline")):
    return [f"| {label}, {names[0]} | {s['a']:.2f} {unit} | {fmt_range(*s['a_range'])} |",
            f"| {label}, {names[1]} | {s['b']:.2f} {unit} | {fmt_range(*s['b_range'])} |",
            f"| {label}, ratio | **{s['ratio']:.2f}×** | {fmt_range(*s['ratio_range'], '×')} |"]


def report(args, cold, items):
    lines = [f"rounds: {args.rounds} alternating pairs, cargo build --offline {JOBS}", "",
             "| figure | median | min–max |", "|---|---|---|"]
    if cold:
        figures, units = cold
        for name, label in (("build", "cold build"), ("check", "cold check"),
                            ("path build", "cold build, path dependencies")):
            lines += table_rows(f"{label} (baseline: empty proc-macro crate)", figures[name], "s")
    if items and "rev" in items:
        names = ("vorn at this tree", f"vorn at {items['rev']}")
        what = f"{3 * args.items} items (ratio: this tree / {items['rev']})"
        lines += table_rows(f"rebuild of {what}", items["time"], "s", names)
        lines += table_rows(f"peak rustc RSS, {what}", items["rss"], "MiB", names)
    elif items:
        for name, label in (("written", "written out"), ("pasted", "the output pasted in")):
            what = f"{3 * args.items} items (baseline: {label})"
            lines += table_rows(f"rebuild of {what}", items[name]["time"], "s")
            lines += table_rows(f"peak rustc RSS, {what}", items[name]["rss"], "MiB")
    if cold:
        lines += ["", "| cold build unit (--timings) | median | min–max |", "|---|---|---|"]
        lines += [f"| {label} | {med:.2f} s | {fmt_range(lo, hi)} |" for label, med, lo, hi in units]
    if items and "rev" in items:
        this, other = items["sizes"]["this"], items["sizes"]["other"]
        rev = items["rev"]
        lines += ["", "bytes one item expands to: vorn-expand (every row the macro writes) /"
                  " -Zunpretty=expanded (what the cfgs leave on this host)", "",
                  f"| item | this tree | {rev} | this tree / {rev} |", "|---|---|---|---|"]
        for kind, _item in ITEM_KINDS:
            (a_tool, a_rustc), (b_tool, b_rustc) = this[kind], other[kind]
            lines.append(f"| {kind} | {a_tool} / {a_rustc} | {b_tool} / {b_rustc} |"
                         f" {a_tool / b_tool:.3f} / {a_rustc / b_rustc:.3f} |")
    if items:
        lines += ["", f"largest linker RSS: {items['link']:.0f} MiB"]
        if items["unsure"]:
            lines.append(f"warning: {items['unsure']} rebuilds had a rustc figure not above the"
                         " linker's: that figure may be the linker's")
    print("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=int, default=5, help="alternating pairs per figure")
    ap.add_argument("--only", choices=("cold", "items"), help="one part only")
    ap.add_argument("--items", type=int, default=1000, help="items of each kind")
    ap.add_argument("--against", metavar="REV",
                    help="compare the items rebuild with vorn at git revision REV"
                         " (in place of the items baselines)")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    args = ap.parse_args()
    if args.against and args.only == "cold":
        ap.error("--against compares the items figure, which --only cold leaves out")
    work = tempfile.mkdtemp(prefix="vorn-bench-")
    try:
        cold = bench_cold(args.rounds, work) if args.only in (None, "cold") else None
        items = None
        if args.only in (None, "items"):
            items = (bench_against(args.rounds, args.items, work, args.against) if args.against
                     else bench_items(args.rounds, args.items, work))
        report(args, cold, items)
    finally:
        if args.keep:
            print(f"work directory: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
