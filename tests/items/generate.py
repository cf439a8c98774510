#!/usr/bin/env python3
"""Random Rust items under #[vorn] and #[dtor], compiled by the real compiler.

Each round writes, for every edition, items from a small grammar of Rust
items (attributes and doc comments, generics with bounds and where clauses,
qualifiers, ABIs, visibilities, nested groups, every literal form, raw and
Unicode identifiers, lifetimes, and items written by macros, which reach
the macros as invisible groups) into three crates of one cargo workspace:

- plain: every item without the attribute, which must build, so each item
  is valid Rust and any refusal is the macro's;
- accepted: the items the macros take, as an executable that checks, in
  `main`, that each start-up function and each static's initialiser ran
  exactly once before it, and whose exit functions each print a marker
  that must appear exactly once after it;
- refused: the items the macros refuse, as a library that must fail with
  exactly one error per item, within its lines, carrying the exact message
  of the rule the item breaks; the item itself stays, and adds no error.

Usage: generate.py [--rounds N | --seconds S] [--seed N] [--jobs J]
                   [--items K] [--work DIR]
A failure prints the round's seed; `--seed` with it writes the same crates.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EDITIONS = ["2015", "2018", "2021", "2024"]

ITEMS = "#[vorn] items must be functions or static globals"
MUTABLE = "#[vorn]-annotated static objects must not be mutable"
NO_MANGLE = "#[vorn]-annotated static objects do not support #[no_mangle]"
# The attributes that name or place a static's symbol, refused like no_mangle.
SYMBOL = "#[vorn]-annotated static objects do not support #[%s]"


def rule(attribute, what):
    return {
        "async": "#[%s] methods must not be async",
        "generics": "#[%s] methods must not have generic parameters",
        "parameters": "#[%s] methods may not have parameters",
        "return": "#[%s] methods must not have return types",
        "where": "#[%s] methods must not have where clauses",
    }[what] % attribute


class Items:
    """The grammar: each method returns Rust text for one edition."""

    def __init__(self, rng, edition):
        self.rng = rng
        self.edition = edition
        self.raw_keywords = ["match", "loop", "type", "move", "ref", "yield", "box", "macro"]
        self.rng.shuffle(self.raw_keywords)

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, options):
        return self.rng.choice(options)

    def since(self, edition):
        return int(self.edition) >= int(edition)

    # Identifiers: plain, raw (of a keyword or not) and Unicode.
    def name(self, base, k, upper=False, ascii=False):
        shape = self.rng.randrange(3 if ascii else 4)
        plain = ("%s_%d" % (base, k)).upper() if upper else "%s_%d" % (base, k)
        if shape == 1:
            return "r#" + plain
        if shape == 2 and self.raw_keywords:
            # A raw keyword names one item of a crate at most.
            return "r#" + self.raw_keywords.pop()
        if shape == 3:
            return self.pick(["ñandú", "Ωmega", "日本", "straße"]) + "_%d" % k
        return plain

    def string_literal(self):
        forms = [
            '"plain"',
            '"escapes \\" \\\\ \\n \\t \\r \\0 \\x41 \\u{1F600} \\u{e9}"',
            '"line \\\n    continued"',
            'r"raw \\ no escapes"',
            'r#"hashes "quoted" inside"#',
            'r##"two "# hashes"##',
            '"ünïcødé ✓"',
        ]
        return self.pick(forms)

    def literals(self, const=False):
        parts = [
            "1u8", "2i16", "0x_ff_u8", "0o17", "0b1_0", "1_000u64", "5i128", "7usize",
            "'c'", "'\\''", "'\\u{e9}'", "'\\x41'", "'ñ'",
            "b'x'", "b'\\''", "b'\\x7f'",
            '"s"', 'b"bytes \\x00"', 'br"raw bytes"', 'br#"b"#',
            self.string_literal(),
        ]
        if not const:
            parts += ["1e3", "2.5f32", "1_000.0e-2_f64", "3.", "0.5E+1f64"]
        if self.since("2021"):
            parts += ['c"cstr"', 'cr"raw c"', 'cr#"c "q""#']
        return "let _literals = (%s);" % ", ".join(self.rng.sample(parts, self.rng.randint(2, 7)))

    def statements(self, const=False):
        common = [
            lambda: self.literals(const),
            lambda: "let _nested = [[(0u8, [1u8; 2]); 2]; 1];",
            lambda: "'outer: loop { 'inner: loop { if true { break 'outer; } break 'inner; } }",
            lambda: "let r#%s = 1u8; let _ = r#%s;" % (("fn",) * 2),
            lambda: "let ñandú = (1, (2, (3,))); let _ = ñandú.1 .1 .0;",
            lambda: "let _ = { let inner = [1u8, 2, 3]; inner[1] };",
        ]
        dynamic = [
            lambda: "let _f = |x: &u8| -> u8 { { { *x } } };",
            # Lifetimes of their own: the function's generics may declare 'a.
            lambda: "struct Local<'x, T: ?Sized + 'x> { r: &'x T } let _ = Local { r: &1u8 }.r;",
            lambda: "fn local<'x, 'y: 'x>(x: &'x u8, _y: &'y u8) -> &'x u8 where 'y: 'x { x } "
            "let _ = local(&1, &2);",
            lambda: "macro_rules! local_m { ($($t:tt)*) => { $($t)* }; } local_m!(let _m = 1u8;);",
            lambda: "let _ = match 3u8 { 0..=1 => 'a', 2 | 3 => 'b', _ => 'c' };",
            lambda: "let _ = (1 << 2 >> 1 & 3 | 4 ^ 5) != 6 && true || false;",
            lambda: "let _: Option<Box<dyn for<'x> Fn(&'x u8) -> &'x u8>> = None;",
            lambda: "let _ = vec![Some(\"a\"), None].iter().filter_map(|x| *x).count();",
            lambda: "for _ in 0..2 { continue; }",
        ]
        return common if const else common + dynamic

    def body(self, counter, const=False):
        lines = []
        if self.chance(0.3):
            lines.append(self.pick(["#![allow(unused)]", "#![allow(unused_variables, dead_code)]"]))
        # Distinct ones: a body declares each local item once.
        for make in self.rng.sample(self.statements(const), self.rng.randint(0, 3)):
            lines.append(make())
        if counter:
            lines.append(counter)
        return "{\n    " + "\n    ".join(lines) + "\n}" if lines else "{}"

    def outer_attributes(self, fn):
        options = [
            "#[doc = %s]" % self.string_literal(),
            "/// A doc comment with `code` and \"quotes\".",
            "/** A block doc comment /* nested */ */",
            "#[cfg(all())]",
            "#[cfg_attr(all(), allow(unused))]",
            "#[cfg_attr(any(), allow(unused))]",
            "#[allow(unused_variables, dead_code)]",
            "#[allow(clippy::all)]",
        ]
        if fn:
            options += ["#[inline]", "#[inline(never)]", "#[cold]"]
        return self.rng.sample(options, self.rng.randint(0, 3))

    def generics(self):
        if not self.chance(0.4):
            return "", ""
        params = self.rng.sample(
            ["'a", "'b: 'a", "T: ?Sized + Send", "U: Into<u8> + 'static",
             "F: Fn(&u8) -> u8", "const N: usize"], self.rng.randint(1, 3))
        # Lifetimes come first.
        params.sort(key=lambda p: not p.startswith("'"))
        if any(p.startswith("'b") for p in params) and "'a" not in params:
            params.insert(0, "'a")
        where = ""
        if self.chance(0.5):
            where = " where " + self.pick(
                ["u8: Copy", "for<'c> &'c u8: Sized", "Vec<u8>: Clone, (): Sized"])
        return "<%s>" % ", ".join(params), where

    def qualifiers(self, const_ok, async_ok=False):
        const = const_ok and self.chance(0.15)
        async_ = async_ok and not const and self.since("2018") and self.chance(0.5)
        unsafe = self.chance(0.3)
        abi = self.pick(["", "", "extern ", 'extern "C" ', 'extern "system" ', 'extern "Rust" ',
                         'extern "C-unwind" '])
        words = ("const " if const else "") + ("async " if async_ else "")
        return words + ("unsafe " if unsafe else "") + abi, const

    def visibility(self, in_module):
        options = ["pub ", "pub(crate) ", "pub(self) ", "pub(in crate) "]
        if in_module:
            options += ["pub(super) ", "pub(in super) "]
        return self.pick(options)

    def no_mangle(self):
        if self.since("2024"):
            return "#[unsafe(no_mangle)]"
        return self.pick(["#[no_mangle]", "#[unsafe(no_mangle)]"])

    def symbol_attribute(self, k):
        """An attribute that names or places a static's symbol, and its name."""
        name, text = self.pick([
            ("no_mangle", "no_mangle"),
            ("export_name", 'export_name = "exported_%d"' % k),
            ("link_section", 'link_section = ".data.vorn_%d"' % k),
        ])
        if self.since("2024") or self.chance(0.3):
            return "#[unsafe(%s)]" % text, name
        return "#[%s]" % text, name


