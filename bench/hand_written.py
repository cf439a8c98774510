#!/usr/bin/env python3
"""What vorn's expansions cost the compiler, beside the code written by hand.

Every crate here is a library (`src/lib.rs`, `[lib]`, edition 2021) of N `pub`
items (N = --items, 3,000 by default), built in the dev profile with
`cargo build --offline -j2`. The vorn crate depends on vorn (this tree) by
path; the hand-written one has no dependencies. All user crates share one
name, so that their symbols are alike; each build writes its own RSS log.

statics  N `#[vorn::vorn] pub static S_i: T = EXPR;`, the four kinds in turn
         as build_time.py's items crate writes them (`u32` `i * 3 + 1`,
         `Vec<u32>` `(0..3).map(|x| x + i).collect()`, `&'static str`, a
         `HashMap<&'static str, u32>` built in a block), beside
         `pub static S_i: std::sync::LazyLock<T> =
         std::sync::LazyLock::new(|| EXPR);` with the same EXPR. Both start
         with `use std::collections::HashMap;`.
startup  N `#[vorn::vorn] pub fn start_i() { started(); }` beside the same
         fns, each with a `#[used] #[link_section = ".init_array"]` static
         holding a nested `extern "C" fn call() { start_i() }`. `started()`
         bumps an `AtomicUsize`.
exit     N `#[vorn::dtor] pub fn stop_i() { stopped(); }` beside the same fns,
         each with a `#[used] #[link_section = ".init_array"]` static holding
         a nested `extern "C" fn register()` that calls `atexit(hook)` (its
         own `extern "C"` block declares `atexit`), `hook` being a nested
         `extern "C" fn hook() { stop_i() }`.
         For these three: a full rebuild, `touch src/lib.rs` then
         `cargo build` with `CARGO_INCREMENTAL=0`. After one first build and
         one warm-up rebuild of each crate, the crates' rebuilds alternate
         for --rounds rounds: wall time (and ms per item, time / N) and the
         peak RSS of the rustc that compiles the user crate (/usr/bin/time
         as `RUSTC_WRAPPER`, build_time.py's `memory_env`; a library links
         nothing, so no linker figure is mixed in). For statics and startup,
         one more full rebuild of each crate, in a target directory of its
         own prepared by a first build with the same flags, runs as
         `cargo rustc --offline -j2 -- -Z time-passes` (`RUSTC_BOOTSTRAP=1`):
         the passes that took longest, each by its own time (passes nest,
         and a name that appears more than once is summed).
edit     The edit loop: N/2 statics (kinds as above) and N/2 start-up fns,
         interleaved, written with vorn and by hand (`LazyLock` statics and
         hand-written registrations). Incremental (`CARGO_INCREMENTAL=1`),
         target directories kept between rounds. Each round flips the u32
         static `S_0`'s initialiser between `0 * 3 + 1` and `0 * 3 + 2`, so
         that every build follows a real change, and runs `cargo build`;
         the same again with `cargo check`, in crates and target directories
         of their own. Wall time and peak rustc RSS as above. Then one edited
         `cargo rustc --offline -j2 -- -Z time-passes` build of each crate, in
         crates and target directories of their own prepared by a first
         build with the same flags: the passes that took longest.
tokens   The tokens one item adds after `cfg` stripping: a small lib crate
         with a single item is expanded by `cargo rustc --offline --
         -Zunpretty=expanded` (`RUSTC_BOOTSTRAP=1`), and the tokens of that
         output are counted as `proc_macro` sees them (each punctuation
         character one, each delimiter two for its pair, identifiers,
         keywords and literals one each, a lifetime two, comments none). The
         figure is that count less the count of the same crate with the
         plain item in its place (`pub fn start_0() { started(); }`) or, for
         a static, without the item: a static's figure includes its own
         tokens. For: `#[vorn] fn` and the hand-written registration,
         `#[dtor] fn` and the hand-written atexit registration, each kind of
         `#[vorn] static` and its `LazyLock`.

--against REV also builds every vorn crate against vorn at git revision REV
(exported with `git archive`, as build_time.py does): each figure then
alternates three crates (this tree, REV, hand-written), and the report gives
both ratios to the hand-written crate and this tree / REV; the token counts
get a column for REV. Before any timing, every crate's code is built at 8
items of each kind as a library with a binary beside it, and run: the binary
checks the start-up count and every static's value, and the last exit
function reports that all of them ran.

The builds of a figure always alternate (A, B, A, B, ...), so that a slow
spell of the machine falls on all of them; a ratio is the median of the
per-round ratios, with their min and max.

Usage: python3 bench/hand_written.py [--items N] [--rounds N]
           [--only statics|startup|exit|edit|tokens] [--against REV] [--keep]
"""
import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_time  # noqa: E402
from build_time import (JOBS, alternate, export_revision, fmt_range,  # noqa: E402
                        manifest, memory_env, read_rss, run, static_item, summary, timed,
                        vorn_dep, write)

