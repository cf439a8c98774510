//! Compile-fail crates: items that must each give exactly their expected
//! diagnostics, within their own lines.

use super::*;

/// What a compile-fail case expects of one of its diagnostics; one kind
/// for every table of cases, so that all of them check the same things.
#[derive(Clone, Copy)]
pub enum Expected {
    /// The macro's refusal: an error with exactly this message, at the
    /// first occurrence of the token in the case, the one that causes it.
    Refused(&'static str, &'static str),
    /// The item parser's error with exactly this message, at the first
    /// occurrence of the token in the case.
    ParseError(&'static str, &'static str),
    /// An error of the item parser, whatever its wording, at the first
    /// occurrence of the token: none of the macros' refusals.
    ParseErrorAt(&'static str),
    /// An error whose text contains this: the compiler's own, about the
    /// item or what the expansion contains.
    Error(&'static str),
    /// An error whose text contains the message, located at the first
    /// occurrence of the token in the case.
    ErrorAt(&'static str, &'static str),
    /// An error whose text contains the message and which points, in its
    /// header or one of its notes, at the line of the token in the case.
    ErrorShowing(&'static str, &'static str),
}

/// Messages of the macros' refusals start so; the item parser's never do.
const REFUSAL_START: &str = "#[";

impl Expected {
    /// Whether `d` is the diagnostic expected of `case`.
    pub fn matches(&self, d: &Diagnostic, case: &Case) -> bool {
        let is_error = d.level.starts_with("error");
        let at = |token: &str| d.location == Some(case.location_of(token));
        let parser = || is_error && !d.message.starts_with(REFUSAL_START);
        match *self {
            Refused(message, token) => d.level == "error" && d.message == message && at(token),
            ParseError(message, token) => parser() && d.message == message && at(token),
            ParseErrorAt(token) => parser() && at(token),
            Error(text) => is_error && d.text.contains(text),
            ErrorAt(text, token) => is_error && d.text.contains(text) && at(token),
            ErrorShowing(text, token) => {
                let (_, line, _) = case.location_of(token);
                is_error
                    && d.text.contains(text)
                    && d.text.contains(&format!("--> src/lib.rs:{line}:"))
            }
        }
    }

    /// The diagnostic expected, for a failure message.
    pub fn describe(&self) -> String {
        match self {
            Refused(message, token) => format!("the refusal {message:?} at `{token}`"),
            ParseError(message, token) => format!("the parse error {message:?} at `{token}`"),
            ParseErrorAt(token) => format!("a parse error at `{token}`"),
            Error(text) => format!("an error containing {text:?}"),
            ErrorAt(text, token) => format!("an error containing {text:?} at `{token}`"),
            ErrorShowing(text, token) => {
                format!("an error containing {text:?} showing the line of `{token}`")
            }
        }
    }
}

pub use Expected::{Error, ErrorAt, ErrorShowing, ParseError, ParseErrorAt, Refused};

/// One item of a compile-fail crate and the lines of `src/lib.rs` it spans.
pub struct Case<'a> {
    pub item: &'a str,
    pub first: usize,
    pub last: usize,
}

impl Case<'_> {
    /// Location in `src/lib.rs` of the first occurrence of `token` in the
    /// item.
    pub fn location_of(&self, token: &str) -> (String, usize, usize) {
        let (line, column) = locate(self.item, token);
        ("src/lib.rs".to_owned(), self.first + line - 1, column)
    }

    /// Location of the macro's attribute (`#[vorn…` or `#[dtor…`, the first
    /// one in the item), where the compiler reports a refusal.
    pub fn attribute_location(&self) -> (String, usize, usize) {
        let first = ["#[vorn", "#[dtor"]
            .iter()
            .filter_map(|a| self.item.find(a).map(|at| (at, *a)))
            .min();
        self.location_of(first.map_or("#[", |(_, a)| a))
    }
}

/// The `src/lib.rs` of a library that must fail to build: a prelude, then
/// each case's item after a blank line. rustc reports the errors of every
/// item in one run.
pub struct CompileFail<'a> {
    pub source: String,
    cases: Vec<(Case<'a>, &'a [Expected])>,
}

impl<'a> CompileFail<'a> {
    /// The source of `prelude` and the items of `cases`, each with the
    /// diagnostics it must produce.
    pub fn new(prelude: &str, cases: impl IntoIterator<Item = (&'a str, &'a [Expected])>) -> Self {
        let mut source = String::from(prelude);
        let mut placed = Vec::new();
        for (item, expected) in cases {
            source.push('\n');
            let first = source.matches('\n').count() + 1;
            source.push_str(item);
            source.push('\n');
            let last = source.matches('\n').count();
            placed.push((Case { item, first, last }, expected));
        }
        CompileFail {
            source,
            cases: placed,
        }
    }

    /// The library crate `package` made of the source.
    pub fn fixture(&self, package: &str) -> Fixture {
        Fixture::new(package)
            .kind(Kind::Lib)
            .file("src/lib.rs", &self.source)
    }

    /// Failures of `build`: it must fail, each case must give exactly its
    /// expected diagnostics, located within its own lines, and no diagnostic
    /// may lie outside every case.
    pub fn failures(&self, build: &Build) -> Vec<String> {
        let mut failures = Vec::new();
        if build.success() {
            failures.push("built".to_owned());
        }
        let mut diagnostics = build.diagnostics();
        for (case, expected) in &self.cases {
            let (first, last) = (case.first, case.last);
            let (mine, rest): (Vec<_>, Vec<_>) = diagnostics
                .into_iter()
                .partition(|d| (first..=last).contains(&d.location.as_ref().unwrap().1));
            diagnostics = rest;
            let mut unmatched: Vec<&Diagnostic> = mine.iter().collect();
            let mut missing = Vec::new();
            for expect in expected.iter() {
                match unmatched.iter().position(|d| expect.matches(d, case)) {
                    Some(i) => {
                        unmatched.remove(i);
                    }
                    None => missing.push(expect.describe()),
                }
            }
            if !missing.is_empty() || !unmatched.is_empty() {
                let got: String = mine.iter().map(|d| d.text.as_str()).collect();
                let expected = if missing.is_empty() {
                    "nothing more".to_owned()
                } else {
                    missing.join(", ")
                };
                failures.push(format!(
                    "case at lines {first}-{last}:\n{}\nexpected {expected}\ngot:\n{got}",
                    case.item
                ));
            }
        }
        for stray in diagnostics {
            failures.push(format!("error outside every case:\n{}", stray.text));
        }
        failures
    }

    /// Panics with `failures`, if any, and the source.
    #[track_caller]
    pub fn assert_none(&self, failures: &[String]) {
        assert!(
            failures.is_empty(),
            "{}\n\n--- fixture src/lib.rs\n{}",
            failures.join("\n"),
            self.source
        );
    }
}
