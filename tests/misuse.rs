//! Misuse of `#[vorn]` and `#[dtor]` is refused at compile time. All cases
//! go into one library crate; each case must give exactly its expected
//! errors, located within its own lines.
mod support;

use support::{CompileFail, Error, Expected, ParseError, ParseErrorAt, Refused};

const VORN_ITEMS: &str = "#[vorn] items must be functions or static globals";
const VORN_PARAMETERS: &str = "#[vorn] methods may not have parameters";
const VORN_RETURN: &str = "#[vorn] methods must not have return types";
const DTOR_PARAMETERS: &str = "#[dtor] methods may not have parameters";
const DTOR_RETURN: &str = "#[dtor] methods must not have return types";
/// The compiler's own error, which it gives only after expansion.
const SAFE_OUTSIDE_EXTERN: Expected =
    Error("items outside of `unsafe extern { }` cannot be declared with `safe` safety qualifier");

const BODILESS: &str = "free function without a body";

/// Items after the attribute, each with the errors it must produce.
const CASES: &[(&str, &[Expected])] = &[
    ("#[vorn]\nfn accepted() {}", &[]),
    // Not a function: the error stands at the item's keyword.
    ("#[vorn]\nstruct Unit;", &[Refused(VORN_ITEMS, "struct")]),
    (
        "#[vorn]\nstruct Fields {\n    a: u8,\n}",
        &[Refused(VORN_ITEMS, "struct")],
    ),
    ("#[vorn]\nenum Choice {\n    A,\n}", &[Refused(VORN_ITEMS, "enum")]),
    ("#[vorn]\nunion Both {\n    a: u8,\n}", &[Refused(VORN_ITEMS, "union")]),
    ("#[vorn]\npub const LIMIT: u8 = 1;", &[Refused(VORN_ITEMS, "const")]),
    ("#[vorn]\ntype Alias = u8;", &[Refused(VORN_ITEMS, "type")]),
    ("#[vorn]\ntrait Marker {}", &[Refused(VORN_ITEMS, "trait")]),
    ("#[vorn]\nimpl Host {}", &[Refused(VORN_ITEMS, "impl")]),
    ("#[vorn]\nmod inline {}", &[Refused(VORN_ITEMS, "mod")]),
    ("#[vorn]\npub use std::fmt;", &[Refused(VORN_ITEMS, "use")]),
    (
        "#[vorn]\nextern crate core as core_again;",
        &[Refused(VORN_ITEMS, "extern")],
    ),
    ("#[vorn]\nextern \"C\" {}", &[Refused(VORN_ITEMS, "extern")]),
    ("#[vorn]\nthread_local! {}", &[Refused(VORN_ITEMS, "thread_local")]),
    (
        "#[vorn]\n#[allow(unused_macros)]\nmacro_rules! local {\n    () => {};\n}",
        &[Refused(VORN_ITEMS, "macro_rules")],
    ),
    ("#[vorn]\nfn declared_only();", &[Refused(VORN_ITEMS, "fn"), Error(BODILESS)]),
    (
        "#[vorn]\nstatic UNTYPED = 1;",
        &[
            Refused(VORN_ITEMS, "static"),
            Error("missing type for `static` item"),
        ],
    ),
    // Any visibility is kept on the function.
    ("#[vorn]\npub fn visible() {}", &[]),
    (
        "macro_rules! with_visibility {\n    ($v:vis) => {\n        #[vorn]\n        $v fn through_macro() {}\n    };\n}\nwith_visibility!(pub);",
        &[],
    ),
    ("#[vorn]\npub(crate) fn crate_visible() {}", &[]),
    ("#[vorn]\npub(in crate) fn path_visible() {}", &[]),
    ("#[vorn]\npub unsafe fn visible_unsafe() {}", &[]),
    ("#[dtor]\npub fn dtor_visible() {}", &[]),
    ("#[dtor]\npub(crate) fn dtor_crate_visible() {}", &[]),
    // Parameters are checked before the return type; the error stands at
    // the parameter list, or at the return type.
    (
        "#[vorn(ignored)]\npub fn all_three(x: u8) -> u8 {\n    x\n}",
        &[Refused(VORN_PARAMETERS, "(x: u8)")],
    ),
    (
        "#[vorn]\nfn takes(x: u8) {\n    let _ = x;\n}",
        &[Refused(VORN_PARAMETERS, "(x: u8)")],
    ),
    (
        "#[vorn]\nfn takes_wildcard(_: u8) {}",
        &[Refused(VORN_PARAMETERS, "(_: u8)")],
    ),
    (
        "impl Host {\n    #[vorn]\n    fn method(&self) {}\n}",
        &[Refused(VORN_PARAMETERS, "(&self)")],
    ),
    (
        "#[vorn]\nfn returns_unit() -> () {}",
        &[Refused(VORN_RETURN, "() {}")],
    ),
    (
        "#[vorn]\nfn returns_byte() -> u8 {\n    0\n}",
        &[Refused(VORN_RETURN, "u8")],
    ),
    (
        "#[vorn]\nunsafe fn returns_unsafe() -> u8 {\n    0\n}",
        &[Refused(VORN_RETURN, "u8")],
    ),
    (
        "pub fn outer() {\n    #[vorn]\n    fn nested() -> u8 {\n        0\n    }\n}",
        &[Refused(VORN_RETURN, "u8")],
    ),
    // `safe` stays, so that the compiler refuses it as without the macro.
    ("#[vorn]\nsafe fn qualified_safe() {}", &[SAFE_OUTSIDE_EXTERN]),
    (
        "#[vorn]\nsafe extern \"C\" fn qualified_safe_abi() {}",
        &[SAFE_OUTSIDE_EXTERN],
    ),
    ("#[dtor]\nsafe fn dtor_qualified_safe() {}", &[SAFE_OUTSIDE_EXTERN]),
    // The same checks for `#[dtor]`.
    (
        "#[dtor]\npub fn dtor_all_three(x: u8) -> u8 {\n    x\n}",
        &[Refused(DTOR_PARAMETERS, "(x: u8)")],
    ),
    (
        "#[dtor]\nfn dtor_takes(x: u8) {\n    let _ = x;\n}",
        &[Refused(DTOR_PARAMETERS, "(x: u8)")],
    ),
    (
        "#[dtor]\nfn dtor_returns_unit() -> () {}",
        &[Refused(DTOR_RETURN, "() {}")],
    ),
    (
        "#[dtor]\nfn dtor_returns_byte() -> u8 {\n    0\n}",
        &[Refused(DTOR_RETURN, "u8")],
    ),
    (
        "#[dtor(ignored)]\nunsafe fn dtor_unsafe_returns_unit() -> () {}",
        &[Refused(DTOR_RETURN, "() {}")],
    ),
    // `#[dtor]` takes only functions: the item parser reports where.
    ("#[dtor]\nstruct DtorUnit;", &[ParseError("expected `fn`", "struct")]),
    // The refused item stays, so what uses it adds no errors of its own.
    (
        "#[dtor]\npub struct DtorKept;\n\npub fn make_kept() -> DtorKept {\n    DtorKept\n}",
        &[ParseError("expected `fn`", "struct")],
    ),
    (
        "#[vorn]\nfn kept(x: u8) -> u8 {\n    x\n}\n\npub fn use_kept() -> u8 {\n    kept(1)\n}",
        &[Refused(VORN_PARAMETERS, "(x: u8)")],
    ),
    // A function without a body stays too, and the compiler says so.
    (
        "#[dtor]\nfn dtor_declared_only();",
        &[ParseError("expected `{`", ";"), Error(BODILESS)],
    ),
    (
        "#[dtor]\nunsafe fn dtor_unsafe_declared_only();",
        &[ParseError("expected `{`", ";"), Error(BODILESS)],
    ),
    (
        "#[dtor]\nenum DtorChoice {\n    A,\n}",
        &[ParseErrorAt("enum")],
    ),
    (
        "#[dtor]\nstatic DTOR_STATIC: u8 = 0;",
        &[ParseErrorAt("static")],
    ),
    ("#[dtor]\nmod dtor_inline {}", &[ParseErrorAt("mod")]),
];

const PRELUDE: &str = "use vorn::{dtor, vorn};\n\npub struct Host;\n";

#[test]
fn misuse_is_refused_with_its_own_error_at_the_item() {
    let cases = CompileFail::new(PRELUDE, CASES.iter().copied());
    let build = cases.fixture("misuse").write().build();
    cases.assert_none(&cases.failures(&build));
}
