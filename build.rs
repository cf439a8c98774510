//! Compiles the C++ core for the host: a proc-macro runs inside the
//! compiler, so the core is always built for the machine that runs the
//! build, even when the user cross-compiles. The core needs nothing but the
//! C library, so no C++ runtime library is linked unless `CXXSTDLIB` names
//! one. Its objects are handed to the linker as they are, with no archive.
//!
//! The variables follow the conventions of Rust's usual C/C++ build helper:
//! each is looked up as `<NAME>_<host triple>` (with `-` and with `_`),
//! `HOST_<NAME>` and `<NAME>`; `CXX` may hold a wrapper or leading arguments
//! (`ccache g++`, `g++ -m64`); `CXXFLAGS` comes after the crate's own flags,
//! so that it can override them.
//!
//! This script is on every user's critical path, and compiling it costs
//! more than running it: it keeps to plain `String`s and a few std calls,
//! since every generic helper would be compiled here again. Messages are
//! printed before any `cargo:` line, which only a successful build prints.

use std::env::var;
use std::io::{Read, Write};
use std::process::{exit, Child, Command, Stdio};

/// The core, as two translation units that include its sources: built side
/// by side, each in a fraction of a second.
const UNITS: [&str; 2] = ["unit_lexing", "unit_expanding"];

/// Without a compiler variable, clang++ is tried first: it compiles the core
/// in about half the time of g++ at -O0.
const PREFERRED_CXX: &str = "clang++";

const GCC_FLAGS: &str = "-std=c++17 -fPIC -fvisibility=hidden -fno-exceptions -fno-rtti \
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion";
const MSVC_FLAGS: &str = "/nologo /std:c++17 /MD /GR-";

