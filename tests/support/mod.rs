//! Fixture crates for the integration tests: each one is written into its own
//! directory under the cargo target dir, depends on this crate by path, and is
//! built by a nested `cargo build` into one target dir shared by all fixtures,
//! so the macro crate is compiled only once.
#![allow(dead_code)] // each test crate uses a different part

use std::collections::BTreeMap;
use std::ffi::OsStr;
use std::fmt;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Output};

/// Every edition a fixture can be built in.
pub const EDITIONS: [&str; 4] = ["2015", "2018", "2021", "2024"];

/// Lint flags of every fixture build; identical for all so that the macro
/// crate is not rebuilt between fixtures.
const RUSTFLAGS: &str = "-D warnings";

/// What a fixture crate produces.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Kind {
    Bin,
    Lib,
    Cdylib,
}

/// A fixture crate to be written: sources from `tests/fixtures/<dir>/` and
/// from `file`, plus a generated `Cargo.toml`.
#[derive(Clone)]
pub struct Fixture {
    package: String,
    edition: &'static str,
    kind: Kind,
    deps: Vec<(String, PathBuf)>,
    features: Vec<&'static str>,
    files: BTreeMap<PathBuf, String>,
}

/// A fixture crate written to disk.
pub struct Crate {
    package: String,
    kind: Kind,
    dir: PathBuf,
}

/// Outcome of building a fixture.
pub struct Build {
    pub package: String,
    pub output: Output,
}

/// One rustc diagnostic taken from a build's stderr.
#[derive(Debug, Clone)]
pub struct Diagnostic {
    /// `error`, `error[E0308]`, `warning`, …
    pub level: String,
    /// The header's text after the level.
    pub message: String,
    /// Primary location as (file, line, column), 1-based.
    pub location: Option<(String, usize, usize)>,
    /// Every line of the diagnostic, header included.
    pub text: String,
}

fn repo_root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// Path of `name` in the scratch dir cargo gives integration tests.
pub fn tmp_path(name: &str) -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join(name)
}

fn fixtures_root() -> PathBuf {
    tmp_path("fixtures")
}

/// Target dir shared by every fixture build.
pub fn shared_target_dir() -> PathBuf {
    tmp_path("fixtures-target")
}

impl Fixture {
    /// A binary crate in edition 2021 named `package`; the name also names
    /// its directory and artifact, so it must be unique among all fixtures.
    pub fn new(package: &str) -> Self {
        Fixture {
            package: package.to_owned(),
            edition: "2021",
            kind: Kind::Bin,
            deps: Vec::new(),
            features: Vec::new(),
            files: BTreeMap::new(),
        }
    }

    /// A binary crate in edition 2021 named after `tests/fixtures/<dir>/`
    /// and made of its files.
    pub fn from_sources(dir: &str) -> Self {
        Fixture::new(dir).sources(dir)
    }

    /// Adds every file under `tests/fixtures/<dir>/`, paths kept.
    pub fn sources(mut self, dir: &str) -> Self {
        let root = repo_root().join("tests/fixtures").join(dir);
        let mut pending = vec![root.clone()];
        while let Some(current) = pending.pop() {
            let entries = fs::read_dir(&current)
                .unwrap_or_else(|e| panic!("reading {}: {e}", current.display()));
            for entry in entries {
                let path = entry.unwrap().path();
                if path.is_dir() {
                    pending.push(path);
                } else {
                    let text = fs::read_to_string(&path)
                        .unwrap_or_else(|e| panic!("reading {}: {e}", path.display()));
                    let relative = path.strip_prefix(&root).unwrap().to_path_buf();
                    self.files.insert(relative, text);
                }
            }
        }
        assert!(!self.files.is_empty(), "no files in {}", root.display());
        self
    }

    /// Adds or replaces one source file.
    pub fn file(mut self, path: &str, text: &str) -> Self {
        self.files.insert(PathBuf::from(path), text.to_owned());
        self
    }