class Case:
    def __init__(self, text, expected=None, ran=None, value=None, exits=None, plain=None):
        self.text = text          # the item under its attribute
        self.plain = plain        # the item without it, when not just the attribute goes
        self.expected = expected  # the refusal's exact message
        self.ran = ran            # a counter that must be 1 in main
        self.value = value        # a check of a static's value in main
        self.exits = exits        # the marker an exit function prints


STATIC_VALUES = [
    ("u32", "7 * 6", "*{} == 42"),
    ("Vec<u8>", "vec![1, 2, 3]", "{}.len() == 3 && {}[2] == 3"),
    ("&'static str", 'r#"a "b""#', '*{} == "a \\"b\\""'),
    ("&'static [u8]", "&[1, 2, 3]", "{}.iter().sum::<u8>() == 6"),
    ("Box<dyn Fn(u8) -> u8 + Send + Sync>", "Box::new(|x| x + 1)", "(*{})(1) == 2"),
    ("(u8, char, &'static [u8; 2])", "(1, 'ç', b\"ab\")", "{}.1 == 'ç' && {}.2[1] == b'b'"),
    ("Option<String>", 'Some(String::from("x"))', '{}.as_deref() == Some("x")'),
    ("std::collections::HashMap<&'static str, u16>",
     '{ let mut m = std::collections::HashMap::new(); m.insert("https", 443); m }',
     '{}["https"] == 443'),
    ("[[u16; 2]; 2]", "[[1, 2], [3, 4]]", "{}[1][0] == 3"),
]


