//! `#[dtor]` functions run once at normal process exit: after `main` returns
//! or calls `std::process::exit`, never on abort; also from libraries the
//! executable links, and when a shared library is unloaded. The
//! registration for Apple targets type-checks. (Misuse is refused at
//! compile time: tests/misuse.rs.)
mod support;

use std::ffi::OsStr;
use std::fs::{self, File};
use std::path::Path;
use std::process::{Command, Output};

use support::{
    aborted, assert_prints, assert_ran, check_as_macos, check_in_every_edition,
    exit_hooks_failures, plugin_and_loader, report, text, tmp_path, Crate, Fixture, Kind,
};

/// How `main` of `exit_hooks` ends, and whether exit functions then run.
const ENDINGS: [(&str, bool); 3] = [("return", true), ("exit", true), ("abort", false)];

#[test]
fn exit_functions_run_once_after_main_unless_aborted_in_every_edition() {
    check_in_every_edition("exit_hooks", |fixture| {
        exit_hooks_failures(&ENDINGS, aborted, |ending| fixture.run([ending]))
    });
}

/// Ways for an executable to name a library it otherwise does not use; one
/// is needed, or rustc does not link the library at all.
const LIBRARY_NAMINGS: [(&str, &str); 2] = [
    ("exit_lib_user_extern_crate", "extern crate exit_lib;"),
    ("exit_lib_user_use", "use exit_lib as _;"),
];

#[test]
fn exit_function_of_a_linked_library_runs_after_main() {
    let library = Fixture::from_sources("exit_lib").kind(Kind::Lib).write();
    for (package, naming) in LIBRARY_NAMINGS {
        let binary = Fixture::new(package)
            .file(
                "src/main.rs",
                &format!("{naming}\n\nfn main() {{\n    eprintln!(\"main: end\");\n}}\n"),
            )
            .dep(&library)
            .built();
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
    let (plugin, loader) = plugin_and_loader("exit_plugin", "exit_loader");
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
    let fixture = Fixture::from_sources("exit_runtime").built();
    // Thread-locals with a destructor are destroyed before exit functions run.
    let stderr = "main: end\nmain: resource dropped\nexit: stderr\nexit: allocated 2890\n\
                  exit: counter 7\nexit: resource available false\nexit: thread joined Ok(42)\n";
    let stdout = "main: stdout\nexit: stdout line\nexit: stdout tail";

    let piped = fixture.run(None::<&str>);
    assert_ran("stdout to a pipe", &piped);
    assert_eq!(text(&piped.stderr), stderr);
    assert_eq!(text(&piped.stdout), stdout);

    let path = tmp_path("exit_runtime_stdout.txt");
    let to_file = run_to_file(&fixture, &path);
    assert_ran("stdout to a file", &to_file);
    assert_eq!(text(&to_file.stderr), stderr);
    assert_eq!(fs::read_to_string(&path).unwrap(), stdout);
}

/// The crates `exit_apple` is checked as: package name, and what goes
/// before its source. Without `std` the registration must name only `core`.
const APPLE_CRATES: [(&str, &str); 2] = [("exit_apple", ""), ("exit_apple_no_std", "#![no_std]\n")];

#[test]
fn apple_registration_type_checks_with_and_without_std_in_every_edition() {
    let source = fs::read_to_string(
        Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures/exit_apple/src/lib.rs"),
    )
    .unwrap();
    let failures: Vec<String> = APPLE_CRATES
        .into_iter()
        .flat_map(|(package, before)| {
            Fixture::new(package)
                .kind(Kind::Lib)
                .file("src/lib.rs", &format!("{before}{source}"))
                .failures_in_every_edition(|fixture| {
                    let check = check_as_macos(fixture);
                    (!check.success()).then(|| format!("{package}: {check}"))
                })
        })
        .collect();
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn no_std_library_uses_all_three_forms_in_every_edition() {
    let library = Fixture::from_sources("no_std_lib").kind(Kind::Lib);
    let failures = library.failures_in_every_edition(|fixture| {
        let mut failures = Vec::new();
        for build in [fixture.build(), check_as_macos(fixture)] {
            if !build.success() {
                failures.push(build.to_string());
            }
        }
        failures
    });
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
    let user = Fixture::from_sources("no_std_user")
        .dep(&library.write())
        .built();
    let run = user.run(None::<&str>);
    assert_prints(
        "no_std_user",
        &run,
        "started: 1, squares: [0, 1, 4, 9], sum: 14\n",
    );
}