    /// Adds `tests/fixtures/shared/<name>` as `src/<name>`, for a `mod`
    /// item of the crate.
    pub fn shared(self, name: &str) -> Self {
        let path = repo_root().join("tests/fixtures/shared").join(name);
        let text =
            fs::read_to_string(&path).unwrap_or_else(|e| panic!("reading {}: {e}", path.display()));
        self.file(&format!("src/{name}"), &text)
    }

    /// Renames the crate, and so its directory and artifact.
    pub fn named(mut self, package: &str) -> Self {
        self.package = package.to_owned();
        self
    }

    pub fn edition(mut self, edition: &'static str) -> Self {
        assert!(EDITIONS.contains(&edition), "unknown edition {edition}");
        self.edition = edition;
        self
    }

    pub fn kind(mut self, kind: Kind) -> Self {
        self.kind = kind;
        self
    }

    /// Turns on a cargo feature of this crate's dependency on vorn.
    pub fn vorn_feature(mut self, feature: &'static str) -> Self {
        self.features.push(feature);
        self
    }

    /// Depends on another fixture crate by path.
    pub fn dep(mut self, other: &Crate) -> Self {
        self.deps.push((other.package.clone(), other.dir.clone()));
        self
    }

    fn manifest(&self) -> String {
        let mut toml = format!(
            "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"{}\"\npublish = false\n\n",
            self.package, self.edition
        );
        match self.kind {
            Kind::Bin => {}
            Kind::Lib => toml.push_str("[lib]\ncrate-type = [\"lib\"]\n\n"),
            Kind::Cdylib => toml.push_str("[lib]\ncrate-type = [\"cdylib\"]\n\n"),
        }
        toml.push_str("[dependencies]\n");
        let features: Vec<String> = self.features.iter().map(|f| format!("{f:?}")).collect();
        toml.push_str(&format!(
            "vorn = {{ path = {}, features = [{}] }}\n",
            toml_string(repo_root()),
            features.join(", ")
        ));
        for (name, dir) in &self.deps {
            toml.push_str(&format!("{name} = {{ path = {} }}\n", toml_string(dir)));
        }
        // An empty workspace table keeps the fixture out of any enclosing
        // workspace.
        toml.push_str("\n[workspace]\n");
        toml
    }

    /// The crate written once in each edition, as `<package>_<edition>`.
    pub fn in_every_edition(&self) -> impl Iterator<Item = (&'static str, Crate)> + '_ {
        EDITIONS.into_iter().map(|edition| {
            let mut fixture = self.clone().edition(edition);
            fixture.package = format!("{}_{edition}", self.package);
            (edition, fixture.write())
        })
    }

    /// What `check` finds wrong with the crate written in each edition,
    /// every failure prefixed with its edition.
    pub fn failures_in_every_edition<I>(&self, mut check: impl FnMut(&Crate) -> I) -> Vec<String>
    where
        I: IntoIterator<Item = String>,
    {
        self.in_every_edition()
            .flat_map(|(edition, fixture)| {
                check(&fixture)
                    .into_iter()
                    .map(move |failure| format!("edition {edition}: {failure}"))
            })
            .collect()
    }

    /// Writes and builds the crate, panicking with the compiler output on
    /// failure.
    #[track_caller]
    pub fn built(self) -> Crate {
        let fixture = self.write();
        let build = fixture.build();
        assert!(build.success(), "{build}");
        fixture
    }

    /// Writes the crate, touching only files whose contents changed so that
    /// an unchanged fixture is not rebuilt.
    pub fn write(self) -> Crate {
        let dir = fixtures_root().join(&self.package);
        let mut files = self.files.clone();
        files.insert(PathBuf::from("Cargo.toml"), self.manifest());
        for (relative, text) in &files {
            let path = dir.join(relative);
            if fs::read_to_string(&path).ok().as_deref() == Some(text.as_str()) {
                continue;
            }
            fs::create_dir_all(path.parent().unwrap()).unwrap();
            fs::write(&path, text).unwrap_or_else(|e| panic!("writing {}: {e}", path.display()));
        }
        Crate {
            package: self.package,
            kind: self.kind,
            dir,
        }
    }
}

fn toml_string(path: &Path) -> String {
    let text = path.to_str().expect("non-UTF-8 path");
    let mut quoted = String::from("\"");
    for c in text.chars() {
        match c {
            '"' | '\\' => {
                quoted.push('\\');
                quoted.push(c);
            }
            _ => quoted.push(c),
        }
    }
    quoted.push('"');
    quoted
}

/// Whether a variable of the test process would leak into the nested build:
/// cargo's own settings and those of the outer build (target dir, flags,
/// profile, jobserver, colour, …).
fn is_outer_build_setting(key: &OsStr) -> bool {
    let key = key.to_string_lossy();
    (key.starts_with("CARGO") && key != "CARGO_HOME")
        || key.starts_with("__CARGO")
        || matches!(
            key.as_ref(),
            "RUSTFLAGS" | "RUSTDOCFLAGS" | "MAKEFLAGS" | "MFLAGS" | "OUT_DIR" | "TARGET" | "HOST"
        )
}

impl Crate {
    pub fn dir(&self) -> &Path {
        &self.dir
    }