def make_cases(g, count):
    """Accepted and refused cases for one crate: (accepted, refused)."""
    accepted, refused = [], []
    for k in range(count):
        accepted.append(accepted_case(g, k))
        # Apart from the accepted ones, for the crate that holds both.
        refused.append(refused_case(g, 1000 + k))
    return accepted, refused


def place(g, k, item, in_module):
    """The item at the crate root or in a module of its own."""
    if not in_module:
        return item
    inner = "\n".join("    " + line for line in item.split("\n"))
    return "mod m_%d {\n    #![allow(unused_imports)]\n    use super::*;\n%s\n}" % (k, inner)


def attribute(attr, in_module):
    # Inside a module the macros are named by their full path.
    return "#[::vorn::%s]" % attr if in_module else "#[%s]" % attr


def counter(k, in_module):
    prefix = "super::" if in_module else ""
    return "%sRAN_%d.fetch_add(1, ::std::sync::atomic::Ordering::SeqCst);" % (prefix, k)


def function(g, attrs, vis, quals, name, generics, params, ret, where, body):
    lines = attrs + ["@ATTR@"]
    return "\n".join(lines) + "\n%s%sfn %s%s(%s)%s%s %s" % (
        vis, quals, name, generics, params, ret, where, body)


def accepted_case(g, k):
    shape = g.pick(["startup", "startup", "exit", "static", "macro_startup", "macro_static",
                    "nested_startup"])
    in_module = shape in ("startup", "exit", "static") and g.chance(0.3)
    path = "m_%d::" % k if in_module else ""
    attr = "dtor" if shape == "exit" else "vorn"
    at = attribute(attr, in_module)
    if shape in ("startup", "exit", "nested_startup"):
        vis = g.visibility(in_module) if shape != "nested_startup" and g.chance(0.3) else ""
        # What the expansion keeps: no `async`, generics or `where`.
        quals, const = g.qualifiers(const_ok=shape != "exit")
        generics, where = "", ""
        marker = 'eprintln!("vorn-exit %d");' % k
        body = g.body(None if const else (marker if shape == "exit" else counter(k, in_module)),
                      const)
        item = function(g, g.outer_attributes(True), vis, quals, g.name("f", k), generics, "", "",
                        where, body).replace("@ATTR@", at)
        if shape == "nested_startup":
            item = "fn holder_%d() {\n%s\n}" % (k, item)
        ran = None if const or shape == "exit" else "RAN_%d" % k
        return Case(place(g, k, item, in_module), ran=ran,
                    exits=k if shape == "exit" else None)
    if shape == "static":
        ty, value, check = g.pick(STATIC_VALUES)
        name = g.name("S", k, upper=True)
        vis = g.pick(["pub ", "pub(crate) "]) if in_module else g.pick(["", "pub ", "pub(crate) "])
        expr = "{ %s %s }" % (counter(k, in_module), value)
        attrs = g.outer_attributes(False)
        item = "%sstatic %s: %s = %s;" % (vis, name, ty, expr)
        return Case(place(g, k, "\n".join(attrs + [at, item]), in_module), ran="RAN_%d" % k,
                    value=check.replace("{}", path + name),
                    plain=place(g, k, "\n".join(attrs + [lazy(vis, name, ty, expr)]), in_module))
    if shape == "macro_startup":
        # `$v:vis`, `$b:block` and `$m:meta` arrive as invisible groups.
        name = g.name("f", k)
        vis = g.pick(["", "pub", "pub(crate)"])
        meta = g.pick(["inline", 'doc = "from a macro"', "allow(unused)"])
        item = ("macro_rules! make_%d {\n    ($v:vis, $m:meta, $b:block) => {\n"
                "        #[$m]\n        #[vorn]\n        $v fn %s() $b\n    };\n}\n"
                "make_%d!(%s, %s, { %s });") % (k, name, k, vis, meta, counter(k, False))
        return Case(item, ran="RAN_%d" % k)
    ty, value, check = g.pick(STATIC_VALUES)
    name = g.name("S", k, upper=True)
    vis = g.pick(["", "pub", "pub(crate)"])
    item = ("macro_rules! make_%d {\n    ($v:vis, $t:ty, $e:expr) => {\n"
            "        #[vorn]\n        @STATIC@\n    };\n}\n"
            "make_%d!(%s, %s, { %s %s });") % (k, k, vis, ty, counter(k, False), value)
    return Case(item.replace("@STATIC@", "$v static %s: $t = $e;" % name), ran="RAN_%d" % k,
                value=check.replace("{}", name),
                plain=item.replace("@STATIC@", lazy("$v ", name, "$t", "$e")))


