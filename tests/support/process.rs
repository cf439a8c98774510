//! What processes print and how they end: texts, reports, the exit
//! functions that `exit_hooks` names.

use super::*;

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

/// Whether `texts` occur in `output` in their order.
pub fn in_order(output: &str, texts: &[String]) -> bool {
    let mut rest = output;
    texts.iter().all(|text| match rest.find(text.as_str()) {
        Some(at) => {
            rest = &rest[at + text.len()..];
            true
        }
        None => false,
    })
}

/// A C program of the host, `tmp_path(name)`, compiled by `cc` from
/// `tests/fixtures/<source>` with `args` after the source; panics with the
/// compiler's output when that fails.
#[track_caller]
pub fn compile_c(source: &str, name: &str, args: &[&OsStr]) -> PathBuf {
    let program = tmp_path(name);
    let compiled = Command::new("cc")
        .arg("-o")
        .arg(&program)
        .arg(repo_root().join("tests/fixtures").join(source))
        .args(args)
        .output()
        .expect("running cc");
    assert_ran("cc", &compiled);
    program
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

/// The failure of a run of `fixture` without arguments, unless it succeeds
/// and prints exactly `stdout`.
pub fn run_failure(fixture: &Crate, stdout: &str) -> Option<String> {
    let run = fixture.run(None::<&str>);
    (!run.status.success() || text(&run.stdout) != stdout).then(|| report(&fixture.package, &run))
}

/// What `exit_hooks` writes to stderr before `main` ends: the exit functions
/// it calls by name, then its last line.
const EXIT_HOOKS_MAIN: &str =
    "main: plain\nmain: guarded\nmain: decorated\nmain: match\nmain: end\n";

/// Every exit function of `exit_hooks`, sorted.
const EXIT_HOOKS: [&str; 16] = [
    "__dtor_export",
    "by_path",
    "c_abi",
    "decorated",
    "deprecated",
    "do_atexit",
    "guarded",
    "left::other",
    "left::same",
    "match",
    "must_use",
    "nested",
    "plain",
    "right::same",
    "right::visible",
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

/// The failure of a run of `shadowed_names`, unless it prints `main`'s
/// line and then one line for every exit function, in any order.
pub fn shadowed_names_failure(what: &str, run: &Output) -> Option<String> {
    let stdout = text(&run.stdout);
    let mut exits: Vec<&str> = stdout.lines().skip(1).collect();
    exits.sort_unstable();
    let fine = run.status.success()
        && stdout.lines().next() == Some("shadowed_names: root shadowed names 5")
        && exits == ["exit: root", "exit: shadowed", "exit: std", "exit: u8"];
    (!fine).then(|| report(what, run))
}
