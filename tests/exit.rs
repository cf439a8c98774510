//! `#[dtor]` functions run once at normal process exit: after `main` returns
//! or calls `std::process::exit`, never on abort; also from libraries the
//! executable links, and when a shared library is unloaded. Misuse is
//! refused at compile time, and the registration for Apple targets
//! type-checks.
mod support;

use std::ffi::OsStr;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Output};

use support::{assert_ran, locate, text, Crate, Diagnostic, Fixture, Kind, EDITIONS};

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

/// How `main` of `exit_hooks` ends, and whether exit functions then run.
const ENDINGS: [(&str, bool); 3] = [("return", true), ("exit", true), ("abort", false)];

fn report(what: &str, output: &Output) -> String {
    format!(
        "{what}: {}\n--- stdout\n{}--- stderr\n{}",
        output.status,
        text(&output.stdout),
        text(&output.stderr)
    )
}

/// Whether the process ended by `SIGABRT`.
#[cfg(unix)]
fn aborted(status: ExitStatus) -> bool {
    use std::os::unix::process::ExitStatusExt;
    const SIGABRT: i32 = 6;
    status.signal() == Some(SIGABRT)
}

#[cfg(not(unix))]
fn aborted(status: ExitStatus) -> bool {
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

#[test]
fn exit_functions_run_once_after_main_unless_aborted_in_every_edition() {
    let mut failures = Vec::new();
    for edition in EDITIONS {
        let fixture = Fixture::new(&format!("exit_hooks_{edition}"))
            .sources("exit_hooks")
            .edition(edition)
            .write();
        let build = fixture.build();
        if !build.success() {
            failures.push(format!("edition {edition}: {build}"));
            continue;
        }
        for (ending, hooks_run) in ENDINGS {
            let run = fixture.run([ending]);
            let expected: &[&str] = if hooks_run { &EXIT_HOOKS } else { &[] };
            let status_ok = if hooks_run {
                run.status.success()
            } else {
                aborted(run.status)
            };
            let stderr = text(&run.stderr);
            let ran = exit_hooks_run(&stderr, EXIT_HOOKS_MAIN);
            if !status_ok || !run.stdout.is_empty() || ran.as_deref() != Some(expected) {
                failures.push(report(&format!("edition {edition}, {ending}"), &run));
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// Ways for an executable to name a library it otherwise does not use; one
/// is needed, or rustc does not link the library at all.
const LIBRARY_NAMINGS: [(&str, &str); 2] = [
    ("exit_lib_user_extern_crate", "extern crate exit_lib;"),
    ("exit_lib_user_use", "use exit_lib as _;"),
];

#[test]
fn exit_function_of_a_linked_library_runs_after_main() {
    let library = Fixture::new("exit_lib")
        .sources("exit_lib")
        .kind(Kind::Lib)
        .write();
    for (package, naming) in LIBRARY_NAMINGS {
        let binary = Fixture::new(package)
            .file(
                "src/main.rs",
                &format!("{naming}\n\nfn main() {{\n    eprintln!(\"main: end\");\n}}\n"),
            )
            .dep(&library)
            .write();
        binary.build_ok();
        let run = binary.run(None::<&str>);
        assert_ran(package, &run);
        assert_eq!(
            text(&run.stderr),
            "main: end\nexit_lib: exit function ran\n",
            "{package}"
        );
    }
}

/// Second argument of `exit_loader`, the stderr expected from it, and how
/// many times the exit function writes its stdout line.
const UNLOADINGS: [(&str, &str, usize); 2] = [
    (
        "unload",
        "loader: loaded 1: 1\nexit_plugin: exit function ran\nloader: unloaded 1\n\
         loader: loaded 2: 1\nexit_plugin: exit function ran\nloader: unloaded 2\n\
         loader: end\n",
        2,
    ),
    (
        "keep",
        "loader: loaded 1: 1\nloader: loaded 2: 1\nloader: end\nexit_plugin: exit function ran\n",
        1,
    ),
];

#[cfg(all(target_os = "linux", target_env = "gnu"))]
#[test]
fn exit_function_of_a_shared_library_runs_when_unloaded_or_at_exit() {
    let plugin = Fixture::new("exit_plugin")
        .sources("exit_plugin")
        .kind(Kind::Cdylib)
        .write();
    plugin.build_ok();
    let loader = Fixture::new("exit_loader").sources("exit_loader").write();
    loader.build_ok();
    for (mode, stderr, runs) in UNLOADINGS {
        let run = loader.run([plugin.artifact().as_os_str(), OsStr::new(mode)]);
        assert_ran(mode, &run);
        assert_eq!(text(&run.stderr), stderr, "{}", report(mode, &run));
        assert_eq!(
            text(&run.stdout),
            "exit_plugin: stdout line\n".repeat(runs),
            "{mode}"
        );
    }
}

/// Runs a built executable with stdout going to `stdout`.
fn run_to_file(fixture: &Crate, stdout: &Path) -> Output {
    let file = File::create(stdout).unwrap();
    Command::new(fixture.artifact())
        .stdout(file)
        .output()
        .unwrap()
}

#[cfg(all(target_os = "linux", target_env = "gnu"))]
#[test]
fn exit_function_may_print_allocate_use_threads_and_plain_thread_locals() {
    let fixture = Fixture::new("exit_runtime").sources("exit_runtime").write();
    fixture.build_ok();
    // Thread-locals with a destructor are destroyed before exit functions run.
    let stderr = "main: end\nmain: resource dropped\nexit: stderr\nexit: allocated 2890\n\
                  exit: counter 7\nexit: resource available false\nexit: thread joined Ok(42)\n";
    let stdout = "main: stdout\nexit: stdout line\nexit: stdout tail";

    let piped = fixture.run(None::<&str>);
    assert_ran("stdout to a pipe", &piped);
    assert_eq!(text(&piped.stderr), stderr);
    assert_eq!(text(&piped.stdout), stdout);

    let path = Path::new(env!("CARGO_TARGET_TMPDIR")).join("exit_runtime_stdout.txt");
    let to_file = run_to_file(&fixture, &path);
    assert_ran("stdout to a file", &to_file);
    assert_eq!(text(&to_file.stderr), stderr);
    assert_eq!(fs::read_to_string(&path).unwrap(), stdout);
}

const VISIBILITY: &str = "#[dtor] methods must not have visibility modifiers";
const PARAMETERS: &str = "#[dtor] methods may not have parameters";
const RETURN_TYPE: &str = "#[dtor] methods must not have return types";

enum Refusal {
    /// The macro panics with this message.
    Panic(&'static str),
    /// The item parser reports this error at the first occurrence of the
    /// token in the case.
    Parse(&'static str, &'static str),
}

use Refusal::{Panic, Parse};

/// Items after the attribute, each with the one error it must produce.
const REFUSED: &[(&str, Refusal)] = &[
    (
        "#[dtor]\nstatic STATIC: u8 = 0;",
        Parse("expected `fn`", "static"),
    ),
    ("#[dtor]\nstruct Unit;", Parse("expected `fn`", "struct")),
    ("#[dtor]\nfn declared_only();", Parse("expected `{`", ";")),
    (
        "#[dtor]\nunsafe fn unsafe_declared_only();",
        Parse("expected `{`", ";"),
    ),
    ("#[dtor]\npub fn visible() {}", Panic(VISIBILITY)),
    (
        "#[dtor(ignored)]\npub(crate) fn crate_visible() {}",
        Panic(VISIBILITY),
    ),
    (
        "#[dtor]\npub fn all_three(x: u8) -> u8 {\n    x\n}",
        Panic(VISIBILITY),
    ),
    (
        "#[dtor]\nfn takes(x: u8) {\n    let _ = x;\n}",
        Panic(PARAMETERS),
    ),
    (
        "#[dtor]\nfn takes_and_returns(x: u8) -> u8 {\n    x\n}",
        Panic(PARAMETERS),
    ),
    (
        "#[dtor]\nfn returns() -> u8 {\n    0\n}",
        Panic(RETURN_TYPE),
    ),
    (
        "#[dtor]\nunsafe fn returns_unit() -> () {}",
        Panic(RETURN_TYPE),
    ),
];

fn refused_as_expected(refusal: &Refusal, d: &Diagnostic, item: &str, first_line: usize) -> bool {
    let at = |token| {
        let (line, column) = locate(item, token);
        Some(("src/lib.rs".to_owned(), first_line + line - 1, column))
    };
    d.level == "error"
        && !d.text.contains("#[vorn]")
        && !d.text.contains("items must be functions or static globals")
        && match refusal {
            Panic(message) => {
                d.message == "custom attribute panicked"
                    && d.text.contains(&format!("= help: message: {message}\n"))
                    && d.location == at("#[dtor")
            }
            Parse(message, token) => d.message == *message && d.location == at(token),
        }
}

#[test]
fn misuse_is_refused_with_the_dtor_message_or_the_item_parser_error() {
    let mut source = String::from("use vorn::dtor;\n");
    let mut firsts = Vec::new();
    for (item, _) in REFUSED {
        source.push('\n');
        firsts.push(source.lines().count() + 1);
        source.push_str(item);
        source.push('\n');
    }
    let fixture = Fixture::new("exit_refused")
        .kind(Kind::Lib)
        .file("src/lib.rs", &source)
        .write();
    let build = fixture.build();
    assert!(!build.success(), "{build}");

    let mut diagnostics = build.diagnostics();
    let mut failures = Vec::new();
    for ((item, refusal), first) in REFUSED.iter().zip(firsts) {
        let last = first + item.lines().count() - 1;
        let (mine, rest): (Vec<_>, Vec<_>) = diagnostics
            .into_iter()
            .partition(|d| (first..=last).contains(&d.location.as_ref().unwrap().1));
        diagnostics = rest;
        if !matches!(&mine[..], [d] if refused_as_expected(refusal, d, item, first)) {
            let got: String = mine.iter().map(|d| d.text.as_str()).collect();
            failures.push(format!("case at line {first}:\n{item}\ngot:\n{got}"));
        }
    }
    failures.extend(
        diagnostics
            .into_iter()
            .map(|d| format!("stray:\n{}", d.text)),
    );
    assert!(
        failures.is_empty(),
        "{}\n--- src/lib.rs\n{source}",
        failures.join("\n")
    );
}

#[test]
fn exit_function_inside_a_function_body_fails_to_import_it() {
    let source = "use vorn::dtor;\n\npub fn outer() {\n    #[dtor]\n    fn nested() {}\n}\n";
    let fixture = Fixture::new("exit_nested")
        .kind(Kind::Lib)
        .file("src/lib.rs", source)
        .write();
    let build = fixture.build();
    let found: Vec<_> = build
        .diagnostics()
        .into_iter()
        .map(|d| (d.level, d.message, d.location.unwrap()))
        .collect();
    let (line, column) = locate(source, "#[dtor]");
    assert_eq!(
        found,
        [(
            "error[E0432]".to_owned(),
            "unresolved import `super`".to_owned(),
            ("src/lib.rs".to_owned(), line, column)
        )],
        "{build}"
    );
    assert!(
        build.stderr().contains("no `nested` in the root"),
        "{build}"
    );
}

/// Target dir of the Apple check: its flags differ from the shared one's.
fn apple_target_dir() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("apple-check-target")
}

/// Runs `cargo check` on `fixture` with `target_os = "macos"` set for the
/// target crates only: with an explicit `--target`, RUSTFLAGS do not reach
/// the macro crate and its build script.
fn check_as_macos(fixture: &Crate) -> Output {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let mut command = Command::new(cargo);
    command
        .args([
            "check",
            "--offline",
            "--target",
            "host-tuple",
            "--manifest-path",
        ])
        .arg(fixture.dir().join("Cargo.toml"))
        .current_dir(fixture.dir());
    for (key, _) in std::env::vars_os() {
        let name = key.to_string_lossy();
        let outer = (name.starts_with("CARGO") && name != "CARGO_HOME")
            || name.starts_with("__CARGO")
            || matches!(
                name.as_ref(),
                "RUSTFLAGS"
                    | "RUSTDOCFLAGS"
                    | "MAKEFLAGS"
                    | "MFLAGS"
                    | "OUT_DIR"
                    | "TARGET"
                    | "HOST"
            );
        if outer {
            command.env_remove(key);
        }
    }
    command
        .env("CARGO_TARGET_DIR", apple_target_dir())
        .env(
            "RUSTFLAGS",
            "-D warnings --cfg target_os=\"macos\" -A explicit_builtin_cfgs_in_flags",
        )
        .env("CARGO_TERM_COLOR", "never")
        .output()
        .unwrap()
}

#[test]
fn apple_registration_type_checks_in_every_edition() {
    let mut failures = Vec::new();
    for edition in EDITIONS {
        let fixture = Fixture::new(&format!("exit_apple_{edition}"))
            .sources("exit_apple")
            .kind(Kind::Lib)
            .edition(edition)
            .write();
        let check = check_as_macos(&fixture);
        if !check.status.success() {
            failures.push(report(&format!("edition {edition}"), &check));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