CRATE = "bench_items"
PARTS = ("statics", "startup", "exit", "edit", "tokens")
KINDS = ("u32", "Vec<u32>", "&'static str", "HashMap")
CHECK_ITEMS = 8


# ---------------------------------------------------------------- items

def static_parts(i, edited=False):
    """(name, type, initialiser) of build_time.py's static `S_i`; `edited`
    gives the u32 kind its other initialiser."""
    ty, expr, _check = build_time.static_parts(i)
    if edited:
        if i % 4 != 0 or not expr.endswith(" + 1"):
            sys.exit(f"S_{i} is not the u32 kind with `+ 1`: cannot edit `{expr}`")
        expr = expr[:-len(" + 1")] + " + 2"
    return f"S_{i}", ty, expr


def vorn_static(i, edited=False):
    name, ty, expr = static_parts(i, edited)
    return f"#[vorn::vorn]\npub static {name}: {ty} = {expr};\n"


def lazy_static(i, edited=False):
    name, ty, expr = static_parts(i, edited)
    return (f"pub static {name}: std::sync::LazyLock<{ty}> ="
            f" std::sync::LazyLock::new(|| {expr});\n")


def plain_start(i):
    return f"pub fn start_{i}() {{\n    started();\n}}\n"


def vorn_start(i):
    return "#[vorn::vorn]\n" + plain_start(i)


def hand_start(i):
    return plain_start(i) + f"""
#[used]
#[link_section = ".init_array"]
static START_{i}: extern "C" fn() = {{
    extern "C" fn call() {{
        start_{i}()
    }}
    call
}};
"""


def plain_stop(i):
    return f"pub fn stop_{i}() {{\n    stopped();\n}}\n"


def vorn_stop(i):
    return "#[vorn::dtor]\n" + plain_stop(i)


def hand_stop(i):
    return plain_stop(i) + f"""
#[used]
#[link_section = ".init_array"]
static STOP_{i}: extern "C" fn() = {{
    extern "C" fn register() {{
        extern "C" {{
            fn atexit(f: extern "C" fn()) -> i32;
        }}
        extern "C" fn hook() {{
            stop_{i}()
        }}
        unsafe {{
            atexit(hook);
        }}
    }}
    register
}};
"""


STYLES = {"vorn": {"static": vorn_static, "start": vorn_start, "stop": vorn_stop},
          "hand": {"static": lazy_static, "start": hand_start, "stop": hand_stop}}


def crate_source(style, statics=0, starts=0, stops=0, edited=False):
    """A library of `statics` statics, `starts` start-up fns and `stops` exit
    fns, interleaved, in `style` ("vorn" or "hand"); `edited` flips S_0."""
    write_item = STYLES[style]
    out = []
    if statics:
        out.append("use std::collections::HashMap;")
    if stops:
        out.append("use std::io::Write;")
    if starts or stops:
        out.append("use std::sync::atomic::{AtomicUsize, Ordering};")
    out.append("")
    if starts:
        out += ["pub static STARTED: AtomicUsize = AtomicUsize::new(0);", "",
                "pub fn started() {\n    STARTED.fetch_add(1, Ordering::Relaxed);\n}", ""]
    if stops:
        out += ["pub static STOPPED: AtomicUsize = AtomicUsize::new(0);", "",
                "// The last exit function to run reports that all of them ran.",
                "pub fn stopped() {",
                f"    if STOPPED.fetch_add(1, Ordering::Relaxed) + 1 == {stops} {{",
                '        let _ = std::io::stderr().write_all(b"all exit functions ran\\n");',
                "    }", "}", ""]
    for i in range(max(statics, starts, stops)):
        if i < statics:
            out.append(write_item["static"](i, edited and i == 0))
        if i < starts:
            out.append(write_item["start"](i))
        if i < stops:
            out.append(write_item["stop"](i))
    return "\n".join(out)


# ---------------------------------------------------------------- crates