def lazy(vis, name, ty, expr):
    """A plain static that computes the same value of the same type on first
    use: a load-time initialiser need not be a constant."""
    return "%sstatic %s: ::std::sync::LazyLock<%s> = ::std::sync::LazyLock::new(|| %s);" % (
        vis, name, ty, expr)


def refused_case(g, k):
    shape = g.pick(["fn_rule", "fn_rule", "fn_rule", "static_mut", "static_no_mangle",
                    "not_fn", "dtor_not_fn", "macro_vis", "macro_meta"])
    in_module = g.chance(0.3)
    attr = "dtor" if shape == "dtor_not_fn" or (shape == "fn_rule" and g.chance(0.4)) else "vorn"
    at = attribute(attr, in_module)
    if shape == "fn_rule":
        broken = g.pick(["parameters", "return", "all", "async", "generics", "where"])
        # Any visibility is allowed: it plays no part.
        vis = g.visibility(in_module) if g.chance(0.4) else ""
        generics, where = g.generics() if broken in ("all", "generics", "where") else ("", "")
        if broken == "generics" and not generics:
            generics = "<T>"
        if broken == "where" and not where:
            where = " where u8: Copy"
        if broken == "where":
            generics = ""
        params, ret, value = "", "", None
        if broken in ("parameters", "all"):
            params = g.pick(["x: u8", "_: &'static str, mut y: Vec<(u8, char)>",
                             "#[allow(unused)] z: impl Fn(u8) -> u8", "(a, b): (u8, u8)",
                             "_: fn(&u8) -> &u8, _: [u8; 3]"])
        if broken in ("return", "all") or (broken == "parameters" and g.chance(0.3)):
            ret, value = g.pick([(" -> u8", "0"), (" -> &'static str", '"x"'),
                                 (" -> ()", "()"), (" -> Option<Vec<u8>>", "None"),
                                 (" -> impl Fn() -> u8", "|| 1")])
        # A `const fn` cannot take what it would have to drop, nor `impl Fn`.
        const_ok = value is None and "impl" not in params and "Vec" not in params
        quals, const = g.qualifiers(const_ok, async_ok=broken in ("async", "all"))
        if broken == "async" and "async" not in quals and not const and g.since("2018"):
            quals = "async " + quals
        body = g.body(value, const=True)
        item = function(g, g.outer_attributes(True), vis, quals, g.name("f", k), generics,
                        params, ret, where, body).replace("@ATTR@", at)
        # The first rule broken, in the order of the function's tokens.
        first = ("async" if "async " in quals else "generics" if generics else
                 "parameters" if params else "return" if ret else "where" if where else None)
        if first is None:
            return refused_case(g, k)
        message = rule(attr, first)
        return Case(place(g, k, item, in_module), expected=message)
    if shape in ("static_mut", "static_no_mangle"):
        mutable = shape == "static_mut"
        attrs = g.outer_attributes(False)
        symbol = None
        if not mutable or g.chance(0.3):
            text, symbol = g.symbol_attribute(k)
            attrs.insert(g.rng.randrange(len(attrs) + 1), text)
        ty, value, _ = g.pick([STATIC_VALUES[i] for i in (0, 2, 3, 8)])  # constant ones
        # An exported name must be ASCII.
        item = "\n".join(attrs + [at, "%sstatic %s%s: %s = %s;" % (
            g.pick(["", "pub "]), "mut " if mutable else "", g.name("S", k, True, True), ty,
            value)])
        return Case(place(g, k, item, in_module),
                    expected=MUTABLE if mutable else SYMBOL % symbol)
    if shape in ("not_fn", "dtor_not_fn"):
        unsafe_extern = "unsafe " if g.since("2024") else ""
        item = g.pick([
            "struct Unit_%d;" % k,
            "pub struct Fields_%d<'a, T: ?Sized> { r: &'a T }" % k,
            "enum Choice_%d { A(u8), B { c: char } }" % k,
            "const LIMIT_%d: u8 = 1;" % k,
            "type Alias_%d<'a> = &'a [u8];" % k,
            "trait Marker_%d: Sized where Self: Clone {}" % k,
            "mod inline_%d {}" % k,
            "use std::fmt as fmt_%d;" % k,
            "static UNTOUCHED_%d: u8 = 0;" % k if shape == "dtor_not_fn" else "union U_%d { a: u8 }" % k,
            '%sextern "C" {}' % unsafe_extern,
            "thread_local! { static TL_%d: u8 = 0; }" % k,
        ])
        expected = ITEMS if shape == "not_fn" else "expected `fn`"
        return Case(place(g, k, "\n".join(g.outer_attributes(False) + [at, item]), in_module),
                    expected=expected)
    if shape == "macro_vis":
        vis = g.visibility(False).strip()
        item = ("macro_rules! refuse_%d {\n    ($v:vis) => {\n        #[%s]\n"
                "        $v fn %s(_: u8) {}\n    };\n}\nrefuse_%d!(%s);") % (
                    k, attr, g.name("f", k), k, vis)
        return Case(item, expected=rule(attr, "parameters"))
    meta = g.no_mangle()[2:-1]
    item = ("macro_rules! refuse_%d {\n    ($m:meta) => {\n        #[$m]\n        #[vorn]\n"
            "        static %s: u8 = 0;\n    };\n}\nrefuse_%d!(%s);") % (
                k, g.name("S", k, True, True), k, meta)
    return Case(item, expected=NO_MANGLE)


