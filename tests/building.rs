//! The build script reads the variables of Rust's usual C/C++ build helper:
//! `CXX` with a wrapper or arguments, `CXXFLAGS` after the crate's own
//! flags, `CXXSTDLIB`, each also as `HOST_<NAME>` and `<NAME>_<host>`;
//! and a failure says what failed and what to do. Each case builds a small
//! library in a target dir of its own, since the variables rebuild vorn.
//! The cases run the tools of a Unix host (`c++`, `env`).
#![cfg(unix)]
mod support;

use std::path::{Path, PathBuf};
use std::process::Command;
use support::{in_order, tmp_path, Build, Crate, Fixture, Kind};

/// What building the fixture with a case's variables must give.
enum Outcome {
    Builds,
    /// Fails with these texts in its output, in this order.
    Fails(Vec<String>),
}

use Outcome::Builds;

fn fails(texts: &[&str]) -> Outcome {
    Outcome::Fails(texts.iter().map(|t| t.to_string()).collect())
}

const BAD_FLAG: &str = "-fthis-flag-does-not-exist";

fn fixture(package: &str) -> Crate {
    Fixture::new(package)
        .kind(Kind::Lib)
        .file(
            "src/lib.rs",
            "use vorn::vorn;\n\n#[vorn]\nfn start() {}\n\n#[vorn]\npub static VALUE: u8 = 7;\n",
        )
        .write()
}

fn host() -> String {
    let output = Command::new("rustc").arg("-vV").output().unwrap();
    let text = String::from_utf8(output.stdout).unwrap();
    let line = text.lines().find(|l| l.starts_with("host: ")).unwrap();
    line["host: ".len()..].to_owned()
}

/// Checks `fixture` in `target` with `env`: that builds and runs vorn.
fn build(fixture: &Crate, target: &Path, env: &[(&str, &str)]) -> Build {
    let mut env = env.to_vec();
    env.push(("CARGO_TARGET_DIR", target.to_str().unwrap()));
    fixture.cargo(&["check"], &env)
}

/// The failure of `build` unless it has `outcome`.
fn outcome_failure(env: &[(String, String)], build: &Build, outcome: &Outcome) -> Option<String> {
    let stderr = build.stderr();
    let wrong = match outcome {
        Builds => !build.success(),
        Outcome::Fails(texts) => build.success() || !in_order(&stderr, texts),
    };
    wrong.then(|| {
        let expected = match outcome {
            Builds => "a build".to_owned(),
            Outcome::Fails(texts) => format!("a failure mentioning {texts:?} in order"),
        };
        format!("with {env:?}: expected {expected}\n{build}")
    })
}

