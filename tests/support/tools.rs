//! Tools beyond cargo that some tests need: programs on `PATH`, Debian's
//! Rust 1.63 as `scripts/setup.sh` unpacks it, and wine in the tests' own
//! prefix. Where one is missing a test is skipped: it prints
//! `skipped: TEST: WHY` and passes, and `scripts/test.sh` lists every such
//! line at its end. Under CI (`CI` set) a skip is a failure.

use super::*;
use std::fs::{File, OpenOptions};
use std::io::Write;
use std::process::{Child, Stdio};

pub fn on_path(program: &str) -> bool {
    std::env::var_os("PATH")
        .map(|path| std::env::split_paths(&path).any(|dir| dir.join(program).is_file()))
        .unwrap_or(false)
}

/// Whether nothing is `missing`; otherwise the test is skipped (see
/// [`skip`]) and the caller returns.
pub fn all_there(missing: &[String]) -> bool {
    all_there_for("", missing)
}

/// As [`all_there`], with what the missing tools are needed for (such as
/// `Rust 1.63 for wine`) leading the message; empty for the whole test.
pub fn all_there_for(what: &str, missing: &[String]) -> bool {
    if missing.is_empty() {
        return true;
    }
    let what = if what.is_empty() {
        String::new()
    } else {
        format!("{what}: ")
    };
    skip(&format!(
        "{what}missing {}; `bash scripts/setup.sh` installs them",
        missing.join(", ")
    ));
    false
}

/// The file that `scripts/test.sh` collects skips in (`VORN_SKIPPED`).
const SKIP_LOG: &str = "VORN_SKIPPED";

/// Skips the running test, or the part of it that cannot run, for `why`:
/// under CI it fails; otherwise it writes `skipped: TEST: WHY` past the
/// harness's capture, so that it stands beside the test's `ok`, and appends
/// the same line to the file that `VORN_SKIPPED` names, which the test
/// script lists at its end. The caller then returns.
pub fn skip(why: &str) {
    // libtest names each test's thread after the test.
    let thread = std::thread::current();
    let test = format!(
        "{}::{}",
        env!("CARGO_CRATE_NAME"),
        thread.name().unwrap_or("?")
    );
    assert!(
        std::env::var_os("CI").is_none(),
        "{test} cannot run, and CI is set: {why}"
    );
    // One write each, so that lines of tests running side by side stay whole.
    let line = format!("skipped: {test}: {why}\n");
    let _ = std::io::stderr().write_all(line.as_bytes());
    if let Some(path) = std::env::var_os(SKIP_LOG) {
        let log = OpenOptions::new().create(true).append(true).open(path);
        if let Ok(mut log) = log {
            let _ = log.write_all(line.as_bytes());
        }
    }
}

/// The `usr` directory of Debian's Rust 1.63 and cargo 0.66, unpacked by
/// `scripts/setup.sh`: `bin/rustc`, `bin/cargo`, `lib/rustlib`.
pub fn rust_1_63_root() -> PathBuf {
    repo_root().join("build/toolchains/rust-1.63/usr")
}

/// Where the unpacked Rust 1.63 finds its own shared libraries.
pub fn rust_1_63_library_path() -> PathBuf {
    rust_1_63_root().join("lib/x86_64-linux-gnu")
}

/// The mingw compiler that links Rust 1.63's `x86_64-pc-windows-gnu`
/// programs.
pub const MINGW_CC: &str = "x86_64-w64-mingw32-gcc-posix";

/// The tests' own wine prefix, shared by all of them.
pub fn wine_prefix() -> PathBuf {
    tmp_path("wine")
}

/// The wine prefix of the tests' own; console programs need no display,
/// nor Mono or Gecko.
pub fn wine_environment(command: &mut Command) {
    command
        .env("WINEPREFIX", wine_prefix())
        .env("WINEDEBUG", "-all")
        .env("WINEDLLOVERRIDES", "mscoree,mshtml=")
        .env_remove("DISPLAY");
}

/// Starts making the wine prefix, if there is none yet, so that it is made
/// while the programs build; `wine_ready` waits for it.
pub fn wine_boot() -> Option<Child> {
    if wine_prefix().join("system.reg").exists() {
        return None;
    }
    let log = File::create(tmp_path("wineboot.log")).unwrap();
    let mut boot = Command::new("wineboot");
    boot.arg("--init");
    wine_environment(&mut boot);
    let child = boot
        .stdin(Stdio::null())
        .stdout(log.try_clone().unwrap())
        .stderr(log)
        .spawn()
        .unwrap_or_else(|e| panic!("running wineboot: {e}"));
    Some(child)
}

pub fn wine_ready(boot: Option<Child>) {
    if let Some(mut boot) = boot {
        let status = boot.wait().unwrap();
        let log = fs::read_to_string(tmp_path("wineboot.log")).unwrap_or_default();
        assert!(status.success(), "wineboot --init: {status}\n{log}");
    }
}