PRELUDE = """#![allow(unused, dead_code, non_snake_case, non_upper_case_globals, \
non_camel_case_types, unused_unsafe, uncommon_codepoints, mixed_script_confusables, \
confusable_idents, improper_ctypes_definitions, unused_macros, unreachable_code, \
clippy::all, static_mut_refs)]
"""


def crate_source(edition, cases, counters, with_macros, main):
    out = [PRELUDE]
    if edition == "2015":
        out.append("extern crate vorn;")
    if with_macros:
        out.append("use vorn::{dtor, vorn};")
    for k in counters:
        out.append("static RAN_%d: ::std::sync::atomic::AtomicUsize = "
                   "::std::sync::atomic::AtomicUsize::new(0);" % k)
    lines = {}  # case index -> (first line, last line)
    for i, case in enumerate(cases):
        out.append("")
        first = sum(part.count("\n") + 1 for part in out) + 1
        text = case.text
        if not with_macros:
            text = "\n".join(line for line in (case.plain or text).split("\n")
                             if line.strip() not in ("#[vorn]", "#[dtor]", "#[::vorn::vorn]",
                                                     "#[::vorn::dtor]"))
        out.append(text)
        lines[i] = (first, first + text.count("\n"))
    if main:
        out.append(main)
    return "\n".join(out) + "\n", lines


