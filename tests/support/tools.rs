//! Tools beyond cargo that some tests need: programs on `PATH`, Debian's
//! Rust 1.63 as `scripts/setup.sh` unpacks it, and wine in the tests' own
//! prefix. Where one is missing a test says so and passes, except under CI,
//! where it fails.

use super::*;
use std::fs::File;
use std::io::Write;
use std::process::{Child, Stdio};

pub fn on_path(program: &str) -> bool {
    std::env::var_os("PATH")
        .map(|path| std::env::split_paths(&path).any(|dir| dir.join(program).is_file()))
        .unwrap_or(false)
}

/// Whether nothing is `missing`; otherwise it says so and the test passes,
/// but under CI it fails.
pub fn all_there(missing: &[String]) -> bool {
    if missing.is_empty() {
        return true;
    }
    let message = format!(
        "missing {}; `bash scripts/setup.sh` installs them",
        missing.join(", ")
    );
    assert!(std::env::var_os("CI").is_none(), "{message}");
    // Past the test harness's capture, so that the skip shows.
    let _ = writeln!(std::io::stderr(), "skipped: {message}");
    false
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
