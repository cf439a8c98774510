//! Paths in the output resolve the same wherever the item stands: compile
//! errors of the item parser keep their message at the failing token in
//! every edition, and the expansions name what they use by full path, so
//! that user code shadowing those names changes nothing.
mod support;

use support::{
    check_as_macos, check_in_every_edition, run_failure, shadowed_names_failure, CompileFail,
    Error, Expected, Fixture, ParseError,
};

/// Items that the compiler parses but the macros' item parser refuses,
/// one for every way it fails on an item the compiler hands over.
const PARSE_ERRORS: &[(&str, &[Expected])] = &[
    // `#[vorn]`: qualifiers of a function before something else.
    (
        "unsafe extern \"C\" {\n    #[vorn]\n    safe static SAFE: u8;\n}",
        &[ParseError("expected `fn`", "static")],
    ),
    (
        "unsafe extern \"C\" {\n    #[vorn]\n    unsafe static UNSAFE: u8;\n}",
        &[ParseError("expected `fn`", "static")],
    ),
    // `#[vorn]`: item keywords the parser does not know.
    (
        "impl Host {\n    #[vorn]\n    default fn specialised() {}\n}",
        &[
            ParseError("expected an item", "default"),
            Error("specialization is unstable"),
        ],
    ),
    (
        "#[vorn]\nmacro declarative() {}",
        &[
            ParseError("expected an item", "macro"),
            Error("`macro` is experimental"),
        ],
    ),
    // `#[dtor]` takes only functions: the first token that is neither a
    // qualifier nor `fn`, after attributes and visibility.
    (
        "#[dtor]\nstruct Unit;",
        &[ParseError("expected `fn`", "struct")],
    ),
    (
        "#[dtor]\n#[derive(Clone)]\npub struct Attributed;",
        &[ParseError("expected `fn`", "struct")],
    ),
    (
        "#[dtor]\nconst LIMIT: u8 = 1;",
        &[ParseError("expected `fn`", "LIMIT")],
    ),
    (
        "#[dtor]\nunsafe extern \"C\" {}",
        &[ParseError("expected `fn`", "{}")],
    ),
    (
        "#[dtor]\nunsafe impl Send for Host {}",
        &[ParseError("expected `fn`", "impl")],
    ),
    (
        "#[dtor]\nmacro_rules! local {\n    () => {};\n}",
        &[ParseError("expected `fn`", "macro_rules")],
    ),
    (
        "impl Host {\n    #[dtor]\n    default fn specialised_exit() {}\n}",
        &[
            ParseError("expected `fn`", "default"),
            Error("specialization is unstable"),
        ],
    ),
    (
        "unsafe extern \"C\" {\n    #[dtor]\n    safe static EXIT_SAFE: u8;\n}",
        &[ParseError("expected `fn`", "static")],
    ),
    // `#[dtor]` needs a body.
    (
        "#[dtor]\nfn declared_only();",
        &[
            ParseError("expected `{`", ";"),
            Error("free function without a body"),
        ],
    ),
    (
        "trait Hooks {\n    #[dtor]\n    fn declared();\n}",
        &[ParseError("expected `{`", ";")],
    ),
    (
        "unsafe extern \"C\" {\n    #[dtor]\n    fn imported();\n}",
        &[ParseError("expected `{`", ";")],
    ),
];

#[test]
fn parse_errors_keep_their_message_at_the_failing_token_in_every_edition() {
    let cases = CompileFail::new(
        "#![allow(unused_macros)]\n#[macro_use]\nextern crate vorn;\n\npub struct Host;\n",
        PARSE_ERRORS.iter().copied(),
    );
    let failures = cases
        .fixture("parse_errors")
        .failures_in_every_edition(|fixture| cases.failures(&fixture.build()));
    cases.assert_none(&failures);
}

/// The names of the hygiene table `shadowed_names`, checked here with the
/// current compiler, by Rust 1.63 in `foreign.rs` and through vorn-expand's
/// output in `expand_tool.rs`.
#[test]
fn expansions_mean_the_same_where_user_code_shadows_their_names_in_every_edition() {
    check_in_every_edition("shadowed_names", |fixture| {
        let run = fixture.run(None::<&str>);
        shadowed_names_failure(&fixture.dir().display().to_string(), &run)
    });
}

/// A crate that forbids lints the expansions' names would draw builds: a
/// macro's output allows none of them (an allow there would clash with the
/// `forbid`), and the compiler reports none of them in it.
#[test]
fn crates_that_forbid_lints_of_names_use_every_form_in_every_edition() {
    check_in_every_edition("forbidden_lints", |fixture| {
        run_failure(fixture, "forbidden_lints: 2 [1, 2, 3]\nexit: 3\n")
    });
}

#[test]
fn apple_exit_branch_means_the_same_where_user_code_shadows_its_names_in_every_edition() {
    let path = concat!(
        env!("CARGO_MANIFEST_DIR"),
        "/tests/fixtures/shadowed_names/src/main.rs"
    );
    let source = std::fs::read_to_string(path).unwrap();
    // The check fails unless the cfg reached the fixture.
    let guard =
        "\n#[cfg(not(target_vendor = \"apple\"))]\ncompile_error!(\"checked as not Apple\");\n";
    let failures = Fixture::new("shadowed_names_apple")
        .file("src/main.rs", &(source + guard))
        .failures_in_every_edition(|fixture| {
            let check = check_as_macos(fixture);
            (!check.success()).then(|| check.to_string())
        });
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
