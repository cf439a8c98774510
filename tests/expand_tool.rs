//! `vorn-expand` prints a file that builds, without vorn, to the program
//! the macros make of it, in every edition, and that clippy finds nothing
//! in.
mod support;

use std::ffi::OsStr;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::Mutex;

use support::{
    on_path, report, shadowed_names_failure, skip, text, tmp_path, Crate, Fixture, Kind, EDITIONS,
};

/// The tool: `VORN_EXPAND` when set (the test script builds it with the
/// core's CMake build), or built here with CMake, once for the tests of
/// this file, which run in parallel.
fn tool() -> PathBuf {
    static BUILT: Mutex<Option<PathBuf>> = Mutex::new(None);
    if let Some(path) = std::env::var_os("VORN_EXPAND") {
        return path.into();
    }
    let mut built = BUILT
        .lock()
        .unwrap_or_else(|poisoned| poisoned.into_inner());
    built.get_or_insert_with(build_tool).clone()
}

fn build_tool() -> PathBuf {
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

/// `source` printed by vorn-expand in `edition` with `args` into
/// `printed`, which `compiler` (rustc, or clippy-driver) then compiles
/// with `rustc_args`; what failed.
fn without_vorn(
    compiler: &str,
    tool: &Path,
    edition: &str,
    source: &Path,
    args: &[&str],
    printed: &Path,
    rustc_args: &[&OsStr],
) -> Result<(), String> {
    let expanded = Command::new(tool)
        .arg(format!("--edition={edition}"))
        .args(args)
        .arg(source)
        .output()
        .expect("running vorn-expand");
    if !expanded.status.success() {
        return Err(report(
            &format!("edition {edition}: vorn-expand {}", source.display()),
            &expanded,
        ));
    }
    std::fs::write(printed, &expanded.stdout).unwrap();
    // Warning-free wherever the input was: the fixtures build with
    // `-D warnings`.
    let compiled = Command::new(compiler)
        .args(["--edition", edition, "-D", "warnings"])
        .args(rustc_args)
        .arg(printed)
        .output()
        .unwrap_or_else(|error| panic!("running {compiler}: {error}"));
    if !compiled.status.success() {
        return Err(report(
            &format!("edition {edition}: {compiler} {}", printed.display()),
            &compiled,
        ));
    }
    Ok(())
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
    let failures: Vec<String> = Fixture::from_sources("expand_program")
        .in_every_edition()
        .flat_map(|(edition, fixture)| {
            same_without_vorn(
                &tool,
                edition,
                &fixture,
                "expand_program",
                &[],
                &[],
                None,
                STDOUT,
            )
        })
        .collect();
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The printed program draws none of clippy's default lints in any
/// edition (what the templates write for a reason allows its lint, with
/// the reason beside it in the template): on this host, and without building, as Windows reads it (`--cfg windows`, as
/// the lint stage checks the build script), where other branches of the
/// expansions hold.
#[test]
fn expanded_file_draws_no_clippy_lint_in_every_edition() {
    if !on_path("clippy-driver") {
        skip("missing clippy-driver; `rustup component add clippy` installs it");
        return;
    }
    let tool = tool();
    let main =
        Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures/expand_program/src/main.rs");
    let targets: [(&str, &[&str]); 2] = [
        ("host", &[]),
        (
            "windows",
            &["--cfg", "windows", "-A", "explicit-builtin-cfgs-in-flags"],
        ),
    ];
    let mut failures = Vec::new();
    for edition in EDITIONS {
        for (target, cfgs) in targets {
            let name = format!("expand_program_clippy_{edition}_{target}");
            let metadata = tmp_path(&format!("{name}.rmeta"));
            let mut args: Vec<&OsStr> = ["--emit=metadata", "-o"].map(OsStr::new).to_vec();
            args.push(metadata.as_os_str());
            args.extend(cfgs.iter().map(OsStr::new));
            let printed = tmp_path(&format!("{name}.rs"));
            if let Err(failure) =
                without_vorn("clippy-driver", &tool, edition, &main, &[], &printed, &args)
            {
                failures.push(format!("{target}: {failure}"));
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The hygiene table `shadowed_names` through vorn-expand's output, built
/// by plain rustc: every name the expansions make stays out of the user's
/// way there too, guard against unwinding included. Not in 2015, where a
/// written-out path to `core` names the crate's own `mod core` that the
/// table declares, as any path written there would.
#[test]
fn hygiene_table_expanded_builds_without_vorn_to_the_same_program() {
    let tool = tool();
    let mut failures = Vec::new();
    let table = Fixture::from_sources("shadowed_names");
    for (edition, fixture) in table.in_every_edition().filter(|(e, _)| *e != "2015") {
        let source = tmp_path(&format!("shadowed_names_{edition}.rs"));
        let binary = tmp_path(&format!("shadowed_names_{edition}"));
        let main = fixture.dir().join("src/main.rs");
        let rustc_args = [OsStr::new("-o"), binary.as_os_str()];
        if let Err(failure) =
            without_vorn("rustc", &tool, edition, &main, &[], &source, &rustc_args)
        {
            failures.push(failure);
            continue;
        }
        let run = Command::new(&binary)
            .output()
            .expect("running the expanded program");
        failures.extend(shadowed_names_failure(&format!("edition {edition}"), &run));
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// What is wrong with `fixture` in `edition`: it must build (with its
/// cargo feature `feature`, when given) and print `stdout`, and its
/// `src/main.rs` expanded by `tool` (with `args`), built by plain rustc
/// (with `rustc_args`, and the feature's `cfg`) to a binary named after
/// `name`, must behave the same.
#[allow(clippy::too_many_arguments)]
fn same_without_vorn(
    tool: &Path,
    edition: &str,
    fixture: &Crate,
    name: &str,
    args: &[&str],
    rustc_args: &[&OsStr],
    feature: Option<&str>,
    stdout: &str,
) -> Vec<String> {
    let build = match feature {
        Some(feature) => fixture.cargo(&["build", "--features", feature], &[]),
        None => fixture.build(),
    };
    if !build.success() {
        return vec![format!("edition {edition}: {build}")];
    }
    let with_macros = fixture.run(None::<&str>);
    let source = tmp_path(&format!("{name}_{edition}.rs"));
    let binary = tmp_path(&format!("{name}_{edition}"));
    let cfg = feature.map(|feature| format!("feature=\"{feature}\""));
    let mut all_rustc_args = rustc_args.to_vec();
    all_rustc_args.extend([OsStr::new("-o"), binary.as_os_str()]);
    if let Some(cfg) = &cfg {
        all_rustc_args.extend([OsStr::new("--cfg"), OsStr::new(cfg)]);
    }
    let printed = without_vorn(
        "rustc",
        tool,
        edition,
        &fixture.dir().join("src/main.rs"),
        args,
        &source,
        &all_rustc_args,
    );
    if let Err(failure) = printed {
        return vec![failure];
    }
    let without_macros = Command::new(&binary)
        .output()
        .expect("running the expanded program");
    let mut failures = Vec::new();
    if text(&with_macros.stdout) != stdout {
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
    failures
}

const PATHS_STDOUT: &str = "started: in the library, through an import from the library, \
through an import of the parent, through super::super
greeting: hello
length: 5
";

#[test]
fn attributes_reached_through_re_exports_and_relative_paths_expand_in_every_edition() {
    let tool = tool();
    let library = Fixture::from_sources("expand_paths_lib")
        .kind(Kind::Lib)
        .write();
    // The library without vorn, once: it uses the attributes through
    // `crate` paths, and the re-export that the binaries use goes.
    let rlib = tmp_path("libexpand_paths_lib.rlib");
    without_vorn(
        "rustc",
        &tool,
        "2021",
        &library.dir().join("src/lib.rs"),
        &[],
        &tmp_path("expand_paths_lib.rs"),
        &[
            OsStr::new("--crate-type=rlib"),
            OsStr::new("--crate-name=expand_paths_lib"),
            OsStr::new("-o"),
            rlib.as_os_str(),
        ],
    )
    .unwrap_or_else(|failure| panic!("{failure}"));
    let extern_library = format!("expand_paths_lib={}", rlib.display());
    let rustc_args = [OsStr::new("--extern"), OsStr::new(&extern_library)];
    let failures: Vec<String> = Fixture::from_sources("expand_paths")
        .dep(&library)
        .in_every_edition()
        .flat_map(|(edition, fixture)| {
            same_without_vorn(
                &tool,
                edition,
                &fixture,
                "expand_paths",
                &["--also", "expand_paths_lib"],
                &rustc_args,
                None,
                PATHS_STDOUT,
            )
        })
        .collect();
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The program of `expand_cfg_attr` with its feature `on` and without.
const CFG_ATTR_STDOUT: [(Option<&str>, &str); 2] = [
    (Some("on"), "started: inside, when on\nlevel: 7\n"),
    (None, "started: inside, when off\nlevel: 7\n"),
];

#[test]
fn attributes_in_cfg_attr_expand_where_the_predicate_holds_and_stay_out_where_not() {
    let tool = tool();
    let failures: Vec<String> = Fixture::from_sources("expand_cfg_attr")
        .feature("on")
        .in_every_edition()
        .flat_map(|(edition, fixture)| {
            let tool = &tool;
            CFG_ATTR_STDOUT
                .into_iter()
                .flat_map(move |(feature, stdout)| {
                    let name = format!("expand_cfg_attr_{}", feature.unwrap_or("off"));
                    same_without_vorn(tool, edition, &fixture, &name, &[], &[], feature, stdout)
                })
        })
        .collect();
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The program of `expand_cfg_attr_kept` with its feature `on` and
/// without.
const KEPT_STDOUT: [(Option<&str>, &str); 2] = [
    (Some("on"), "started: nested\nlevel: 7\n"),
    (None, "started: hidden\nlevel: 7\n"),
];

#[test]
fn attributes_left_for_the_compiler_keep_their_imports_and_build_with_vorn_to_the_same_program() {
    let tool = tool();
    let original = Fixture::from_sources("expand_cfg_attr_kept")
        .feature("on")
        .write();
    let expanded = Command::new(&tool)
        .arg(original.dir().join("src/main.rs"))
        .output()
        .expect("running vorn-expand");
    assert!(
        expanded.status.success(),
        "{}",
        report("vorn-expand", &expanded)
    );
    // The printed file is the crate's own code now, lints and all.
    let printed = Fixture::new("expand_cfg_attr_kept_printed")
        .feature("on")
        .file(
            "src/main.rs",
            &format!("#![allow(warnings)]\n{}", text(&expanded.stdout)),
        )
        .write();
    let mut failures = Vec::new();
    for (feature, stdout) in KEPT_STDOUT {
        let args: &[&str] = match feature {
            Some(feature) => &["build", "--features", feature],
            None => &["build"],
        };
        let mut runs = Vec::new();
        for fixture in [&original, &printed] {
            let build = fixture.cargo(args, &[]);
            if !build.success() {
                failures.push(format!("{feature:?}: {build}"));
                continue;
            }
            runs.push(fixture.run(None::<&str>));
        }
        if let [with_macros, from_printed] = &runs[..] {
            if text(&with_macros.stdout) != stdout {
                failures.push(report(
                    &format!("{feature:?}: with the macros"),
                    with_macros,
                ));
            }
            if behaviour(with_macros) != behaviour(from_printed) {
                failures.push(format!(
                    "{feature:?}: with the macros:\n{}\nprinted:\n{}",
                    behaviour(with_macros),
                    behaviour(from_printed)
                ));
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
