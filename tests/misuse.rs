//! Misuse of `#[vorn]` and `#[dtor]` is refused at compile time. All cases
//! go into one library crate; each case must give exactly its expected
//! errors, located within its own lines.
mod support;

use support::{CompileFail, Error, Expected, ParseError, ParseErrorAt, Refused};

const VORN_ITEMS: Expected = Refused("#[vorn] items must be functions or static globals");
const VORN_VISIBILITY: Expected = Refused("#[vorn] methods must not have visibility modifiers");
const VORN_PARAMETERS: Expected = Refused("#[vorn] methods may not have parameters");
const VORN_RETURN: Expected = Refused("#[vorn] methods must not have return types");
const DTOR_VISIBILITY: Expected = Refused("#[dtor] methods must not have visibility modifiers");
const DTOR_PARAMETERS: Expected = Refused("#[dtor] methods may not have parameters");
const DTOR_RETURN: Expected = Refused("#[dtor] methods must not have return types");
/// The compiler's own error, which it gives only after expansion.
const SAFE_OUTSIDE_EXTERN: Expected =
    Error("items outside of `unsafe extern { }` cannot be declared with `safe` safety qualifier");

const BODILESS: &str = "free function without a body";

/// Items after the attribute, each with the errors it must produce.
const CASES: &[(&str, &[Expected])] = &[
    ("#[vorn]\nfn accepted() {}", &[]),
    // Not a function.
    ("#[vorn]\nstruct Unit;", &[VORN_ITEMS]),
    ("#[vorn]\nstruct Fields {\n    a: u8,\n}", &[VORN_ITEMS]),
    ("#[vorn]\nenum Choice {\n    A,\n}", &[VORN_ITEMS]),
    ("#[vorn]\nunion Both {\n    a: u8,\n}", &[VORN_ITEMS]),
    ("#[vorn]\nconst LIMIT: u8 = 1;", &[VORN_ITEMS]),
    ("#[vorn]\ntype Alias = u8;", &[VORN_ITEMS]),
    ("#[vorn]\ntrait Marker {}", &[VORN_ITEMS]),
    ("#[vorn]\nimpl Host {}", &[VORN_ITEMS]),
    ("#[vorn]\nmod inline {}", &[VORN_ITEMS]),
    ("#[vorn]\nuse std::fmt;", &[VORN_ITEMS]),
    ("#[vorn]\nextern crate core as core_again;", &[VORN_ITEMS]),
    ("#[vorn]\nextern \"C\" {}", &[VORN_ITEMS]),
    ("#[vorn]\nthread_local! {}", &[VORN_ITEMS]),
    (
        "#[vorn]\nmacro_rules! local {\n    () => {};\n}",
        &[VORN_ITEMS],
    ),
    ("#[vorn]\nfn declared_only();", &[VORN_ITEMS]),
    (
        "#[vorn]\nstatic UNTYPED = 1;",
        &[VORN_ITEMS, Error("missing type for `static` item")],
    ),
    // Visibility is checked before parameters and return type.
    ("#[vorn]\npub fn visible() {}", &[VORN_VISIBILITY]),
    (
        "macro_rules! with_visibility {\n    ($v:vis) => {\n        #[vorn]\n        $v fn through_macro() {}\n    };\n}\nwith_visibility!(pub);",
        &[VORN_VISIBILITY],
    ),
    (
        "#[vorn]\npub(crate) fn crate_visible() {}",
        &[VORN_VISIBILITY],
    ),
    (
        "#[vorn]\npub(in crate) fn path_visible() {}",
        &[VORN_VISIBILITY],
    ),
    (
        "#[vorn]\npub unsafe fn visible_unsafe() {}",
        &[VORN_VISIBILITY],
    ),
    (
        "#[vorn(ignored)]\npub fn visible_with_arguments() {}",
        &[VORN_VISIBILITY],
    ),
    (
        "#[vorn]\npub fn all_three(x: u8) -> u8 {\n    x\n}",
        &[VORN_VISIBILITY],
    ),
    // Parameters are checked before the return type.
    (
        "#[vorn]\nfn takes(x: u8) {\n    let _ = x;\n}",
        &[VORN_PARAMETERS],
    ),
    ("#[vorn]\nfn takes_wildcard(_: u8) {}", &[VORN_PARAMETERS]),
    (
        "#[vorn]\nfn takes_and_returns(x: u8) -> u8 {\n    x\n}",
        &[VORN_PARAMETERS],
    ),
    (
        "impl Host {\n    #[vorn]\n    fn method(&self) {}\n}",
        &[VORN_PARAMETERS],
    ),
    ("#[vorn]\nfn returns_unit() -> () {}", &[VORN_RETURN]),
    (
        "#[vorn]\nfn returns_byte() -> u8 {\n    0\n}",
        &[VORN_RETURN],
    ),
    (
        "#[vorn]\nunsafe fn returns_unsafe() -> u8 {\n    0\n}",
        &[VORN_RETURN],
    ),
    (
        "pub fn outer() {\n    #[vorn]\n    fn nested() -> u8 {\n        0\n    }\n}",
        &[VORN_RETURN],
    ),
    // `safe` stays, so that the compiler refuses it as without the macro.
    ("#[vorn]\nsafe fn qualified_safe() {}", &[SAFE_OUTSIDE_EXTERN]),
    (
        "#[vorn]\nsafe extern \"C\" fn qualified_safe_abi() {}",
        &[SAFE_OUTSIDE_EXTERN],
    ),
    ("#[dtor]\nsafe fn dtor_qualified_safe() {}", &[SAFE_OUTSIDE_EXTERN]),
    // The same checks for `#[dtor]`.
    ("#[dtor]\npub fn dtor_visible() {}", &[DTOR_VISIBILITY]),
    (
        "#[dtor]\npub(crate) fn dtor_crate_visible() {}",
        &[DTOR_VISIBILITY],
    ),
    (
        "#[dtor]\npub fn dtor_all_three(x: u8) -> u8 {\n    x\n}",
        &[DTOR_VISIBILITY],
    ),
    (
        "#[dtor]\nfn dtor_takes(x: u8) {\n    let _ = x;\n}",
        &[DTOR_PARAMETERS],
    ),
    (
        "#[dtor]\nfn dtor_takes_and_returns(x: u8) -> u8 {\n    x\n}",
        &[DTOR_PARAMETERS],
    ),
    ("#[dtor]\nfn dtor_returns_unit() -> () {}", &[DTOR_RETURN]),
    (
        "#[dtor]\nfn dtor_returns_byte() -> u8 {\n    0\n}",
        &[DTOR_RETURN],
    ),
    (
        "#[dtor(ignored)]\npub(crate) fn dtor_crate_visible_with_arguments() {}",
        &[DTOR_VISIBILITY],
    ),
    (
        "#[dtor]\nunsafe fn dtor_unsafe_returns_unit() -> () {}",
        &[DTOR_RETURN],
    ),
    // `#[dtor]` takes only functions: the item parser reports where.
    ("#[dtor]\nstruct DtorUnit;", &[ParseError("expected `fn`", "struct")]),
    // The refused item stays, so what uses it adds no errors of its own.
    (
        "#[dtor]\npub struct DtorKept;\n\npub fn make_kept() -> DtorKept {\n    DtorKept\n}",
        &[ParseError("expected `fn`", "struct")],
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
