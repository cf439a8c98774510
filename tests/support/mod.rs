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
use std::process::{Command, Output};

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

fn fixtures_root() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("fixtures")
}

/// Target dir shared by every fixture build.
pub fn shared_target_dir() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("fixtures-target")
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

    /// Runs `cargo build --offline` on the crate.
    pub fn build(&self) -> Build {
        self.cargo("build", &[])
    }

    /// Runs `cargo <subcommand> --offline` on the crate with extra
    /// environment variables.
    pub fn cargo(&self, subcommand: &str, env: &[(&str, &str)]) -> Build {
        let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
        let mut command = Command::new(cargo);
        command
            .arg(subcommand)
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
            .envs(env.iter().copied());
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

    /// Builds the crate, panicking with the compiler output on failure.
    pub fn build_ok(&self) -> Build {
        let build = self.build();
        assert!(build.success(), "{build}");
        build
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

/// Panics with both output streams unless `output` is a success.
pub fn assert_ran(what: &str, output: &Output) {
    assert!(
        output.status.success(),
        "{what}: {}\n--- stdout\n{}\n--- stderr\n{}",
        output.status,
        text(&output.stdout),
        text(&output.stderr)
    );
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