class Crate:
    """A user library in its own directory, with its own target directory."""

    def __init__(self, directory, deps, source):
        self.dir, self.source, self.edited = directory, source, False
        self.target = os.path.join(directory, "target")
        self.lib_rs = os.path.join(directory, "src", "lib.rs")
        write(os.path.join(directory, "Cargo.toml"), manifest(CRATE, deps, lib="[lib]\n\n"))
        write(self.lib_rs, source(False))

    def edit(self):
        """Flips S_0's initialiser: every call is a real change."""
        self.edited = not self.edited
        write(self.lib_rs, self.source(self.edited))

    def touch(self):
        os.utime(self.lib_rs)

    def cargo(self, args, env):
        return run(["cargo", *args], self.dir, {"CARGO_TARGET_DIR": self.target, **env})

    def timed_cargo(self, args, env):
        return timed(["cargo", *args], self.dir, {"CARGO_TARGET_DIR": self.target, **env})


def variants(against):
    """(key, dependency line, style) of each crate a figure alternates."""
    out = [("vorn", vorn_dep(), "vorn")]
    if against:
        out.append(("rev", vorn_dep(against[0]), "vorn"))
    out.append(("hand", "", "hand"))
    return out


def names(against):
    return {"vorn": "vorn" if not against else "vorn at this tree",
            "rev": f"vorn at {against[1]}" if against else "",
            "hand": "hand-written"}


def check_behaviour(against, work):
    """Builds every variant's code at a few items of each kind as a library
    with a binary beside it, and runs the binary: it checks the start-up
    count and every static's value; the last exit function reports."""
    n = CHECK_ITEMS
    checks = [static_item(i)[1] for i in range(n)]
    main_rs = ("use bench_items::*;\nuse std::sync::atomic::Ordering;\n\nfn main() {\n"
               f"    let mut ok = STARTED.load(Ordering::Relaxed) == {n};\n"
               + "".join(f"    ok &= {c};\n" for c in checks)
               + "    if !ok {\n        std::process::exit(1);\n    }\n}\n")
    for key, deps, style in variants(against):
        crate = Crate(os.path.join(work, "check", key), deps,
                      lambda _e, s=style: crate_source(s, n, n, n))
        write(os.path.join(crate.dir, "src", "main.rs"), main_rs)
        crate.cargo(["build", "--offline", JOBS], {})
        res = run([os.path.join(crate.target, "debug", CRATE)], crate.dir)
        if "all exit functions ran" not in res.stderr:
            sys.exit(f"{key}: the exit functions did not all run")


# ---------------------------------------------------------------- timing

def timed_build(crate, env, command, change):
    """`change`s the crate, then one `cargo COMMAND`: (seconds, rustc MiB)."""
    log = env["VORN_BENCH_RSS_LOG"]
    if os.path.exists(log):
        os.remove(log)
    change(crate)
    seconds = crate.timed_cargo([command, "--offline", JOBS], env)
    return seconds, read_rss(log, CRATE)[0] / 1024


def alternate_builds(crates, rounds, env, command, change):
    """A first build and a warm-up of each crate, then `rounds` alternating
    rounds: {key: [(seconds, MiB), ...]}."""
    for crate in crates.values():
        crate.cargo([command, "--offline", JOBS], env)
        timed_build(crate, env, command, change)
    results = alternate(rounds, *(lambda _r, c=c: timed_build(c, env, command, change)
                                  for c in crates.values()))
    return dict(zip(crates, results))


def figures(results, n=None):
    """Per-variant series of seconds, MiB (and ms per item when `n`)."""
    out = {"time": {k: [r[0] for r in v] for k, v in results.items()},
           "rss": {k: [r[1] for r in v] for k, v in results.items()}}
    if n:
        out["per item"] = {k: [1000 * s / n for s in v] for k, v in out["time"].items()}
    return out


# ---------------------------------------------------------------- -Z time-passes

# `time:   0.123; rss:   50MB ->   60MB (  +10MB)	typeck`; older compilers
# print no rss part, and the separator before the name may be spaces.
PASS_TIME = re.compile(r"^\s*time:\s*([0-9]+(?:\.[0-9]*)?)\s*;?")
PASS_RSS = re.compile(r"^\s*rss:\s*\S+\s*->\s*\S+\s*\([^)]*\)")


