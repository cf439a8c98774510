//! `#[vorn]` on a `static`: the value is computed once at load time and read
//! through the name's `Deref`, in every edition, across modules and crates
//! and from a shared library, whatever the order in which statics read each
//! other; misuse is refused at compile time, and a static read during its
//! own initialisation ends the process with a panic that names it.
mod support;

use std::process::Command;

use support::{
    assert_prints, check_in_every_edition, compile_c, plugin_and_loader, report, run_failure, text,
    CompileFail, Error, ErrorAt, ErrorShowing, Expected, Fixture, Kind, Refused, EDITIONS,
};

#[test]
fn statics_of_every_kind_read_back_in_every_edition() {
    check_in_every_edition("static_values", |fixture| {
        run_failure(fixture, "static_values: ok\n")
    });
}

#[test]
fn pub_statics_are_read_from_another_crate() {
    let mut user = Fixture::from_sources("static_lib_user");
    for (_, library) in Fixture::from_sources("static_lib")
        .kind(Kind::Lib)
        .in_every_edition()
    {
        user = user.dep(&library);
    }
    let user = user.built();
    let run = user.run(None::<&str>);
    let mut expected: String = EDITIONS
        .iter()
        .map(|e| format!("static_lib_{e}: hello from static_lib_{e} len=26 sum=17\n"))
        .collect();
    expected.push_str("user: greeting len=26\n");
    assert_prints("static_lib_user", &run, &expected);
}

#[test]
fn static_of_a_shared_library_is_computed_when_loaded() {
    let (plugin, loader) = plugin_and_loader("static_plugin", "static_plugin_loader");
    let run = loader.run([plugin.artifact()]);
    assert_prints(
        "static_plugin_loader",
        &run,
        "loader: before dlopen\nplugin: initialiser ran\nloader: sum 55\nloader: sum again 55\n",
    );
}

#[test]
fn statics_read_each_other_in_any_order_in_every_edition() {
    check_in_every_edition("static_order", |fixture| {
        run_failure(
            fixture,
            "main: [2, 4, 6] [1, 2, 3] 15 3, startup saw 15, \
             4 evaluations before main, 4 after\nexit: total 15\n",
        )
    });
}

/// What `static_threads` prints: every reader saw the value, and the
/// initialiser ran once.
const THREADS_REPORT: &str = "sums [6, 6, 6, 6], runs 1, 1\n";

/// The program `static_threads` with its library, to be written or built.
fn static_threads() -> Fixture {
    let library = Fixture::from_sources("static_threads_lib")
        .kind(Kind::Lib)
        .write();
    Fixture::from_sources("static_threads").dep(&library)
}

#[test]
fn threads_at_load_time_read_statics_being_made() {
    let fixture = static_threads().built();
    // Each run races anew.
    for _ in 0..8 {
        let run = fixture.run(None::<&str>);
        assert_prints("static_threads", &run, THREADS_REPORT);
    }
}

/// A shared library whose start-up function has its host's thread make a
/// static whose initialiser needs the dynamic loader's lock: the static's
/// own load-time call, made under that lock, must not wait for the thread,
/// and both reads then get the value, made once.
#[cfg(target_os = "linux")]
#[test]
fn library_loads_while_its_hosts_thread_makes_a_static() {
    let library = Fixture::from_sources("static_threads_lib")
        .kind(Kind::Lib)
        .write();
    let plugin = Fixture::from_sources("thread_plugin")
        .kind(Kind::Cdylib)
        .dep(&library)
        .built();
    let host = compile_c(
        "thread_plugin_host/host.c",
        "thread_plugin_host",
        &["-rdynamic", "-pthread", "-ldl"].map(std::ffi::OsStr::new),
    );
    let mut child = Command::new(&host)
        .arg(plugin.artifact())
        .stdout(std::process::Stdio::piped())
        .stderr(std::process::Stdio::piped())
        .spawn()
        .expect("running the host");
    let start = std::time::Instant::now();
    while child.try_wait().unwrap().is_none() {
        if start.elapsed() > std::time::Duration::from_secs(60) {
            child.kill().unwrap();
            panic!("loading the library hangs");
        }
        std::thread::sleep(std::time::Duration::from_millis(20));
    }
    let run = child.wait_with_output().unwrap();
    assert_prints(
        "thread_plugin_host",
        &run,
        "host thread: read 701\nhost: read 701\n",
    );
}