    pub fn package(&self) -> &str {
        &self.package
    }

    pub fn kind(&self) -> Kind {
        self.kind
    }

    /// Runs `cargo build --offline` on the crate.
    pub fn build(&self) -> Build {
        self.cargo(&["build"], &[])
    }

    /// Runs `cargo <args> --offline` on the crate with extra environment
    /// variables, which may replace the shared target dir and flags.
    pub fn cargo(&self, args: &[&str], env: &[(&str, &str)]) -> Build {
        let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
        self.cargo_of(
            cargo.as_ref(),
            args,
            env.iter().map(|&(k, v)| (k, OsStr::new(v))),
        )
    }

    /// Runs `<cargo> <args> --offline` on the crate, as `cargo` does, with
    /// another cargo program.
    pub fn cargo_of<'a>(
        &self,
        cargo: &OsStr,
        args: &[&str],
        env: impl IntoIterator<Item = (&'a str, &'a OsStr)>,
    ) -> Build {
        let mut command = Command::new(cargo);
        command
            .args(args)
            .arg("--offline")
            .arg("--manifest-path")
            .arg(self.dir.join("Cargo.toml"))
            .current_dir(&self.dir);
        for (key, _) in std::env::vars_os() {
            if is_outer_build_setting(&key) {
                command.env_remove(key);
            }
        }
        command
            .env("CARGO_TARGET_DIR", shared_target_dir())
            .env("RUSTFLAGS", RUSTFLAGS)
            .env("CARGO_TERM_COLOR", "never")
            .envs(env);
        let output = command
            .output()
            .unwrap_or_else(|e| panic!("running cargo for {}: {e}", self.package));
        Build {
            package: self.package.clone(),
            output,
        }
    }

    /// Path of the built executable or shared library.
    pub fn artifact(&self) -> PathBuf {
        let out = shared_target_dir().join("debug");
        let stem = self.package.replace('-', "_");
        match self.kind {
            Kind::Bin => out.join(format!("{}{}", self.package, std::env::consts::EXE_SUFFIX)),
            Kind::Lib => out.join(format!("lib{stem}.rlib")),
            Kind::Cdylib => out.join(format!(
                "{}{stem}{}",
                std::env::consts::DLL_PREFIX,
                std::env::consts::DLL_SUFFIX
            )),
        }
    }

    /// Runs the built executable with `args`.
    pub fn run<I, S>(&self, args: I) -> Output
    where
        I: IntoIterator<Item = S>,
        S: AsRef<OsStr>,
    {
        assert_eq!(
            self.kind,
            Kind::Bin,
            "{} is not an executable",
            self.package
        );
        Command::new(self.artifact())
            .args(args)
            .output()
            .unwrap_or_else(|e| panic!("running {}: {e}", self.package))
    }
}

