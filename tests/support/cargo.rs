//! Cargo runs of fixture crates: one shared target dir and lint flags, the
//! outer build's settings kept out, builds in every edition.

use super::*;

/// Lint flags of every fixture build; identical for all so that the macro
/// crate is not rebuilt between fixtures.
pub(crate) const RUSTFLAGS: &str = "-D warnings";

/// Outcome of building a fixture.
pub struct Build {
    pub package: String,
    pub output: Output,
}

/// Whether a variable of the test process would leak into the nested build:
/// cargo's own settings and those of the outer build (target dir, flags,
/// profile, jobserver, colour, …).
pub(crate) fn is_outer_build_setting(key: &OsStr) -> bool {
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
            Kind::Staticlib => out.join(format!("lib{stem}.a")),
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

/// The shared library `tests/fixtures/<plugin>/` and the executable
/// `tests/fixtures/<loader>/` that opens it with the calls of
/// `tests/fixtures/shared/dl.rs`, both built.
pub fn plugin_and_loader(plugin: &str, loader: &str) -> (Crate, Crate) {
    let plugin = Fixture::from_sources(plugin).kind(Kind::Cdylib).built();
    let loader = Fixture::from_sources(loader).shared("dl.rs").built();
    (plugin, loader)
}

/// Runs `cargo check` on `fixture` with `target_os = "macos"` and
/// `target_vendor = "apple"` set for the target crates only: with an explicit `--target`, RUSTFLAGS do not reach
/// the macro crate and its build script. Its own target dir keeps these
/// flags apart from the shared one's.
pub fn check_as_macos(fixture: &Crate) -> Build {
    let target = tmp_path("apple-check-target");
    fixture.cargo(
        &["check", "--target", "host-tuple"],
        &[
            ("CARGO_TARGET_DIR", target.to_str().unwrap()),
            (
                "RUSTFLAGS",
                "-D warnings --cfg target_os=\"macos\" --cfg target_vendor=\"apple\" \
                 -A explicit_builtin_cfgs_in_flags",
            ),
        ],
    )
}
