//! `#[vorn]` on a `static`: the value is computed once at load time and read
//! through the name's `Deref`, in every edition, across modules and crates
//! and from a shared library; misuse is refused at compile time, and a read
//! before the value exists ends the process with a panic message.
mod support;

use std::process::{Command, Output};

use support::{assert_ran, locate, text, Build, Diagnostic, Fixture, Kind, EDITIONS};

/// The status and both output streams of a run.
fn describe(what: &str, run: &Output) -> String {
    format!(
        "{what}: {}\n--- stdout\n{}--- stderr\n{}",
        run.status,
        text(&run.stdout),
        text(&run.stderr)
    )
}

#[test]
fn statics_of_every_kind_read_back_in_every_edition() {
    let mut failures = Vec::new();
    for edition in EDITIONS {
        let fixture = Fixture::new(&format!("static_values_{edition}"))
            .sources("static_values")
            .edition(edition)
            .write();
        let build = fixture.build();
        if !build.success() {
            failures.push(format!("edition {edition}: {build}"));
            continue;
        }
        let run = fixture.run(None::<&str>);
        if !run.status.success() || text(&run.stdout) != "static_values: ok\n" {
            failures.push(describe(&format!("edition {edition}"), &run));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn pub_statics_are_read_from_another_crate() {
    let mut user = Fixture::new("static_lib_user").sources("static_lib_user");
    for edition in EDITIONS {
        let library = Fixture::new(&format!("static_lib_{edition}"))
            .sources("static_lib")
            .edition(edition)
            .kind(Kind::Lib)
            .write();
        user = user.dep(&library);
    }
    let user = user.write();
    user.build_ok();
    let run = user.run(None::<&str>);
    assert_ran("static_lib_user", &run);
    let expected: String = EDITIONS
        .iter()
        .map(|e| format!("static_lib_{e}: hello from static_lib_{e} len=26 sum=17\n"))
        .collect();
    assert_eq!(text(&run.stdout), expected);
}

#[test]
fn static_of_a_shared_library_is_computed_when_loaded() {
    let plugin = Fixture::new("static_plugin")
        .sources("static_plugin")
        .kind(Kind::Cdylib)
        .write();
    plugin.build_ok();
    let loader = Fixture::new("static_plugin_loader")
        .sources("static_plugin_loader")
        .write();
    loader.build_ok();
    let run = loader.run([plugin.artifact()]);
    assert_ran("static_plugin_loader", &run);
    assert_eq!(
        text(&run.stdout),
        "loader: before dlopen\nplugin: initialiser ran\nloader: sum 55\nloader: sum again 55\n"
    );
}

#[test]
fn read_before_the_value_exists_ends_the_process_with_the_unwrap_message() {
    let fixture = Fixture::new("static_self_read")
        .sources("static_self_read")
        .write();
    fixture.build_ok();
    let run = Command::new(fixture.artifact())
        .env("RUST_BACKTRACE", "0")
        .output()
        .expect("running static_self_read");
    let what = describe("static_self_read", &run);
    assert!(!run.status.success(), "{what}");
    assert!(
        text(&run.stderr).contains("called `Option::unwrap()` on a `None` value"),
        "{what}"
    );
    assert_eq!(text(&run.stdout), "", "main must not run: {what}");
    // A panic in a load-time function may abort; any other signal is a fault.
    #[cfg(unix)]
    {
        use std::os::unix::process::ExitStatusExt;
        const SIGABRT: i32 = 6;
        assert!(
            matches!(run.status.signal(), None | Some(SIGABRT)),
            "killed by a signal other than SIGABRT: {what}"
        );
    }
}

/// What one case of the compile-fail crate must produce.
enum Expect {
    /// The macro's own refusal with this message.
    Refused(&'static str),
    /// An error whose text contains this.
    Error(&'static str),
    /// An error whose text contains the message, located at the first
    /// occurrence of the token in the case.
    ErrorAt(&'static str, &'static str),
    /// An error whose text contains the message and which points, in its
    /// header or one of its notes, at the line of the token in the case.
    ErrorShowing(&'static str, &'static str),
}

use Expect::{Error, ErrorAt, ErrorShowing, Refused};

const MUTABLE: Expect = Refused("#[vorn]-annotated static objects must not be mutable");
const NO_MANGLE: Expect = Refused("#[vorn]-annotated static objects do not support #[no_mangle]");
const NOT_AN_ITEM: Expect = Refused("#[vorn] items must be functions or static globals");

/// `#[cfg_attr]` is expanded before the macro sees the item.
const CONDITIONAL_NO_MANGLE: &[Expect] = if cfg!(unix) { &[NO_MANGLE] } else { &[] };

/// Items of the compile-fail crate, each with the errors it must produce.
const CASES: &[(&str, &[Expect])] = &[
    ("#[vorn]\nstatic ACCEPTED: u8 = 0;", &[]),
    (
        "#[vorn]\n#[doc = \"no_mangle\"]\nstatic NAMED_IN_DOC: u8 = 0;",
        &[],
    ),
    ("#[vorn]\nstatic mut MUTABLE: u8 = 0;", &[MUTABLE]),
    ("#[vorn]\n#[no_mangle]\nstatic AFTER: u8 = 0;", &[NO_MANGLE]),
    (
        "#[no_mangle]\n#[vorn]\nstatic BEFORE: u8 = 0;",
        &[NO_MANGLE],
    ),
    (
        "#[vorn]\n#[a::no_mangle]\nstatic LAST: u8 = 0;",
        &[NO_MANGLE],
    ),
    (
        "#[vorn]\n#[no_mangle::b]\nstatic FIRST: u8 = 0;",
        &[NO_MANGLE],
    ),
    (
        "#[vorn]\n#[::no_mangle]\nstatic ROOTED: u8 = 0;",
        &[NO_MANGLE],
    ),
    (
        "#[vorn]\n#[unsafe(no_mangle)]\nstatic WRAPPED: u8 = 0;",
        &[NO_MANGLE],
    ),
    (
        "#[vorn]\n#[no_mangle]\nstatic mut BOTH: u8 = 0;",
        &[MUTABLE],
    ),
    (
        "#[vorn]\n#[cfg_attr(unix, no_mangle)]\nstatic CONDITIONAL: u8 = 0;",
        CONDITIONAL_NO_MANGLE,
    ),
    (
        "#[vorn]\nstatic UNTYPED = 1;",
        &[NOT_AN_ITEM, Error("missing type for `static` item")],
    ),
    ("#[vorn]\nstatic UNINITIALISED: u8;", &[NOT_AN_ITEM]),
    (
        "#[vorn]\nstatic SHARED: Cell<u32> = Cell::new(0);",
        &[ErrorShowing(
            "error[E0277]: `Cell<u32>` cannot be shared between threads safely",
            "Cell<u32> =",
        )],
    ),
    (
        "#[vorn]\nstatic NEEDS_UNSAFE: u32 = trusted();",
        &[ErrorAt("error[E0133]", "trusted()")],
    ),
    (
        "#[vorn]\n#[deprecated]\nstatic OLD: u8 = 0;\n\npub fn read_old() -> u8 {\n    *OLD\n}",
        &[ErrorAt("use of deprecated static `OLD`", "OLD\n}")],
    ),
];

/// Shared by every case; `extern crate` makes the paths valid in 2015.
const PRELUDE: &str =
    "extern crate vorn;\n\nuse std::cell::Cell;\nuse vorn::vorn;\n\npub unsafe fn trusted() -> u32 {\n    1\n}\n";

/// Line and column in the fixture of `token` in the case starting at `first`.
fn place(item: &str, first: usize, token: &str) -> (usize, usize) {
    let (line, column) = locate(item, token);
    (first + line - 1, column)
}

fn matches(expect: &Expect, d: &Diagnostic, item: &str, first: usize) -> bool {
    match *expect {
        Refused(message) => {
            d.message == "custom attribute panicked"
                && d.text.contains(&format!("message: {message}\n"))
        }
        Error(message) => d.text.contains(message),
        ErrorAt(message, token) => {
            let (line, column) = place(item, first, token);
            d.text.contains(message) && d.location == Some(("src/lib.rs".to_owned(), line, column))
        }
        ErrorShowing(message, token) => {
            let (line, _) = place(item, first, token);
            d.text.contains(message) && d.text.contains(&format!("--> src/lib.rs:{line}:"))
        }
    }
}

fn describe_expect(expect: &Expect) -> String {
    match expect {
        Refused(message) => format!("the refusal {message:?}"),
        Error(message) => format!("an error containing {message:?}"),
        ErrorAt(message, token) => format!("an error containing {message:?} at `{token}`"),
        ErrorShowing(message, token) => {
            format!("an error containing {message:?} showing the line of `{token}`")
        }
    }
}

/// Failures of the build against `CASES`, each case starting at its line
/// in `places`: every case must give exactly its expected errors, located
/// within its own lines.
fn check_cases(build: &Build, places: &[usize]) -> Vec<String> {
    let mut diagnostics = build.diagnostics();
    let mut failures = Vec::new();
    for ((item, expected), &first) in CASES.iter().zip(places) {
        let last = first + item.lines().count() - 1;
        let (mine, rest): (Vec<_>, Vec<_>) = diagnostics
            .into_iter()
            .partition(|d| (first..=last).contains(&d.location.as_ref().unwrap().1));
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
                None => missing.push(describe_expect(expect)),
            }
        }
        if !missing.is_empty() || !unmatched.is_empty() {
            let got: String = mine.iter().map(|d| d.text.as_str()).collect();
            failures.push(format!(
                "case at lines {first}-{last}:\n{item}\nmissing: [{}]\ngot:\n{got}",
                missing.join(", ")
            ));
        }
    }
    for stray in diagnostics {
        failures.push(format!("error outside every case:\n{}", stray.text));
    }
    failures
}

#[test]
fn misuse_of_statics_is_refused_with_its_own_error_in_every_edition() {
    let mut source = String::from(PRELUDE);
    let mut places = Vec::new();
    for (item, _) in CASES {
        source.push('\n');
        places.push(source.matches('\n').count() + 1);
        source.push_str(item);
        source.push('\n');
    }
    let mut failures = Vec::new();
    for edition in EDITIONS {
        let fixture = Fixture::new(&format!("static_misuse_{edition}"))
            .kind(Kind::Lib)
            .edition(edition)
            .file("src/lib.rs", &source)
            .write();
        let build = fixture.build();
        if build.success() {
            failures.push(format!("edition {edition}: built"));
        }
        for failure in check_cases(&build, &places) {
            failures.push(format!("edition {edition}: {failure}"));
        }
    }
    assert!(
        failures.is_empty(),
        "{}\n\n--- fixture src/lib.rs\n{source}",
        failures.join("\n")
    );
}