fn main() {
    // Asked first and read last, so that it runs beside the C++ compiles.
    let version = Command::new(var("RUSTC").unwrap_or_else(|_| String::from("rustc")))
        .arg("--version")
        .stdout(Stdio::piped())
        .spawn();
    let host = var("HOST").unwrap_or_default();
    let out_dir = var("OUT_DIR").unwrap_or_default();
    let msvc = host.ends_with("-windows-msvc");
    let mut lines = String::from("cargo:rerun-if-changed=src\n");
    let (cxx_from, cxx_value) = setting(&host, "CXX", false, &mut lines);
    let (flags_from, flags_value) = setting(&host, "CXXFLAGS", false, &mut lines);
    let (stdlib_from, stdlib) = setting(&host, "CXXSTDLIB", true, &mut lines);
    if words(&stdlib).contains('\n') {
        fail(&(String::from("error: vorn cannot link `") + stdlib.trim() + "` from " + &stdlib_from
            + ": it must be one library, as in CXXSTDLIB=stdc++ or CXXSTDLIB=c++ (empty for none)."))
    }
    // The arguments of every compile, one to a line (a path may hold
    // blanks): the crate's flags, the optimisation and debug-info levels
    // cargo asks for, then the user's, split at whitespace.
    let mut flags = String::from(if msvc { MSVC_FLAGS } else { GCC_FLAGS });
    flags.push(' ');
    flags += match (msvc, var("OPT_LEVEL").unwrap_or_default().as_str()) {
        (true, "0") => "/Od",
        (true, "s") | (true, "z") => "/O1",
        (true, _) => "/O2",
        (false, "s") | (false, "z") => "-Os",
        (false, "1") => "-O1",
        (false, "2") => "-O2",
        (false, "3") => "-O3",
        (false, _) => "-O0",
    };
    let debug = var("DEBUG").unwrap_or_default();
    if !(debug.is_empty() || debug == "false" || debug == "0" || debug == "none") {
        flags += if msvc { " /Z7" } else { " -g" };
    }
    flags.push(' ');
    flags += &flags_value;
    let flags = words(&flags);
    let mut hint = String::new();
    if !flags_from.is_empty() {
        hint = hint + "It includes the flags of " + &flags_from + "=" + &flags_value + "\n";
    }
    hint += "Choose another compiler with CXX=<compiler> (or HOST_CXX, or CXX_<host triple>) and its flags with CXXFLAGS.";

    // A program named by a variable, with its own arguments, or the
    // platform's; where that is `c++`, clang++ if it can be started.
    let mut cxx = String::from(cxx_value.trim());
    let mut try_preferred = cxx.is_empty() && default_cxx(&host) == "c++";
    let mut preferred_failed = false;
    if cxx.is_empty() {
        cxx = String::from(if try_preferred {
            PREFERRED_CXX
        } else {
            default_cxx(&host)
        });
    }
    let parallel = var("NUM_JOBS").unwrap_or_default() != "1";
    let mut running = Vec::new();
    for unit in UNITS {
        let object = out_dir.clone() + "/" + unit + if msvc { ".obj" } else { ".o" };
        let mut args = flags.clone();
        if msvc {
            args = args + "\n/Fo" + &object + "\n/c\nsrc/" + unit + ".cpp";
        } else {
            args = args + "\n-c\nsrc/" + unit + ".cpp\n-o\n" + &object;
        }
        lines = lines + "cargo:rustc-link-arg=" + &object + "\n";
        let mut started = start(&cxx, &cxx_from, &args);
        if try_preferred && started.is_err() {
            preferred_failed = true;
            cxx = String::from("c++");
            started = start(&cxx, "", &args);
        }
        try_preferred = false;
        let job = match started {
            Ok(job) => job,
            Err(err) => {
                let mut message = String::from("error: vorn could not start the C++ compiler `")
                    + program(&cxx, &cxx_from)
                    + "`";
                if !cxx_from.is_empty() {
                    message = message + " named by " + &cxx_from + "=" + &cxx_value;
                }
                message = message + ": " + &err.to_string() + "\n";
                if !cxx_from.is_empty() {
                    message += "Set CXX=<compiler> to a C++17 compiler that can be started (g++ or clang++, for instance).";
                } else if msvc {
                    message += "MSVC's cl.exe is on PATH in a Developer Command Prompt for Visual Studio: build from one, or name a C++17 compiler with CXX=<compiler>.";
                } else {
                    if preferred_failed {
                        message = message + "`" + PREFERRED_CXX + "` could not be started either. ";
                    }
                    message += "vorn builds its core with a C++17 compiler: install g++ or clang, or name one with CXX=<compiler>.";
                }
                fail(&message)
            }
        };
        running.push(job);
        if !parallel {
            finish(&mut running, &hint);
        }
    }
    finish(&mut running, &hint);

    // Always set, so that a value in the environment (cargo gives tests
    // what this script set) does not count.
    let mut out = String::new();
    if let Ok(mut child) = version {
        if let Some(stdout) = child.stdout.as_mut() {
            let _ = stdout.read_to_string(&mut out);
        }
        let _ = child.wait();
    }
    // From 1.85 the compiler runs every initialiser of a wasm object (older
    // ones refuse one or run only the first); from 1.81 a panic out of an
    // `extern "C"` function aborts.
    let minor = minor_version(&out);
    lines += if minor >= 85 {
        "cargo:rustc-env=VORN_WASM_INITIALISERS=1\n"
    } else {
        "cargo:rustc-env=VORN_WASM_INITIALISERS=0\n"
    };
    lines += if minor >= 81 {
        "cargo:rustc-env=VORN_UNWIND_ABORTS=1\n"
    } else {
        "cargo:rustc-env=VORN_UNWIND_ABORTS=0\n"
    };
    let stdlib = stdlib.trim();
    if !stdlib.is_empty() {
        lines = lines + "cargo:rustc-link-lib=" + stdlib + "\n";
    }
    let _ = std::io::stdout().write_all(lines.as_bytes());
}

/// The minor version of a `rustc --version` that says `rustc 1.N.0 (…)`;
/// a major version above 1 counts as newer than every 1.N.
fn minor_version(version: &str) -> u32 {
    // The numbers after the first blank: major, then minor.
    let mut numbers = [0u32; 2];
    let mut at = 0;
    let mut started = false;
    for c in version.bytes() {
        if !started {
            started = c == b' ';
        } else if c.is_ascii_digit() {
            numbers[at] = numbers[at] * 10 + u32::from(c - b'0');
        } else if c == b'.' && at == 0 {
            at = 1;
        } else {
            break;
        }
    }
    if numbers[0] > 1 {
        u32::MAX
    } else if numbers[0] == 1 {
        numbers[1]
    } else {
        0
    }
}