def parse_time_passes(text):
    """{pass: seconds}, each pass by its own time; a repeated name is summed."""
    passes = {}
    for line in text.splitlines():
        found = PASS_TIME.match(line)
        if not found:
            continue
        rest = line[found.end():]
        rss = PASS_RSS.match(rest)
        name = (rest[rss.end():] if rss else rest).strip()
        if name:
            passes[name] = passes.get(name, 0.0) + float(found.group(1))
    return passes


def time_passes(crate, env, change):
    """One `cargo rustc -- -Z time-passes` build after `change`, in the
    crate's own target directory, prepared by a build with the same flags."""
    args = ["rustc", "--offline", JOBS, "--", "-Z", "time-passes"]
    env = {"RUSTC_BOOTSTRAP": "1", **env}
    crate.cargo(args, env)
    change(crate)
    res = crate.cargo(args, env)
    passes = parse_time_passes(res.stdout + "\n" + res.stderr)
    if not passes:
        sys.exit(f"no -Z time-passes lines in the build of {crate.dir}:\n{res.stderr}")
    return passes


# ---------------------------------------------------------------- parts

FULL_PARTS = {"statics": lambda style, n: crate_source(style, statics=n),
              "startup": lambda style, n: crate_source(style, starts=n),
              "exit": lambda style, n: crate_source(style, stops=n)}
WITH_PASSES = ("statics", "startup")


def bench_full(part, n, rounds, work, against, env):
    """Full rebuilds of the part's crates, alternating; then, for the parts
    in WITH_PASSES, one -Z time-passes rebuild of each."""
    crates = {key: Crate(os.path.join(work, part, key), deps,
                         lambda _e, s=style: FULL_PARTS[part](s, n))
              for key, deps, style in variants(against)}
    full_env = {**env, "CARGO_INCREMENTAL": "0"}
    results = alternate_builds(crates, rounds, full_env, "build", Crate.touch)
    out = {"figures": figures(results, n)}
    if part in WITH_PASSES:
        out["passes"] = {}
        for key, crate in crates.items():
            crate.target = os.path.join(crate.dir, "target-passes")
            out["passes"][key] = time_passes(crate, {"CARGO_INCREMENTAL": "0"}, Crate.touch)
    return out


def edit_crates(work, label, n, against):
    return {key: Crate(os.path.join(work, label, key), deps,
                       lambda edited, s=style: crate_source(s, statics=n // 2, starts=n // 2,
                                                            edited=edited))
            for key, deps, style in variants(against)}


def bench_edit(n, rounds, work, against, env):
    incremental = {**env, "CARGO_INCREMENTAL": "1"}
    out = {}
    for command in ("build", "check"):
        crates = edit_crates(work, f"edit-{command}", n, against)
        out[command] = figures(alternate_builds(crates, rounds, incremental, command, Crate.edit))
    crates = edit_crates(work, "edit-passes", n, against)
    out["passes"] = {key: time_passes(crate, {"CARGO_INCREMENTAL": "1"}, Crate.edit)
                     for key, crate in crates.items()}
    return out


# ---------------------------------------------------------------- tokens

PUNCT = set("!#$%&*+,-./:;<=>?@^|~")
DELIMITERS = set("()[]{}")
IDENT = re.compile(r"(?:r#)?[^\W\d]\w*")
SUFFIX = re.compile(r"[^\W\d]\w*")
RAW_STRING = re.compile(r'(?:b|c)?r(#*)"')
STRING = re.compile(r'(?:b|c)?"')
CHAR = re.compile(r"b?'(?:\\(?:x[0-9a-fA-F]{2}|u\{[0-9a-fA-F_]*\}|.)|[^\\'\n\r\t])'")
LIFETIME = re.compile(r"'(?:r#)?[^\W\d]\w*")
NUMBER = re.compile(r"""(?:0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+
                        |[0-9][0-9_]*(?:\.[0-9][0-9_]*|\.(?![.\w]))?
                         (?:[eE][+-]?[0-9_]*[0-9][0-9_]*)?)""", re.X)


