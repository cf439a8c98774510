//! `vorn-expand` prints a file that builds, without vorn, to the program
//! the macros make of it, in every edition.
mod support;

use std::path::PathBuf;
use std::process::{Command, Output};

use support::{report, text, tmp_path, Fixture};

/// The tool: `VORN_EXPAND` when set (the test script builds it with the
/// core's CMake build), or built here with CMake.
fn tool() -> PathBuf {
    if let Some(path) = std::env::var_os("VORN_EXPAND") {
        return path.into();
    }
    let build = tmp_path("vorn-expand-build");
    let root = env!("CARGO_MANIFEST_DIR");
    let configure = Command::new("cmake")
        .args(["-S", root, "-B"])
        .arg(&build)
        .arg("-DBUILD_TESTING=OFF")
        .output()
        .expect("running cmake");
    assert!(
        configure.status.success(),
        "{}",
        report("cmake", &configure)
    );
    let compile = Command::new("cmake")
        .arg("--build")
        .arg(&build)
        .args(["--target", "vorn_expand"])
        .output()
        .expect("running cmake --build");
    assert!(
        compile.status.success(),
        "{}",
        report("cmake --build", &compile)
    );
    build.join(format!("vorn-expand{}", std::env::consts::EXE_SUFFIX))
}

/// What a run shows: its status, its stdout, and its stderr's lines sorted
/// (exit functions run in no defined order).
fn behaviour(output: &Output) -> String {
    let mut stderr: Vec<String> = text(&output.stderr).lines().map(str::to_owned).collect();
    stderr.sort();
    format!(
        "{}\n--- stdout\n{}--- stderr, sorted\n{}",
        output.status,
        text(&output.stdout),
        stderr.join("\n")
    )
}

const STDOUT: &str = "started: first, in a body, in a closure
ports: {\"https\": 443, \"ssh\": 22}
poem: \"one\\n    two\\nthree\"
present: 7
squares: [0, 1, 4, 9, 16]
";

#[test]
fn expanded_file_builds_without_vorn_to_the_same_program_in_every_edition() {
    let tool = tool();
    let mut failures = Vec::new();
    for (edition, fixture) in Fixture::from_sources("expand_program").in_every_edition() {
        let build = fixture.build();
        if !build.success() {
            failures.push(format!("edition {edition}: {build}"));
            continue;
        }
        let with_macros = fixture.run(None::<&str>);
        let expanded = Command::new(&tool)
            .arg(format!("--edition={edition}"))
            .arg(fixture.dir().join("src/main.rs"))
            .output()
            .expect("running vorn-expand");
        if !expanded.status.success() {
            failures.push(report(
                &format!("edition {edition}: vorn-expand"),
                &expanded,
            ));
            continue;
        }
        let source = tmp_path(&format!("expand_program_{edition}.rs"));
        let binary = tmp_path(&format!("expand_program_{edition}"));
        std::fs::write(&source, &expanded.stdout).unwrap();
        let compiled = Command::new("rustc")
            .args(["--edition", edition, "-o"])
            .arg(&binary)
            .arg(&source)
            .output()
            .expect("running rustc");
        if !compiled.status.success() {
            failures.push(report(
                &format!("edition {edition}: rustc {}", source.display()),
                &compiled,
            ));
            continue;
        }
        let without_macros = Command::new(&binary)
            .output()
            .expect("running the expanded program");
        if text(&with_macros.stdout) != STDOUT {
            failures.push(report(
                &format!("edition {edition}: with the macros"),
                &with_macros,
            ));
        }
        if behaviour(&with_macros) != behaviour(&without_macros) {
            failures.push(format!(
                "edition {edition}: with the macros:\n{}\nexpanded ({}):\n{}",
                behaviour(&with_macros),
                source.display(),
                behaviour(&without_macros)
            ));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