def main_source(cases):
    checks = []
    for case in cases:
        if case.ran:
            checks.append(("%s.load(::std::sync::atomic::Ordering::SeqCst) == 1" % case.ran,
                           "%s ran once before main" % case.ran))
        if case.value:
            # Read twice: the value is computed once, at load time.
            checks.append(("(%s) && (%s)" % (case.value, case.value), "value " + case.value))
    body = ["fn main() {", "    let mut failed = 0;"]
    for expr, what in checks:
        body.append("    if !(%s) { failed += 1; println!(\"failed: %s\"); }" % (
            expr, what.replace("\\", "\\\\").replace('"', '\\"')))
    body += ["    for k in 0..2 {", "        let _ = k;", "    }",
             "    println!(\"main done, {} failed\", failed);", "}"]
    return "\n".join(body)


def manifest(name, edition, kind):
    text = '[package]\nname = "%s"\nversion = "0.0.0"\nedition = "%s"\npublish = false\n\n' % (
        name, edition)
    if kind == "lib":
        text += '[lib]\npath = "src/lib.rs"\n\n'
    return text + '[dependencies]\nvorn = { path = %s }\n' % json.dumps(ROOT)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def clean_env():
    env = {k: v for k, v in os.environ.items()
           if not ((k.startswith("CARGO") and k != "CARGO_HOME") or k.startswith("__CARGO")
                   or k in ("RUSTFLAGS", "RUSTDOCFLAGS", "MAKEFLAGS", "MFLAGS", "OUT_DIR",
                            "TARGET", "HOST"))}
    env["CARGO_TERM_COLOR"] = "never"
    return env