def count_tokens(text):
    """Tokens of Rust source as `proc_macro` sees them: a punctuation
    character is one (`::` two), a delimiter one (two a pair), an
    identifier, keyword or literal (suffix included) one, a lifetime two
    (`'` and the name); comments none, doc comments as the attribute they
    stand for (`#[doc = "..."]` six, `#![doc = "..."]` seven)."""
    i, end, count = 0, len(text), 0
    while i < end:
        c = text[i]
        if c.isspace():
            i += 1
        elif text.startswith("//", i):
            stop = text.find("\n", i)
            stop = end if stop < 0 else stop
            comment = text[i:stop]
            if comment.startswith("///") and not comment.startswith("////"):
                count += 6
            elif comment.startswith("//!"):
                count += 7
            i = stop
        elif text.startswith("/*", i):
            depth, j = 1, i + 2
            while j < end and depth:
                if text.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif text.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                else:
                    j += 1
            comment = text[i:j]
            if comment.startswith("/**") and not comment.startswith("/***") and comment != "/**/":
                count += 6
            elif comment.startswith("/*!"):
                count += 7
            i = j
        elif raw := RAW_STRING.match(text, i):
            closing = '"' + raw.group(1)
            stop = text.find(closing, raw.end())
            if stop < 0:
                sys.exit(f"unterminated raw string at {text[i:i + 40]!r}")
            i = literal_end(text, stop + len(closing))
            count += 1
        elif string := STRING.match(text, i):
            j = string.end()
            while j < end and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            i = literal_end(text, j + 1)
            count += 1
        elif char := CHAR.match(text, i):
            i = literal_end(text, char.end())
            count += 1
        elif lifetime := LIFETIME.match(text, i):
            i = lifetime.end()
            count += 2
        elif ident := IDENT.match(text, i):
            i = ident.end()
            count += 1
        elif number := NUMBER.match(text, i):
            i = literal_end(text, number.end())
            count += 1
        elif c in PUNCT or c in DELIMITERS or c == "'":
            i += 1
            count += 1
        else:
            sys.exit(f"no token starts at {text[i:i + 40]!r}")
    return count


def literal_end(text, i):
    """The end of a literal whose body ends at `i`: after its suffix."""
    suffix = SUFFIX.match(text, i)
    return suffix.end() if suffix else i


TOKENS_HEADER = "use std::collections::HashMap;\n\npub fn started() {}\npub fn stopped() {}\n"

# (label, style, item of the style, plain item it is measured against)
TOKEN_PAIRS = [("start-up fn", "`#[vorn] fn`", "`.init_array` registration",
                lambda s: STYLES[s]["start"](0), plain_start(0)),
               ("exit fn", "`#[dtor] fn`", "atexit registration",
                lambda s: STYLES[s]["stop"](0), plain_stop(0)),
               *((f"static, {kind}", "`#[vorn] static`", "`LazyLock`",
                  lambda s, i=i: STYLES[s]["static"](i), "")
                 for i, kind in enumerate(KINDS))]


def expanded_tokens(crate, source):
    write(crate.lib_rs, source)
    out = crate.cargo(["rustc", "--offline", "--", "-Zunpretty=expanded"],
                      {"RUSTC_BOOTSTRAP": "1"}).stdout
    return count_tokens(out)


def bench_tokens(work, against):
    """{key: [tokens added by the item of each TOKEN_PAIRS row]}"""
    out = {}
    for key, deps, style in variants(against):
        crate = Crate(os.path.join(work, "tokens", key), deps, lambda _e: TOKENS_HEADER)
        counts = []
        for _label, _vorn, _hand, item, plain in TOKEN_PAIRS:
            base = expanded_tokens(crate, TOKENS_HEADER + "\n" + plain)
            counts.append(expanded_tokens(crate, TOKENS_HEADER + "\n" + item(style)) - base)
        out[key] = counts
    return out


# ---------------------------------------------------------------- report

UNITS = {"time": ("s", 2), "per item": ("ms", 3), "rss": ("MiB", 1)}


def figure_rows(what, series, unit, against):
    """A row per crate (median, min–max) and a row per ratio."""
    label, digits = UNITS[unit]
    name = names(against)
    rows = [f"| {what}, {name[k]} | {statistics.median(v):.{digits}f} {label} |"
            f" {min(v):.{digits}f}–{max(v):.{digits}f} |" for k, v in series.items()]
    if unit == "per item":
        return rows  # the ratios are those of the times
    pairs = [("vorn", "hand")] + ([("rev", "hand"), ("vorn", "rev")] if against else [])
    for a, b in pairs:
        s = summary(series[a], series[b])
        rows.append(f"| {what}, {name[a]} / {name[b]} | **{s['ratio']:.2f}×** |"
                    f" {fmt_range(*s['ratio_range'], '×')} |")
    return rows


