//! Misuse of `#[vorn]` and `#[dtor]` is refused at compile time. All cases
//! go into one library crate, since rustc reports the errors of every item in
//! one run; each case must give exactly its expected errors, located within
//! its own lines.
mod support;

use support::{locate, Diagnostic, Fixture};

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

struct Placed {
    case: usize,
    /// First and last line of the case in the fixture.
    lines: (usize, usize),
}

/// The fixture source and where each case stands in it.
fn source() -> (String, Vec<Placed>) {
    let mut source = String::from(PRELUDE);
    let mut placed = Vec::new();
    for (case, (item, _)) in CASES.iter().enumerate() {
        source.push('\n');
        let first = source.matches('\n').count() + 1;
        source.push_str(item);
        source.push('\n');
        let last = source.matches('\n').count();
        placed.push(Placed {
            case,
            lines: (first, last),
        });
    }
    (source, placed)
}

fn line_of(d: &Diagnostic) -> usize {
    d.location.as_ref().unwrap().1
}

fn matches(expect: &Expect, d: &Diagnostic, item: &str, first_line: usize) -> bool {
    match expect {
        Message(text) => d.text.contains(text),
        ParseErrorAt(token) => {
            let (line, column) = locate(item, token);
            let at = ("src/lib.rs".to_owned(), first_line + line - 1, column);
            d.location.as_ref() == Some(&at) && !FIXED_MESSAGES.iter().any(|m| d.text.contains(m))
        }
    }
}

#[test]
fn misuse_is_refused_with_its_own_error_at_the_item() {
    let (source, placed) = source();
    let fixture = Fixture::new("misuse")
        .kind(support::Kind::Lib)
        .file("src/lib.rs", &source)
        .write();
    let build = fixture.build();
    assert!(!build.success(), "{build}");

    let mut diagnostics = build.diagnostics();
    let mut failures = Vec::new();
    for place in &placed {
        let (item, expected) = &CASES[place.case];
        let (first, last) = place.lines;
        let (mine, rest): (Vec<_>, Vec<_>) = diagnostics
            .into_iter()
            .partition(|d| (first..=last).contains(&line_of(d)));
        diagnostics = rest;
        let mut unmatched = mine.clone();
        let mut missing = Vec::new();
        for expect in expected.iter() {
            match unmatched
                .iter()
                .position(|d| matches(expect, d, item, first))
            {
                Some(i) => {
                    unmatched.remove(i);
                }
                None => missing.push(match expect {
                    Message(text) => format!("an error containing {text:?}"),
                    ParseErrorAt(token) => format!("a parse error at `{token}`"),
                }),
            }
        }
        if !missing.is_empty() || !unmatched.is_empty() {
            let got: String = mine.iter().map(|d| d.text.as_str()).collect();
            failures.push(format!(
                "case at lines {first}-{last}:\n{item}\nexpected {}\ngot:\n{got}",
                if missing.is_empty() {
                    "nothing more".to_owned()
                } else {
                    missing.join(", ")
                }
            ));
        }
    }
    for stray in diagnostics {
        failures.push(format!("error outside every case:\n{}", stray.text));
    }
    assert!(
        failures.is_empty(),
        "{}\n\n--- fixture src/lib.rs\n{source}",
        failures.join("\n")
    );
}