impl Build {
    pub fn success(&self) -> bool {
        self.output.status.success()
    }

    pub fn stderr(&self) -> String {
        String::from_utf8_lossy(&self.output.stderr).into_owned()
    }

    /// Diagnostics of the build that have a source location.
    pub fn diagnostics(&self) -> Vec<Diagnostic> {
        diagnostics(&self.stderr())
            .into_iter()
            .filter(|d| d.location.is_some())
            .collect()
    }
}

impl fmt::Display for Build {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        writeln!(
            f,
            "building fixture `{}`: {}",
            self.package, self.output.status
        )?;
        write!(f, "--- stderr\n{}", self.stderr())
    }
}

/// Text of a process's output stream.
pub fn text(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// The status and both output streams of a process.
pub fn report(what: &str, output: &Output) -> String {
    format!(
        "{what}: {}\n--- stdout\n{}--- stderr\n{}",
        output.status,
        text(&output.stdout),
        text(&output.stderr)
    )
}

/// Panics with both output streams unless `output` is a success.
#[track_caller]
pub fn assert_ran(what: &str, output: &Output) {
    assert!(output.status.success(), "{}", report(what, output));
}

/// Panics unless `output` is a success whose stdout is exactly `stdout`.
#[track_caller]
pub fn assert_prints(what: &str, output: &Output, stdout: &str) {
    assert_ran(what, output);
    assert_eq!(text(&output.stdout), stdout, "{what}");
}

/// Builds `tests/fixtures/<dir>/` in every edition and hands each built
/// crate to `check`; panics with every failure to build and every failure
/// `check` returns.
#[track_caller]
pub fn check_in_every_edition<I>(dir: &str, check: impl Fn(&Crate) -> I)
where
    I: IntoIterator<Item = String>,
{
    let failures = Fixture::from_sources(dir).failures_in_every_edition(|fixture| {
        let build = fixture.build();
        if build.success() {
            check(fixture).into_iter().collect()
        } else {
            vec![build.to_string()]
        }
    });
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The failure of a run of `fixture` without arguments, unless it succeeds
/// and prints exactly `stdout`.
pub fn run_failure(fixture: &Crate, stdout: &str) -> Option<String> {
    let run = fixture.run(None::<&str>);
    (!run.status.success() || text(&run.stdout) != stdout).then(|| report(&fixture.package, &run))
}

/// The shared library `tests/fixtures/<plugin>/` and the executable
/// `tests/fixtures/<loader>/` that opens it with the calls of
/// `tests/fixtures/shared/dl.rs`, both built.
pub fn plugin_and_loader(plugin: &str, loader: &str) -> (Crate, Crate) {
    let plugin = Fixture::from_sources(plugin).kind(Kind::Cdylib).built();
    let loader = Fixture::from_sources(loader).shared("dl.rs").built();
    (plugin, loader)
}

/// What `exit_hooks` writes to stderr before `main` ends: the exit functions
/// it calls by name, then its last line.
const EXIT_HOOKS_MAIN: &str =
    "main: plain\nmain: guarded\nmain: decorated\nmain: match\nmain: end\n";

/// Every exit function of `exit_hooks`, sorted.
const EXIT_HOOKS: [&str; 9] = [
    "by_path",
    "decorated",
    "guarded",
    "left::other",
    "left::same",
    "match",
    "plain",
    "right::same",
    "with_arguments",
];

/// Whether the process ended by `SIGABRT`.
#[cfg(unix)]
pub fn aborted(status: ExitStatus) -> bool {
    use std::os::unix::process::ExitStatusExt;
    const SIGABRT: i32 = 6;
    status.signal() == Some(SIGABRT)
}

#[cfg(not(unix))]
pub fn aborted(status: ExitStatus) -> bool {
    !status.success()
}

/// The exit functions named in `stderr` after `before`, sorted, or `None`
/// if `stderr` does not start with `before` or has another line after it.
fn exit_hooks_run<'a>(stderr: &'a str, before: &str) -> Option<Vec<&'a str>> {
    let mut names = stderr
        .strip_prefix(before)?
        .lines()
        .map(|line| line.strip_prefix("exit: "))
        .collect::<Option<Vec<_>>>()?;
    names.sort_unstable();
    Some(names)
}

