//! `#[vorn]` functions run once at load time: before `main` in executables,
//! also from libraries the executable links, and when a shared library is
//! loaded at run time.
mod support;

use std::ffi::OsStr;

use support::{
    assert_prints, check_in_every_edition, compile_c, locate, plugin_and_loader, report,
    run_failure, text, tmp_path, Fixture, Kind,
};

#[test]
fn start_up_functions_run_once_before_main_in_every_edition() {
    check_in_every_edition("startup", |fixture| run_failure(fixture, "startup: ok\n"));
}

#[test]
fn start_up_function_of_a_linked_library_runs_before_main() {
    let library = Fixture::from_sources("startup_lib").kind(Kind::Lib).write();
    let binary = Fixture::from_sources("startup_lib_user")
        .dep(&library)
        .built();
    let run = binary.run(None::<&str>);
    assert_prints(
        "startup_lib_user",
        &run,
        "startup_lib: start-up function ran\nmain\n",
    );
}

#[test]
fn start_up_function_of_a_shared_library_runs_once_when_loaded() {
    let (plugin, loader) = plugin_and_loader("plugin", "plugin_loader");
    let run = loader.run([plugin.artifact()]);
    assert_prints("plugin_loader", &run, "first load: 1\nsecond load: 1\n");
}

/// A C program linked with a debug static library it never calls: linked
/// whole (GNU ld's `--whole-archive`), the library's start-up function and
/// static run; linked as usual, the linker leaves out every member that
/// nothing refers to, and with them the load-time code.
#[cfg(target_os = "linux")]
#[test]
fn static_library_linked_whole_into_a_c_program_runs_its_load_time_code() {
    let library = Fixture::from_sources("staticlib")
        .kind(Kind::Staticlib)
        .built();
    let archive = library.artifact();
    for (whole, expected) in [
        (true, &["start-up function", "static"][..]),
        (false, &[][..]),
    ] {
        let linked: &[&OsStr] = if whole {
            &[
                OsStr::new("-Wl,--whole-archive"),
                archive.as_os_str(),
                OsStr::new("-Wl,--no-whole-archive"),
            ]
        } else {
            &[archive.as_os_str()]
        };
        let libraries = ["-lpthread", "-ldl", "-lm"].map(OsStr::new);
        let program = compile_c(
            "staticlib_host/host.c",
            if whole {
                "staticlib-whole"
            } else {
                "staticlib-plain"
            },
            &[linked, &libraries[..]].concat(),
        );
        let run = std::process::Command::new(&program)
            .output()
            .expect("running the host");
        let stdout = text(&run.stdout);
        let mut recorded: Vec<&str> = stdout
            .trim_start_matches("recorded:")
            .trim()
            .split(';')
            .filter(|r| !r.is_empty())
            .collect();
        recorded.sort_unstable();
        assert!(run.status.success(), "{}", report("the host", &run));
        assert_eq!(recorded, expected, "linked whole: {whole}: {stdout}");
    }
}

#[test]
fn errors_in_a_start_up_function_point_at_the_user_code() {
    let fixture = Fixture::from_sources("body_error").write();
    let build = fixture.build();
    assert!(!build.success(), "{build}");
    let source = std::fs::read_to_string(fixture.dir().join("src/main.rs")).unwrap();
    let expected = [
        ("error[E0308]", locate(&source, "\"text\"")),
        ("error[E0425]", locate(&source, "undefined_function")),
    ];
    let found: Vec<_> = build
        .diagnostics()
        .into_iter()
        .map(|d| (d.level, d.location.unwrap()))
        .collect();
    let expected: Vec<_> = expected
        .into_iter()
        .map(|(level, (line, column))| (level.to_owned(), ("src/main.rs".to_owned(), line, column)))
        .collect();
    assert_eq!(found, expected, "{build}");
}

#[test]
fn items_nested_a_hundred_thousand_groups_deep_expand() {
    const DEPTH: usize = 100_000;
    let source = format!(
        "#![allow(unused_parens)]\nextern crate vorn;\nuse vorn::vorn;\n\n#[vorn]\nfn deep() {{\n    let _x = {}0u8{};\n}}\n\nfn main() {{}}\n",
        "(".repeat(DEPTH),
        ")".repeat(DEPTH)
    );
    let fixture = Fixture::new("startup_deep")
        .file("src/main.rs", &source)
        .write();
    // The compiler's own parser recurses on nesting and needs the stack;
    // the macro's conversions and core do not.
    let build = fixture.cargo(&["check"], &[("RUST_MIN_STACK", "1073741824")]);
    assert!(build.success(), "{build}");
}

#[test]
fn used_linker_feature_marks_registrations_used_by_the_linker() {
    // `#[used(linker)]` is unstable: the fixture opts in to the compiler
    // feature, and the build allows it on this stable toolchain.
    let fixture = Fixture::new("startup_used_linker")
        .vorn_feature("used_linker")
        .file(
            "src/main.rs",
            "#![feature(used_with_arg)]\n\nuse std::sync::atomic::{AtomicBool, Ordering};\nuse vorn::vorn;\n\nstatic RAN: AtomicBool = AtomicBool::new(false);\n\n#[vorn]\nfn mark() {\n    RAN.store(true, Ordering::SeqCst);\n}\n\nfn main() {\n    assert!(RAN.load(Ordering::SeqCst));\n    println!(\"startup_used_linker: ok\");\n}\n",
        )
        .write();
    let target = tmp_path("used-linker-target");
    let build = fixture.cargo(
        &["build"],
        &[
            ("RUSTC_BOOTSTRAP", "1"),
            ("CARGO_TARGET_DIR", target.to_str().unwrap()),
        ],
    );
    assert!(build.success(), "{build}");
    let run = std::process::Command::new(target.join("debug/startup_used_linker"))
        .output()
        .unwrap();
    assert_prints("startup_used_linker", &run, "startup_used_linker: ok\n");
}