/// Builds the fixture once per case, side by side, and panics with every
/// case that did not give its outcome. Each case has a crate and a target
/// dir of its own, so a case whose variables did not change since the last
/// run is not rebuilt.
#[track_caller]
fn check_cases(package: &str, cases: &[(Vec<(String, String)>, Outcome)]) {
    let failures: Vec<String> = std::thread::scope(|scope| {
        let running: Vec<_> = cases
            .iter()
            .enumerate()
            .map(|(i, (env, outcome))| {
                scope.spawn(move || {
                    let fixture = fixture(&format!("{package}_{i}"));
                    let target = tmp_path(&format!("{package}_{i}-target"));
                    let pairs: Vec<(&str, &str)> =
                        env.iter().map(|(k, v)| (k.as_str(), v.as_str())).collect();
                    outcome_failure(env, &build(&fixture, &target, &pairs), outcome)
                })
            })
            .collect();
        running
            .into_iter()
            .filter_map(|case| case.join().unwrap())
            .collect()
    });
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

fn vars(pairs: &[(&str, &str)]) -> Vec<(String, String)> {
    pairs
        .iter()
        .map(|(k, v)| (k.to_string(), v.to_string()))
        .collect()
}

/// The names a variable is looked up under, most specific first.
fn names(base: &str) -> [String; 4] {
    let host = host();
    [
        format!("{base}_{host}"),
        format!("{base}_{}", host.replace('-', "_")),
        format!("HOST_{base}"),
        base.to_owned(),
    ]
}

#[test]
fn compiler_flags_come_after_the_crates_own_from_every_variable_name() {
    let mut cases = Vec::new();
    for name in names("CXXFLAGS") {
        let named = format!("It includes the flags of {name}={BAD_FLAG}");
        // The command line: the crate's flags first, so that the user's can
        // override them.
        let texts = [
            "error: vorn could not compile its C++ core; this command failed",
            "-std=c++17 ",
            BAD_FLAG,
            " -c src/",
            &named,
        ];
        cases.push((vars(&[(&name, BAD_FLAG)]), fails(&texts)));
    }
    let [for_host, _, _, plain] = names("CXXFLAGS");
    // The most specific name wins; flags are split at any whitespace.
    cases.push((
        vars(&[(&plain, BAD_FLAG), (&for_host, " -DNDEBUG \t -Wno-unused")]),
        Builds,
    ));
    check_cases("building_flags", &cases);
}

#[test]
fn compiler_may_carry_a_wrapper_or_arguments() {
    // A compiler whose path has a space in it, as one file.
    let spaced = tmp_path("compilers with spaces");
    std::fs::create_dir_all(&spaced).unwrap();
    let compiler = spaced.join("c++");
    if !compiler.exists() {
        link(&which("c++"), &compiler);
    }
    let compiler = compiler.to_str().unwrap().to_owned();
    let wrapped_bad = format!("c++ {BAD_FLAG}");
    let cases = [
        (vars(&[("CXX", "env c++")]), Builds),
        (
            vars(&[("HOST_CXX", "c++ -DVORN_UNUSED"), ("CXX", "missing-c++")]),
            Builds,
        ),
        (vars(&[("CXX", &compiler)]), Builds),
        (
            vars(&[("CXX", &wrapped_bad)]),
            fails(&["this command failed", "c++ -fthis-flag-does-not-exist -std=c++17 "]),
        ),
        (
            vars(&[("CXX", "/nonexistent/g++ -DVORN_UNUSED")]),
            fails(&[
                "error: vorn could not start the C++ compiler `/nonexistent/g++` named by CXX=/nonexistent/g++ -DVORN_UNUSED: ",
                "Set CXX=<compiler>",
            ]),
        ),
        // No archiver is run: the objects go to the linker as they are.
        (vars(&[("AR", "/nonexistent/ar")]), Builds),
    ];
    check_cases("building_tools", &cases);
}

#[test]
fn cxxstdlib_names_the_runtime_library_to_link() {
    let mut cases = vec![
        // Passed to the linker as it is.
        (
            vars(&[("CXXSTDLIB", "vorn_no_such_runtime")]),
            fails(&["lvorn_no_such_runtime"]),
        ),
        // Empty means none, also over a less specific name.
        (
            vars(&[
                ("HOST_CXXSTDLIB", ""),
                ("CXXSTDLIB", "vorn_no_such_runtime"),
            ]),
            Builds,
        ),
        // One library only: a line break would reach cargo as a directive.
        (
            vars(&[("CXXSTDLIB", "stdc++\ncargo:rustc-cfg=injected")]),
            fails(&["it must be one library"]),
        ),
    ];
    if cfg!(all(target_os = "linux", target_env = "gnu")) {
        cases.push((vars(&[("CXXSTDLIB", "stdc++")]), Builds));
    }
    check_cases("building_stdlib", &cases);
}

/// With no compiler on `PATH` (only the linker `cc`), the message says what
/// to install and what to set.
#[test]
fn without_a_compiler_the_message_says_what_to_install() {
    let bin = tmp_path("path-with-only-cc");
    std::fs::create_dir_all(&bin).unwrap();
    if !bin.join("cc").exists() {
        link(&which("cc"), &bin.join("cc"));
    }
    let sysroot = Command::new("rustc")
        .args(["--print", "sysroot"])
        .output()
        .unwrap();
    let sysroot = String::from_utf8(sysroot.stdout).unwrap();
    let rustc = Path::new(sysroot.trim()).join("bin/rustc");
    let fixture = fixture("building_no_compiler");
    let target = tmp_path("building_no_compiler-target");
    let env = [
        ("PATH", bin.to_str().unwrap()),
        ("RUSTC", rustc.to_str().unwrap()),
    ];
    let build = build(&fixture, &target, &env);
    let stderr = build.stderr();
    assert!(!build.success(), "{build}");
    for text in [
        "error: vorn could not start the C++ compiler `c++`",
        "`clang++` could not be started either",
        "install g++ or clang, or name one with CXX=<compiler>",
    ] {
        assert!(stderr.contains(text), "no {text:?} in\n{build}");
    }
    // The message is the first thing of the script's output.
    let script_output = &stderr[stderr.find("--- stderr").expect("no script output")..];
    assert!(
        script_output
            .lines()
            .nth(1)
            .unwrap()
            .trim()
            .starts_with("error: vorn"),
        "{build}"
    );
}

/// The file `program` names on `PATH`.
fn which(program: &str) -> PathBuf {
    let path = std::env::var_os("PATH").unwrap();
    std::env::split_paths(&path)
        .map(|dir| dir.join(program))
        .find(|candidate| candidate.is_file())
        .unwrap_or_else(|| panic!("no {program} on PATH"))
}

fn link(from: &Path, to: &Path) {
    std::os::unix::fs::symlink(from, to).unwrap();
}
