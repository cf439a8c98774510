//! Misuse of `#[vorn]` and `#[dtor]` is refused at compile time. All cases
//! go into one library crate; each case must give exactly its expected
//! errors, located within its own lines.
mod support;

use support::{Case, CompileFail, Diagnostic, Expectation};

enum Expect {
    /// An error whose text contains this.
    Message(&'static str),
    /// An error at the first occurrence of this token in the case, from the
    /// item parser rather than the check for non-function items.
    ParseErrorAt(&'static str),
}

use Expect::{Message, ParseErrorAt};

const VORN_ITEMS: Expect = Message("#[vorn] items must be functions or static globals");
const VORN_VISIBILITY: Expect = Message("#[vorn] methods must not have visibility modifiers");
const VORN_PARAMETERS: Expect = Message("#[vorn] methods may not have parameters");
const VORN_RETURN: Expect = Message("#[vorn] methods must not have return types");
const DTOR_VISIBILITY: Expect = Message("#[dtor] methods must not have visibility modifiers");
const DTOR_PARAMETERS: Expect = Message("#[dtor] methods may not have parameters");
const DTOR_RETURN: Expect = Message("#[dtor] methods must not have return types");

/// Items after the attribute, each with the errors it must produce.
const CASES: &[(&str, &[Expect])] = &[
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
        &[VORN_ITEMS, Message("missing type for `static` item")],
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
    // `#[dtor]` takes only functions: the item parser reports where.
    ("#[dtor]\nstruct DtorUnit;", &[ParseErrorAt("struct")]),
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

/// The fixed messages of both macros, none of which a parse error may carry.
const FIXED_MESSAGES: [&str; 2] = ["items must be functions or static globals", "#[vorn]"];

impl Expectation for Expect {
    fn matches(&self, d: &Diagnostic, case: &Case) -> bool {
        match self {
            Message(text) => d.text.contains(text),
            ParseErrorAt(token) => {
                d.location == Some(case.location_of(token))
                    && !FIXED_MESSAGES.iter().any(|m| d.text.contains(m))
            }
        }
    }

    fn describe(&self) -> String {
        match self {
            Message(text) => format!("an error containing {text:?}"),
            ParseErrorAt(token) => format!("a parse error at `{token}`"),
        }
    }
}

#[test]
fn misuse_is_refused_with_its_own_error_at_the_item() {
    let cases = CompileFail::new(PRELUDE, CASES.iter().copied());
    let build = cases.fixture("misuse").write().build();
    cases.assert_none(&cases.failures(&build));
}

/// A parse error reaches the user as its own message in every edition: the
/// `compile_error!` invocation bears the item's span and so resolves in the
/// user's edition, where a 2015 crate has no `::core` path.
#[test]
fn parse_errors_carry_their_message_in_every_edition() {
    const EXPECTED_FN: &[Expect] = &[Message("error: expected `fn`\n")];
    const EXPECTED_BODY: &[Expect] = &[Message("error: expected `{`\n")];
    let cases = CompileFail::new(
        "extern crate vorn;\nuse vorn::dtor;\n",
        [
            ("#[dtor]\nstruct EveryEdition;", EXPECTED_FN),
            ("#[dtor]\nfn every_edition();", EXPECTED_BODY),
        ],
    );
    let failures = cases
        .fixture("misuse_editions")
        .failures_in_every_edition(|fixture| cases.failures(&fixture.build()));
    cases.assert_none(&failures);
}
