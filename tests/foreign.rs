//! The emitted code on other platforms and compilers. Fixture crates are built
//! with the real macro by Debian's current Rust for aarch64, i686 and armv7
//! Linux and run under qemu-user, and by Debian's Rust 1.63, the oldest
//! supported compiler, for x86_64 Windows (run under wine) and for the host
//! in editions 2015 to 2021; Rust 1.63 must also refuse wasm with the guard's
//! message. Each toolchain builds its own copy of the macro, in a target dir
//! of its own. `bash scripts/setup.sh` installs the toolchains; where one is
//! missing, what needs it is skipped: the test prints `skipped: TEST: WHY`
//! and passes (`scripts/test.sh` lists those lines at its end), except under
//! CI, where it fails.
mod support;

use std::ffi::OsString;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Output, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};

use support::{
    aborted, all_there_for, exit_hooks_failures, on_path, report, rust_1_63_library_path,
    rust_1_63_root, shadowed_names_failure, text, tmp_path, wine_boot, wine_environment,
    wine_ready, Crate, Fixture, Kind, MINGW_CC,
};

/// A Rust compiler with its cargo.
struct Toolchain {
    name: &'static str,
    /// The directory holding `bin/rustc`, `bin/cargo` and `lib/rustlib`.
    root: PathBuf,
    /// Where its own shared libraries are, for a toolchain unpacked rather
    /// than installed.
    library_path: Option<PathBuf>,
}

impl Toolchain {
    /// Debian's current Rust (`rustc-web`, `cargo-web`).
    fn current() -> Toolchain {
        Toolchain {
            name: "current",
            root: PathBuf::from("/usr"),
            library_path: None,
        }
    }

    /// Debian's Rust 1.63 and cargo 0.66, unpacked by `scripts/setup.sh`.
    fn oldest() -> Toolchain {
        Toolchain {
            name: "1.63",
            root: rust_1_63_root(),
            library_path: Some(rust_1_63_library_path()),
        }
    }

    fn rustc(&self) -> PathBuf {
        self.root.join("bin/rustc")
    }

    fn cargo(&self) -> PathBuf {
        self.root.join("bin/cargo")
    }

    /// One for all its builds, so that it builds the macro once.
    fn target_dir(&self) -> PathBuf {
        tmp_path(&format!("foreign-{}", self.name))
    }
}

/// Where fixture programs are built for and run.
struct Platform {
    name: &'static str,
    /// Always given, also for the host, so that the macro and its build
    /// script are built without the fixtures' lint flags and shared by all
    /// builds of a toolchain.
    triple: &'static str,
    /// C compiler of the target, also its linker; empty for a target that
    /// is only checked, never linked.
    cc: &'static str,
    /// The command that runs the target's programs here.
    runner: &'static [&'static str],
}

const AARCH64: Platform = Platform {
    name: "aarch64",
    triple: "aarch64-unknown-linux-gnu",
    cc: "aarch64-linux-gnu-gcc",
    runner: &["qemu-aarch64-static", "-L", "/usr/aarch64-linux-gnu"],
};

const I686: Platform = Platform {
    name: "i686",
    triple: "i686-unknown-linux-gnu",
    cc: "i686-linux-gnu-gcc",
    runner: &["qemu-i386-static", "-L", "/usr/i686-linux-gnu"],
};

const ARMV7: Platform = Platform {
    name: "armv7",
    triple: "armv7-unknown-linux-gnueabihf",
    cc: "arm-linux-gnueabihf-gcc",
    runner: &["qemu-arm-static", "-L", "/usr/arm-linux-gnueabihf"],
};

const WINDOWS: Platform = Platform {
    name: "windows",
    triple: "x86_64-pc-windows-gnu",
    cc: MINGW_CC,
    runner: &["wine"],
};

/// wasm32-wasi as Rust 1.63 names it. Compilers before 1.85 refuse a wasm
/// initialiser or run only part of them, so vorn refuses the target there.
const WASI: Platform = Platform {
    name: "wasi",
    triple: "wasm32-wasi",
    cc: "",
    runner: &[],
};

const X86_64: Platform = Platform {
    name: "x86_64",
    triple: "x86_64-unknown-linux-gnu",
    cc: "cc",
    runner: &[],
};