def round_(work, seed, jobs, count):
    """One round in every edition; the failures found."""
    crates = {}
    members = []
    for edition in EDITIONS:
        g = Items(random.Random("%d-%s" % (seed, edition)), edition)
        accepted, refused = make_cases(g, count)
        counters = [k for k in range(count)]
        for kind, cases, with_macros, main in (
                ("plain", accepted + refused, False, None),
                ("accepted", accepted, True, main_source(accepted)),
                ("refused", refused, True, None)):
            name = "%s_%s" % (kind, edition)
            source, lines = crate_source(edition, cases, counters, with_macros, main)
            lib = main is None
            write(os.path.join(work, name, "Cargo.toml"),
                  manifest(name, edition, "lib" if lib else "bin"))
            write(os.path.join(work, name, "src", "lib.rs" if lib else "main.rs"), source)
            stale = os.path.join(work, name, "src", "main.rs" if lib else "lib.rs")
            if os.path.exists(stale):
                os.remove(stale)
            crates[name] = (kind, cases, lines, source)
            members.append(name)
    write(os.path.join(work, "Cargo.toml"), '[workspace]\nmembers = %s\nresolver = "2"\n' %
          json.dumps(members))
    build = subprocess.run(
        ["cargo", "build", "--offline", "--workspace", "--keep-going", "--message-format=json",
         "-j", str(jobs)], cwd=work, env=clean_env(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True)
    errors = {name: [] for name in crates}
    built = set()
    for line in build.stdout.splitlines():
        try:
            message = json.loads(line)
        except ValueError:
            continue
        target = message.get("target", {}).get("name", "")
        name = next((n for n in crates if n == target), None)
        if name is None:
            continue
        if message.get("reason") == "compiler-artifact":
            built.add(name)
        if message.get("reason") == "compiler-message":
            d = message["message"]
            if d["level"] == "error" and d["spans"]:
                errors[name].append(d)
    failures = []

    def fail(name, what, source=None):
        failures.append("%s (seed %d): %s%s" % (
            name, seed, what, "\n--- source\n" + source if source else ""))

    for name, (kind, cases, lines, source) in crates.items():
        found = errors[name]
        if kind in ("plain", "accepted"):
            if found or name not in built:
                rendered = "".join(d.get("rendered") or d["message"] for d in found)
                fail(name, "did not build:\n" + (rendered or build.stderr[-3000:]), source)
                continue
            if kind == "plain":
                continue
            exe = os.path.join(work, "target", "debug", name)
            run = subprocess.run([exe], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, timeout=60)
            exits = [c.exits for c in cases if c.exits is not None]
            markers = [l for l in run.stderr.splitlines() if l.startswith("vorn-exit ")]
            problems = []
            if run.returncode != 0 or "main done, 0 failed" not in run.stdout:
                problems.append("exit status %d, stdout:\n%s" % (run.returncode, run.stdout))
            for k in exits:
                n = markers.count("vorn-exit %d" % k)
                if n != 1:
                    problems.append("exit function %d ran %d times" % (k, n))
            if len(markers) != len(exits):
                problems.append("unexpected exit markers: %s" % markers)
            if problems:
                fail(name, "\n".join(problems) + "\nstderr:\n" + run.stderr, source)
            continue
        if name in built:
            fail(name, "built, but every item must be refused", source)
            continue
        for i, case in enumerate(cases):
            first, last = lines[i]
            mine = [d for d in found if any(
                s["is_primary"] and first <= s["line_start"] <= last for s in d["spans"])]
            ok = len(mine) == 1 and message_of(mine[0]) == case.expected
            if not ok:
                got = "".join(d.get("rendered") or d["message"] for d in mine) or "no error\n"
                fail(name, "item at lines %d-%d:\n%s\nexpected exactly: %s\ngot:\n%s" % (
                    first, last, case.text, case.expected, got))
        placed = [lines[i] for i in range(len(cases))]
        for d in found:
            line = next((s["line_start"] for s in d["spans"] if s["is_primary"]), 0)
            if not any(first <= line <= last for first, last in placed):
                fail(name, "error outside every item:\n" + (d.get("rendered") or d["message"]))
    return failures


def message_of(d):
    """The macro's message: a `compile_error!` text, or a panic's message."""
    if d["message"] == "custom attribute panicked":
        for child in d["children"]:
            if child["message"].startswith("message: "):
                return child["message"][len("message: "):]
        return None
    return d["message"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=0,
                        help="run rounds until this time is up (at least one)")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--items", type=int, default=12, help="items of each kind per crate")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "items"))
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 31)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    start = time.time()
    rounds = 0
    items = 0
    failures = []
    while True:
        failures += round_(work, seed + rounds, args.jobs, args.items)
        rounds += 1
        items += 2 * args.items * len(EDITIONS)
        if failures:
            break
        if args.seconds > 0 and time.time() - start >= args.seconds:
            break
        if args.seconds <= 0 and rounds >= args.rounds:
            break
    for f in failures:
        print(f, file=sys.stderr)
        print(file=sys.stderr)
    print("items: %d round(s) from seed %d, %d items in %d editions, %.0fs" % (
        rounds, seed, items, len(EDITIONS), time.time() - start))
    print("items: " + ("FAILED" if failures else "all as expected"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