/// An initialiser that panics on a reader's thread ends the process with
/// its message, as at load time: no reader is left waiting for the value.
#[test]
fn initialiser_panicking_on_a_readers_thread_ends_the_process() {
    let fixture = static_threads().built();
    let run = fixture.run(["panic"]);
    let what = report("static_threads panic", &run);
    assert!(!run.status.success(), "{what}");
    assert!(
        text(&run.stderr).contains("PANICKING's initialiser failed"),
        "{what}"
    );
    assert_eq!(text(&run.stdout), "", "main must not run: {what}");
}

/// The same program built with ThreadSanitizer (a nightly flag, taken by
/// the stable compiler with `RUSTC_BOOTSTRAP`; the prebuilt standard
/// library is not instrumented, which the sanitizer is told to accept): it
/// must report no race.
#[cfg(all(target_os = "linux", target_arch = "x86_64"))]
#[test]
#[ignore = "the tsan stage of the test command runs it"]
fn threads_reading_statics_race_free_under_thread_sanitizer() {
    const TRIPLE: &str = "x86_64-unknown-linux-gnu";
    let fixture = static_threads().write();
    let target = support::tmp_path("thread-sanitizer");
    let target_dir = target.to_str().unwrap();
    let build = fixture.cargo(
        &["build", "--target", TRIPLE],
        &[
            ("CARGO_TARGET_DIR", target_dir),
            ("RUSTC_BOOTSTRAP", "1"),
            (
                "RUSTFLAGS",
                "-D warnings -Zsanitizer=thread -Cunsafe-allow-abi-mismatch=sanitizer",
            ),
        ],
    );
    assert!(build.success(), "{build}");
    let program = target.join(TRIPLE).join("debug/static_threads");
    for _ in 0..3 {
        let run = Command::new(&program)
            .output()
            .expect("running static_threads");
        let what = report("static_threads under ThreadSanitizer", &run);
        assert!(!text(&run.stderr).contains("ThreadSanitizer"), "{what}");
        assert_eq!(text(&run.stdout), THREADS_REPORT, "{what}");
    }
}

/// Arguments of `static_cycle`, and the statics its panic may name: in a
/// cycle of two, the one whose load-time call comes first.
const CYCLES: [(&str, &[&str]); 2] = [("self", &["SELF_READ"]), ("pair", &["FIRST", "SECOND"])];