/// The words of `s`, split at whitespace, one to a line: arguments are
/// kept as lines, since a path may hold blanks.
fn words(s: &str) -> String {
    let mut out = String::new();
    for c in s.chars() {
        if !c.is_whitespace() {
            out.push(c);
        } else if !out.is_empty() && !out.ends_with('\n') {
            out.push('\n');
        }
    }
    if out.ends_with('\n') {
        out.pop();
    }
    out
}

fn underscored(host: &str) -> String {
    let mut out = String::new();
    for c in host.chars() {
        out.push(if c == '-' { '_' } else { c });
    }
    out
}

/// Whether `s` holds `part`.
fn has(s: &str, part: &str) -> bool {
    let (s, part) = (s.as_bytes(), part.as_bytes());
    let mut at = 0;
    while at + part.len() <= s.len() {
        if &s[at..at + part.len()] == part {
            return true;
        }
        at += 1;
    }
    false
}

/// The name and value of the first of `<tool>_<host>`, `<tool>_<host with
/// _>`, `HOST_<tool>` and `<tool>` that is set, or two empty strings. An
/// empty value counts as unset unless `keep_empty`: for `CXXSTDLIB`, empty
/// means no library.
fn setting(host: &str, tool: &str, keep_empty: bool, lines: &mut String) -> (String, String) {
    let names = [
        String::from(tool) + "_" + host,
        String::from(tool) + "_" + &underscored(host),
        String::from("HOST_") + tool,
        String::from(tool),
    ];
    let mut found = (String::new(), String::new());
    for name in names {
        lines.push_str("cargo:rerun-if-env-changed=");
        lines.push_str(&name);
        lines.push('\n');
        if found.0.is_empty() {
            if let Ok(value) = var(&name) {
                if keep_empty || !value.trim().is_empty() {
                    found = (name, value);
                }
            }
        }
    }
    found
}

fn default_cxx(host: &str) -> &'static str {
    if host.ends_with("-windows-msvc") {
        "cl.exe"
    } else if has(host, "-apple-") || has(host, "bsd") || has(host, "dragonfly") {
        "clang++"
    } else {
        "c++"
    }
}

/// The program of a compiler setting: the whole value if it names an
/// existing file (a path with spaces), otherwise its first word, so that
/// `ccache g++` runs `ccache` with `g++` as its first argument.
fn program<'a>(value: &'a str, from: &str) -> &'a str {
    if from.is_empty() || std::path::Path::new(value).is_file() {
        return value;
    }
    let mut end = 0;
    for c in value.chars() {
        if c.is_whitespace() {
            break;
        }
        end += c.len_utf8();
    }
    &value[..end]
}

/// A started compile and its command line, for messages.
struct Job {
    child: Child,
    line: String,
}

/// Starts the compiler `value` (from the variable `from`, if one named it)
/// with its own leading arguments, then the lines of `args`.
fn start(value: &str, from: &str, args: &str) -> std::io::Result<Job> {
    let program = program(value, from);
    let all = words(&value[program.len()..]) + "\n" + args;
    let mut command = Command::new(program);
    let mut line = String::from(program);
    let mut start = 0;
    for (at, c) in all.bytes().chain(Some(b'\n')).enumerate() {
        if c == b'\n' {
            if at > start {
                command.arg(&all[start..at]);
                line = line + " " + &all[start..at];
            }
            start = at + 1;
        }
    }
    match command.spawn() {
        Ok(child) => Ok(Job { child, line }),
        Err(err) => Err(err),
    }
}

/// Waits for every job; if one failed, says so with its command line and
/// the `hint`.
fn finish(running: &mut Vec<Job>, hint: &str) {
    while let Some(mut job) = running.pop() {
        let ok = match job.child.wait() {
            Ok(status) => status.success(),
            Err(_) => false,
        };
        if !ok {
            fail(&(String::from("error: vorn could not compile its C++ core; this command failed (its messages are above):\n  ")
                + &job.line + "\n" + hint))
        }
    }
}

fn fail(message: &str) -> ! {
    let _ = std::io::stderr().write_all((String::from(message) + "\n").as_bytes());
    exit(1)
}