def passes_table(title, passes, against, top=12):
    """The `top` passes by the longest of their times, `total` first."""
    name = names(against)
    keys = list(passes)
    every = {p for times in passes.values() for p in times} - {"total"}
    ranked = sorted(every, key=lambda p: -max(passes[k].get(p, 0.0) for k in keys))[:top]
    lines = ["", title, "",
             "| pass | " + " | ".join(f"{name[k]} s" for k in keys) + " |",
             "|---" * (len(keys) + 1) + "|"]
    for p in ["total"] + ranked:
        cells = " | ".join(f"{passes[k][p]:.3f}" if p in passes[k] else "–" for k in keys)
        lines.append(f"| {p} | {cells} |")
    return lines


def report_full(part, n, result, against):
    what = {"statics": f"{n} `pub static`s", "startup": f"{n} start-up fns",
            "exit": f"{n} exit fns"}[part]
    lines = ["", f"### {part}: full rebuild of {what} (CARGO_INCREMENTAL=0)", "",
             "| figure | median | min–max |", "|---|---|---|"]
    f = result["figures"]
    lines += figure_rows("rebuild", f["time"], "time", against)
    lines += figure_rows("per item", f["per item"], "per item", against)
    lines += figure_rows("peak rustc RSS", f["rss"], "rss", against)
    if "passes" in result:
        lines += passes_table(f"-Z time-passes, one full rebuild of {what}, longest passes",
                              result["passes"], against)
    return lines


def report_edit(n, result, against):
    lines = ["", f"### edit: {n // 2} statics and {n // 2} start-up fns, S_0's initialiser"
             " edited each round (CARGO_INCREMENTAL=1)", "",
             "| figure | median | min–max |", "|---|---|---|"]
    for command in ("build", "check"):
        lines += figure_rows(f"cargo {command}", result[command]["time"], "time", against)
        lines += figure_rows(f"peak rustc RSS, cargo {command}", result[command]["rss"], "rss",
                             against)
    lines += passes_table("-Z time-passes, one edited incremental build, longest passes",
                          result["passes"], against)
    return lines


def report_tokens(result, against):
    name = names(against)
    heads = [name["vorn"], name["hand"], f"{name['vorn']} / {name['hand']}"]
    if against:
        heads += [name["rev"], f"this tree / {against[1]}"]
    lines = ["", "### tokens one item adds after cfg stripping (-Zunpretty=expanded)", "",
             "A fn's figure is beside the plain fn; a static's includes its own tokens"
             " (signature, type, initialiser), as it is measured beside the crate without it.",
             "", "| item | " + " | ".join(heads) + " |", "|---" * (len(heads) + 1) + "|"]
    for row, (label, vorn_form, hand_form, _item, _plain) in enumerate(TOKEN_PAIRS):
        a, b = result["vorn"][row], result["hand"][row]
        cells = [str(a), str(b), f"{a / b:.2f}×"]
        if against:
            r = result["rev"][row]
            cells += [str(r), f"{a / r:.3f}"]
        lines.append(f"| {label}: {vorn_form} / {hand_form} | " + " | ".join(cells) + " |")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--items", type=int, default=3000, help="items in each crate")
    ap.add_argument("--rounds", type=int, default=5, help="alternating rounds per figure")
    ap.add_argument("--only", choices=PARTS, help="one part only")
    ap.add_argument("--against", metavar="REV",
                    help="also build the vorn crates against vorn at git revision REV")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    args = ap.parse_args()
    if args.items < 2:
        ap.error("--items must be at least 2")
    parts = [args.only] if args.only else list(PARTS)
    work = tempfile.mkdtemp(prefix="vorn-bench-hand-")
    try:
        against = export_revision(args.against, work) if args.against else None
        print(f"{args.items} items, {args.rounds} alternating rounds, dev profile,"
              f" cargo --offline {JOBS}; peak RSS: the rustc that compiles the user crate",
              flush=True)
        if any(p != "tokens" for p in parts):
            check_behaviour(against, work)
        env = memory_env(work)
        for part in parts:
            if part in FULL_PARTS:
                lines = report_full(part, args.items,
                                    bench_full(part, args.items, args.rounds, work, against, env),
                                    against)
            elif part == "edit":
                lines = report_edit(args.items, bench_edit(args.items, args.rounds, work,
                                                           against, env), against)
            else:
                lines = report_tokens(bench_tokens(work, against), against)
            print("\n".join(lines), flush=True)
    finally:
        if args.keep:
            print(f"work directory: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