#[test]
fn static_read_during_its_own_initialisation_ends_the_process_naming_it() {
    let fixture = Fixture::from_sources("static_cycle").built();
    for (cycle, names) in CYCLES {
        let run = Command::new(fixture.artifact())
            .arg(cycle)
            .env("RUST_BACKTRACE", "0")
            .output()
            .expect("running static_cycle");
        let what = report(cycle, &run);
        assert!(!run.status.success(), "{what}");
        let stderr = text(&run.stderr);
        assert!(
            names.iter().any(|name| stderr.contains(&format!(
                "#[vorn] static `{name}` was read during its own initialisation"
            ))),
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
}

const MUTABLE: Expected = Refused(
    "#[vorn]-annotated static objects must not be mutable",
    "mut",
);
const NO_MANGLE_TEXT: &str = "#[vorn]-annotated static objects do not support #[no_mangle]";
/// At the attribute's brackets, the first ones in the case after `#[vorn]`.
const NO_MANGLE: Expected = Refused(NO_MANGLE_TEXT, "[no_mangle]");
const NOT_AN_ITEM: Expected = Refused(
    "#[vorn] items must be functions or static globals",
    "static",
);

/// The refused item stays, with its attributes: a path that names no
/// attribute draws the compiler's error, as without the macro.
const UNKNOWN_ATTRIBUTE: Expected = Error("cannot find");
/// In edition 2024 a plain `#[no_mangle]` on the item that stays draws
/// the compiler's error too.
const UNSAFE_ATTRIBUTE: Expected = Error("unsafe attribute used without unsafe");

/// `#[cfg_attr]` is expanded before the macro sees the item.
const CONDITIONAL_NO_MANGLE: &[Expected] = if cfg!(unix) {
    &[Refused(NO_MANGLE_TEXT, "[cfg_attr")]
} else {
    &[]
};

/// Items of the compile-fail crate, each with the errors it must produce.
const CASES: &[(&str, &[Expected])] = &[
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
        &[Refused(NO_MANGLE_TEXT, "[a::"), UNKNOWN_ATTRIBUTE],
    ),
    (
        "#[vorn]\n#[no_mangle::b]\nstatic FIRST: u8 = 0;",
        &[Refused(NO_MANGLE_TEXT, "[no_mangle::"), UNKNOWN_ATTRIBUTE],
    ),
    (
        "#[vorn]\n#[::no_mangle]\nstatic ROOTED: u8 = 0;",
        &[Refused(NO_MANGLE_TEXT, "[::"), UNKNOWN_ATTRIBUTE],
    ),
    (
        "#[vorn]\n#[unsafe(no_mangle)]\nstatic WRAPPED: u8 = 0;",
        &[Refused(NO_MANGLE_TEXT, "[unsafe(")],
    ),
    // The compiler compares names without the raw prefix.
    (
        "#[vorn]\n#[r#no_mangle]\nstatic RAW: u8 = 0;",
        &[Refused(NO_MANGLE_TEXT, "[r#")],
    ),
    (
        "#[vorn]\n#[unsafe(r#no_mangle)]\nstatic RAW_WRAPPED: u8 = 0;",
        &[Refused(NO_MANGLE_TEXT, "[unsafe(")],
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
    (
        "#[vorn]\nstatic UNINITIALISED: u8;",
        &[NOT_AN_ITEM, Error("free static item without body")],
    ),
    (
        "#[vorn]\nstatic SHARED: Cell<u32> = Cell::new(0);",
        &[ErrorShowing(
            "error[E0277]: `Cell<u32>` cannot be shared between threads safely",
            "Cell<u32> =",
        )],
    ),
    // Lints on the initialiser are a plain static's: parentheses draw the
    // same one, a block of one expression none (`static_values` has it).
    (
        "#[vorn]\nstatic PARENS: u32 = (1 + 2);",
        &[ErrorAt(
            "unnecessary parentheses around assigned value",
            "(1 + 2)",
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

#[test]
fn misuse_of_statics_is_refused_with_its_own_error_in_every_edition() {
    let plain_no_mangle = |item: &str| {
        item.contains("#[no_mangle]")
            || item.contains("#[r#no_mangle]")
            || (cfg!(unix) && item.contains(", no_mangle)]"))
    };
    let mut failures = Vec::new();
    let mut last = None;
    for edition in EDITIONS {
        let expected: Vec<Vec<Expected>> = CASES
            .iter()
            .map(|(item, expected)| {
                let mut all = expected.to_vec();
                if edition == "2024" && plain_no_mangle(item) {
                    all.push(UNSAFE_ATTRIBUTE);
                }
                all
            })
            .collect();
        let cases = CompileFail::new(
            PRELUDE,
            CASES
                .iter()
                .zip(&expected)
                .map(|((item, _), e)| (*item, &e[..])),
        );
        let fixture = cases
            .fixture(&format!("static_misuse_{edition}"))
            .edition(edition)
            .write();
        let found = cases.failures(&fixture.build());
        failures.extend(found.into_iter().map(|f| format!("edition {edition}: {f}")));
        last = Some(cases.source);
    }
    assert!(
        failures.is_empty(),
        "{}\n\n--- fixture src/lib.rs\n{}",
        failures.join("\n"),
        last.unwrap_or_default()
    );
}