/// How `main` of `exit_hooks` ends, and whether exit functions then run.
/// On Linux (glibc) they run after a return and after
/// `std::process::exit`; a Windows executable's `std::process::exit` ends
/// the process through `ExitProcess`, which skips the C runtime's exit
/// functions.
const LINUX_ENDINGS: [(&str, bool); 3] = [("return", true), ("exit", true), ("abort", false)];
const WINDOWS_ENDINGS: [(&str, bool); 3] = [("return", true), ("exit", false), ("abort", false)];

/// What `foreign_host` prints for `foreign_plugin`: the start-up function ran
/// once in each load and the static holds its value; the exit function ran
/// inside each unload.
const HOST_OUTPUT: &str = "\
host: loaded 1: start-up count 1, static sum 30
host: unloading 1
host: exit function ran, start-up count 1
host: unloaded 1
host: loaded 2: start-up count 1, static sum 30
host: unloading 2
host: exit function ran, start-up count 1
host: unloaded 2
host: end
";

impl Platform {
    fn is_windows(&self) -> bool {
        self.name == "windows"
    }

    /// Path of the program or shared library `fixture` built into
    /// `target_dir`.
    fn artifact(&self, fixture: &Crate, target_dir: &Path) -> PathBuf {
        let dir = target_dir.join(self.triple).join("debug");
        let stem = fixture.package().replace('-', "_");
        let windows = self.is_windows();
        dir.join(match (fixture.kind(), windows) {
            (Kind::Bin, false) => fixture.package().to_owned(),
            (Kind::Bin, true) => format!("{}.exe", fixture.package()),
            (Kind::Cdylib, false) => format!("lib{stem}.so"),
            (Kind::Cdylib, true) => format!("{stem}.dll"),
            (Kind::Lib, _) => format!("lib{stem}.rlib"),
            (Kind::Staticlib, false) => format!("lib{stem}.a"),
            (Kind::Staticlib, true) => format!("{stem}.lib"),
        })
    }

    /// Runs `program` of this platform with `args`. Its output goes to
    /// files rather than pipes: wine's own processes, which outlive the
    /// program, would hold pipes open. Lines that qemu adds to stderr when
    /// the program dies of a signal are left out, and the line ends of
    /// Windows text streams become plain.
    fn run(&self, program: &Path, args: &[&str]) -> Output {
        static RUNS: AtomicUsize = AtomicUsize::new(0);
        let mut command = match self.runner.split_first() {
            Some((runner, runner_args)) => {
                let mut command = Command::new(runner);
                command.args(runner_args).arg(program);
                command
            }
            None => Command::new(program),
        };
        command.args(args);
        if self.is_windows() {
            wine_environment(&mut command);
        }
        let run = RUNS.fetch_add(1, Ordering::SeqCst);
        let files =
            ["stdout", "stderr"].map(|stream| tmp_path(&format!("foreign-run-{run}.{stream}")));
        let stdout = File::create(&files[0]).unwrap();
        let stderr = File::create(&files[1]).unwrap();
        let status = command
            .stdin(Stdio::null())
            .stdout(stdout)
            .stderr(stderr)
            .status()
            .unwrap_or_else(|e| panic!("running {}: {e}", program.display()));
        let [stdout, stderr] = files.map(|path| {
            let text = fs::read_to_string(&path).unwrap();
            fs::remove_file(&path).unwrap();
            text
        });
        let stderr: String = stderr
            .lines()
            .filter(|line| !line.starts_with("qemu: uncaught target signal"))
            .map(|line| format!("{line}\n"))
            .collect();
        let stdout = if self.is_windows() {
            stdout.replace("\r\n", "\n")
        } else {
            stdout
        };
        Output {
            status,
            stdout: stdout.into_bytes(),
            stderr: stderr.into_bytes(),
        }
    }

    /// Whether a program of this platform ended by `abort`.
    fn aborted(&self) -> fn(ExitStatus) -> bool {
        if self.is_windows() {
            |status| !status.success()
        } else {
            aborted
        }
    }