/// The failures of runs of a built `exit_hooks`, one for each way its
/// `main` ends (`endings`: `return`, `exit` or `abort`, with whether exit
/// functions then run): `run` runs it with that argument, `aborted` tells
/// an abort's exit status.
pub fn exit_hooks_failures(
    endings: &[(&str, bool)],
    aborted: fn(ExitStatus) -> bool,
    mut run: impl FnMut(&str) -> Output,
) -> Vec<String> {
    let mut failures = Vec::new();
    for &(ending, hooks_run) in endings {
        let run = run(ending);
        let expected: &[&str] = if hooks_run { &EXIT_HOOKS } else { &[] };
        let status_ok = if ending == "abort" {
            aborted(run.status)
        } else {
            run.status.success()
        };
        let stderr = text(&run.stderr);
        let ran = exit_hooks_run(&stderr, EXIT_HOOKS_MAIN);
        if !status_ok || !run.stdout.is_empty() || ran.as_deref() != Some(expected) {
            failures.push(report(ending, &run));
        }
    }
    failures
}

/// Splits rustc's human-readable output into diagnostics: each starts at a
/// line `error…:` or `warning…:` in the first column.
pub fn diagnostics(stderr: &str) -> Vec<Diagnostic> {
    let mut found: Vec<Diagnostic> = Vec::new();
    for line in stderr.lines() {
        if let Some((level, message)) = header(line) {
            found.push(Diagnostic {
                level: level.to_owned(),
                message: message.to_owned(),
                location: None,
                text: String::new(),
            });
        }
        let Some(current) = found.last_mut() else {
            continue;
        };
        current.text.push_str(line);
        current.text.push('\n');
        if current.location.is_none() {
            if let Some(place) = line.trim_start().strip_prefix("--> ") {
                current.location = parse_location(place);
            }
        }
    }
    found
}

fn header(line: &str) -> Option<(&str, &str)> {
    let (level, message) = line.split_once(": ")?;
    let base = level.split('[').next().unwrap();
    matches!(base, "error" | "warning").then_some((level, message))
}

fn parse_location(place: &str) -> Option<(String, usize, usize)> {
    let mut parts = place.trim().rsplitn(3, ':');
    let column = parts.next()?.parse().ok()?;
    let line = parts.next()?.parse().ok()?;
    let file = parts.next()?.to_owned();
    Some((file, line, column))
}

/// 1-based line and column of the first occurrence of `needle` in `source`.
pub fn locate(source: &str, needle: &str) -> (usize, usize) {
    let offset = source
        .find(needle)
        .unwrap_or_else(|| panic!("`{needle}` not in the fixture"));
    let before = &source[..offset];
    let line = before.matches('\n').count() + 1;
    let column = before[before.rfind('\n').map_or(0, |i| i + 1)..]
        .chars()
        .count()
        + 1;
    (line, column)
}

/// What a compile-fail case expects of one of its diagnostics.
pub trait Expectation {
    /// Whether `d` is the diagnostic expected of `case`.
    fn matches(&self, d: &Diagnostic, case: &Case) -> bool;
    /// The diagnostic expected, for a failure message.
    fn describe(&self) -> String;
}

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
}

/// The `src/lib.rs` of a library that must fail to build: a prelude, then
/// each case's item after a blank line. rustc reports the errors of every
/// item in one run.
pub struct CompileFail<'a, E> {
    pub source: String,
    cases: Vec<(Case<'a>, &'a [E])>,
}

impl<'a, E: Expectation> CompileFail<'a, E> {
    /// The source of `prelude` and the items of `cases`, each with the
    /// diagnostics it must produce.
    pub fn new(prelude: &str, cases: impl IntoIterator<Item = (&'a str, &'a [E])>) -> Self {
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