    /// What is missing on this machine to build for and run on this
    /// platform with `toolchain`.
    fn missing(&self, toolchain: &Toolchain) -> Vec<String> {
        let mut missing = Vec::new();
        let std = toolchain
            .root
            .join("lib/rustlib")
            .join(self.triple)
            .join("lib");
        for path in [toolchain.rustc(), toolchain.cargo(), std] {
            if !path.exists() {
                missing.push(path.display().to_string());
            }
        }
        for program in self.runner.first().into_iter().chain([&self.cc]) {
            if !program.is_empty() && !on_path(program) {
                missing.push(program.to_string());
            }
        }
        missing
    }
}

/// Whether every tool of `platforms` is here; if one is missing, what needs
/// them is skipped (`support::skip`: a failure under CI) and the caller
/// returns or goes on without it.
fn ready(toolchain: &Toolchain, platforms: &[&Platform]) -> bool {
    let missing: Vec<String> = platforms
        .iter()
        .flat_map(|p| p.missing(toolchain))
        .collect();
    let names: Vec<&str> = platforms.iter().map(|p| p.name).collect();
    let rust = match toolchain.name {
        "current" => "Debian's current Rust".to_owned(),
        version => format!("Rust {version}"),
    };
    let what = format!("{rust} for {}", names.join(", "));
    all_there_for(&what, &missing)
}

/// Builds `fixture` with `toolchain` for every platform of `platforms` in one
/// cargo run; panics with the compiler output on failure.
fn build(fixture: &Crate, toolchain: &Toolchain, platforms: &[&Platform]) {
    let mut args = vec!["build"];
    let mut env = toolchain_env(toolchain);
    for platform in platforms {
        args.extend(["--target", platform.triple]);
        // The host's linker setting would also reach the macro, and change
        // it between builds for the host and for other targets.
        if platform.triple != X86_64.triple {
            let variable = format!(
                "CARGO_TARGET_{}_LINKER",
                platform.triple.to_uppercase().replace('-', "_")
            );
            env.push((variable, platform.cc.into()));
        }
    }
    let build = fixture.cargo_of(
        toolchain.cargo().as_os_str(),
        &args,
        env.iter().map(|(k, v)| (k.as_str(), v.as_os_str())),
    );
    assert!(build.success(), "{build}");
}

/// The variables that make cargo build with `toolchain` into its own
/// target dir.
fn toolchain_env(toolchain: &Toolchain) -> Vec<(String, OsString)> {
    let mut env: Vec<(String, OsString)> = vec![
        ("CARGO_TARGET_DIR".into(), toolchain.target_dir().into()),
        ("RUSTC".into(), toolchain.rustc().into()),
        // Neither is needed for a run, and both cost build time.
        ("CARGO_PROFILE_DEV_DEBUG".into(), "0".into()),
        ("CARGO_INCREMENTAL".into(), "0".into()),
    ];
    if let Some(path) = &toolchain.library_path {
        env.push(("LD_LIBRARY_PATH".into(), path.into()));
    }
    env
}

/// The fixtures `startup` (start-up functions of every form),
/// `static_values` (load-time statics of many types) and `exit_hooks` (exit
/// functions of every form), written in `edition` and built by `toolchain`
/// for all `platforms` at once.
fn build_programs(
    toolchain: &Toolchain,
    platforms: &[&Platform],
    edition: &'static str,
) -> Vec<(&'static str, Crate)> {
    let tag = format!(
        "{}_{}_{edition}",
        platforms[0].name,
        toolchain.name.replace('.', "_")
    );
    ["startup", "static_values", "exit_hooks"]
        .into_iter()
        .map(|dir| {
            let fixture = Fixture::from_sources(dir)
                .named(&format!("{dir}_{tag}"))
                .edition(edition)
                .write();
            build(&fixture, toolchain, platforms);
            (dir, fixture)
        })
        .collect()
}

/// Failures of the programs of `build_programs` run on each platform:
/// `startup` and `static_values` check themselves and print `<name>: ok`;
/// `exit_hooks` ends each way of `endings`.
fn program_failures(
    programs: &[(&'static str, Crate)],
    toolchain: &Toolchain,
    platforms: &[&Platform],
    endings: &[(&str, bool)],
) -> Vec<String> {
    let target_dir = toolchain.target_dir();
    let mut failures = Vec::new();
    for (dir, fixture) in programs {
        for platform in platforms {
            let program = platform.artifact(fixture, &target_dir);
            let what = format!(
                "{} on {} by Rust {}",
                fixture.package(),
                platform.name,
                toolchain.name
            );
            let run = |args: &[&str]| platform.run(&program, args);
            let found: Vec<String> = if *dir == "exit_hooks" {
                exit_hooks_failures(endings, platform.aborted(), |ending| run(&[ending]))
            } else {
                let output = run(&[]);
                let expected = format!("{dir}: ok\n");
                (!output.status.success() || text(&output.stdout) != expected)
                    .then(|| report("run", &output))
                    .into_iter()
                    .collect()
            };
            failures.extend(found.into_iter().map(|f| format!("{what}: {f}")));
        }
    }
    failures
}

/// `foreign_plugin` built by `toolchain` for `platform`, and the C host
/// `foreign_host` compiled for it: the library's path and the host's.
fn build_shared_library(toolchain: &Toolchain, platform: &Platform) -> (PathBuf, PathBuf) {
    let plugin = Fixture::from_sources("foreign_plugin")
        .named(&format!("foreign_plugin_{}", platform.name))
        .kind(Kind::Cdylib)
        .write();
    build(&plugin, toolchain, &[platform]);
    let library = platform.artifact(&plugin, &toolchain.target_dir());

    let source = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures/foreign_host/host.c");
    let suffix = if platform.is_windows() { ".exe" } else { "" };
    let host = tmp_path(&format!("foreign_host_{}{suffix}", platform.name));
    let compiled = Command::new(platform.cc)
        .args(["-std=c99", "-Wall", "-Werror", "-o"])
        .arg(&host)
        .arg(&source)
        .output()
        .unwrap_or_else(|e| panic!("running {}: {e}", platform.cc));
    assert!(
        compiled.status.success(),
        "{}",
        report(platform.cc, &compiled)
    );
    (library, host)
}

/// The failure, if any, of the host loading and unloading the library
/// twice on `platform`.
fn shared_library_failure(
    platform: &Platform,
    (library, host): &(PathBuf, PathBuf),
) -> Option<String> {
    let run = platform.run(host, &[library.to_str().unwrap()]);
    (!run.status.success() || text(&run.stdout) != HOST_OUTPUT || !run.stderr.is_empty())
        .then(|| report(&format!("foreign_host on {}", platform.name), &run))
}

#[track_caller]
fn assert_no_failures(failures: &[String]) {
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn linux_targets_run_load_time_and_exit_code_and_a_shared_library() {
    let toolchain = Toolchain::current();
    let platforms = [&AARCH64, &I686, &ARMV7];
    if !ready(&toolchain, &platforms) {
        return;
    }
    let programs = build_programs(&toolchain, &platforms, "2021");
    let shared = build_shared_library(&toolchain, &AARCH64);
    let mut failures = program_failures(&programs, &toolchain, &platforms, &LINUX_ENDINGS);
    failures.extend(shared_library_failure(&AARCH64, &shared));
    assert_no_failures(&failures);
}

#[test]
fn windows_runs_load_time_and_exit_code_and_a_dll_built_by_rust_1_63() {
    let toolchain = Toolchain::oldest();
    if !ready(&toolchain, &[&WINDOWS]) {
        return;
    }
    let boot = wine_boot();
    let programs = build_programs(&toolchain, &[&WINDOWS], "2021");
    let shared = build_shared_library(&toolchain, &WINDOWS);
    wine_ready(boot);
    let mut failures = program_failures(&programs, &toolchain, &[&WINDOWS], &WINDOWS_ENDINGS);
    failures.extend(shared_library_failure(&WINDOWS, &shared));
    assert_no_failures(&failures);
}

#[test]
fn rust_1_63_builds_and_runs_the_fixtures_in_editions_2015_to_2021() {
    let toolchain = Toolchain::oldest();
    if !ready(&toolchain, &[&X86_64]) {
        return;
    }
    let failures: Vec<String> = ["2015", "2018", "2021"]
        .into_iter()
        .flat_map(|edition| {
            let programs = build_programs(&toolchain, &[&X86_64], edition);
            program_failures(&programs, &toolchain, &[&X86_64], &LINUX_ENDINGS)
        })
        .collect();
    assert_no_failures(&failures);
}

/// The hygiene table `shadowed_names` by Rust 1.63, whose output has the
/// guard against unwinding with the names it binds, in every edition it
/// knows.
#[test]
fn rust_1_63_builds_the_hygiene_table_to_the_same_program() {
    let toolchain = Toolchain::oldest();
    if !ready(&toolchain, &[&X86_64]) {
        return;
    }
    let mut failures = Vec::new();
    for edition in ["2015", "2018", "2021"] {
        let fixture = Fixture::from_sources("shadowed_names")
            .named(&format!("shadowed_names_1_63_{edition}"))
            .edition(edition)
            .write();
        build(&fixture, &toolchain, &[&X86_64]);
        let program = X86_64.artifact(&fixture, &toolchain.target_dir());
        let run = X86_64.run(&program, &[]);
        failures.extend(shadowed_names_failure(&format!("edition {edition}"), &run));
    }
    assert_no_failures(&failures);
}

/// Each way of `panicking`: its argument, the message it must leave on
/// stderr, and what `main` prints (nothing where it must not run).
const PANICS: [(&str, &str, &str); 3] = [
    ("start", "the start-up function panicked", ""),
    ("static", "the initialiser panicked", ""),
    ("exit", "the exit function panicked", "main ran 1\n"),
];

/// A panic in a start-up function, a static's initialiser or an exit
/// function ends the process with its message, by Rust 1.63 (where the
/// expansion's own guard aborts it) and by the current compiler (which
/// aborts a panic out of an `extern "C"` function itself).
#[test]
fn panics_at_load_time_and_exit_end_the_process_with_their_message() {
    let mut failures = Vec::new();
    for toolchain in [Toolchain::oldest(), Toolchain::current()] {
        if !ready(&toolchain, &[&X86_64]) {
            continue;
        }
        let fixture = Fixture::from_sources("panicking")
            .named(&format!("panicking_{}", toolchain.name.replace('.', "_")))
            .write();
        build(&fixture, &toolchain, &[&X86_64]);
        let program = X86_64.artifact(&fixture, &toolchain.target_dir());
        for (argument, message, stdout) in PANICS {
            let run = X86_64.run(&program, &[argument]);
            if run.status.success()
                || !text(&run.stderr).contains(message)
                || text(&run.stdout) != stdout
            {
                failures.push(report(
                    &format!("{argument} by Rust {}", toolchain.name),
                    &run,
                ));
            }
        }
    }
    assert_no_failures(&failures);
}

#[test]
fn rust_1_63_refuses_wasm_with_the_guards_message_alone() {
    let toolchain = Toolchain::oldest();
    if !ready(&toolchain, &[&WASI]) {
        return;
    }
    let fixture = Fixture::from_sources("unsupported_target").write();
    let env = toolchain_env(&toolchain);
    let check = fixture.cargo_of(
        toolchain.cargo().as_os_str(),
        &["check", "--target", WASI.triple],
        env.iter().map(|(k, v)| (k.as_str(), v.as_os_str())),
    );
    // One error at each attribute, with its name in the guard's message;
    // under `-D warnings`, so a warning would count as well.
    let source = fs::read_to_string(fixture.dir().join("src/main.rs")).unwrap();
    let expected: Vec<_> = source
        .lines()
        .enumerate()
        .filter_map(|(index, line)| {
            let attribute = line.strip_prefix("#[")?.strip_suffix(']')?;
            let place = ("src/main.rs".to_owned(), index + 1, 1);
            let error = format!("error: #[{attribute}] is not supported on the current target");
            Some((error, Some(place)))
        })
        .collect();
    let found: Vec<_> = check
        .diagnostics()
        .into_iter()
        .map(|d| (format!("{}: {}", d.level, d.message), d.location))
        .collect();
    assert_eq!(expected.len(), 3, "the fixture's items");
    assert!(!check.success() && found == expected, "{check}");
}
