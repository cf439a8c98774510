//! Compiles the C++ core into a static library for the host: a proc-macro
//! runs inside the compiler, so the core is always built for the machine that
//! runs the build, even when the user cross-compiles. The core needs nothing
//! but the C library, so no C++ runtime library is linked unless `CXXSTDLIB`
//! names one.
//!
//! The variables follow the conventions of Rust's usual C/C++ build helper:
//! each is looked up as `<NAME>_<host triple>` (with `-` and with `_`),
//! `HOST_<NAME>` and `<NAME>`; `CXX` and `AR` may hold a wrapper or leading
//! arguments (`ccache g++`, `g++ -m64`); `CXXFLAGS` comes after the crate's
//! own flags, so that it can override them.
//!
//! This script is on every user's critical path, so it sticks to the few
//! std facilities it needs: generic helpers would cost more to compile than
//! the work they do. Messages are printed before any `cargo:` line, which
//! only a successful build prints.

use std::env::var;
use std::io::Read;
use std::path::Path;
use std::process::{exit, Child, Command, Stdio};

/// The core, as two translation units that include its sources: built side
/// by side, each in a fraction of a second.
const UNITS: [&str; 2] = ["unit_lexing", "unit_expanding"];

/// Without a compiler variable, clang++ is tried first: it compiles the core
/// in about half the time of g++ at -O0.
const PREFERRED_CXX: &str = "clang++";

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
    let chosen = setting(&host, "CXX", false, &mut lines);
    let ar = match setting(&host, "AR", false, &mut lines) {
        Some((name, value)) => Tool::from_setting(name, &value),
        None => Tool::plain(if msvc { "lib.exe" } else { "ar" }),
    };
    let user_flags = setting(&host, "CXXFLAGS", false, &mut lines);
    let stdlib = setting(&host, "CXXSTDLIB", true, &mut lines);
    let mut flags = flags(msvc);
    if let Some((_, value)) = &user_flags {
        for flag in value.split_whitespace() {
            flags.push(String::from(flag));
        }
    }
    if let Some((name, value)) = &stdlib {
        if value.trim().contains(char::is_whitespace) {
            let mut message = String::from("error: vorn cannot link `") + value.trim();
            message = message + "` from " + name + ": it must be one library, as in ";
            message += "CXXSTDLIB=stdc++ or CXXSTDLIB=c++ (empty for none).";
            fail(&message)
        }
    }
    let mut cxx = match chosen {
        Some((name, value)) => Cxx::Chosen(Tool::from_setting(name, &value)),
        None if default_cxx(&host) == "c++" => Cxx::Preferred,
        None => Cxx::Chosen(Tool::plain(default_cxx(&host))),
    };
    let parallel = var("NUM_JOBS").unwrap_or_default() != "1";
    let mut compile_hint = String::new();
    if let Some((name, value)) = &user_flags {
        compile_hint = compile_hint + "It includes the flags of " + name + "=" + value + "\n";
    }
    compile_hint += "Choose another compiler with CXX=<compiler> (or HOST_CXX, or CXX_<host triple>) and its flags with CXXFLAGS.";

    let mut objects = Vec::new();
    let mut running = Vec::new();
    for unit in UNITS {
        let source = String::from("src/") + unit + ".cpp";
        let object = out_dir.clone() + "/" + unit + if msvc { ".obj" } else { ".o" };
        let mut args = flags.clone();
        if msvc {
            args.push(String::from("/Fo") + &object);
            args.push(String::from("/c"));
            args.push(source);
        } else {
            args.push(String::from("-c"));
            args.push(source);
            args.push(String::from("-o"));
            args.push(object.clone());
        }
        objects.push(object);
        running.push(start_compiler(&mut cxx, &args, msvc));
        if !parallel {
            finish(running.pop(), "compile", &compile_hint);
        }
    }
    while !running.is_empty() {
        finish(running.pop(), "compile", &compile_hint);
    }

    let lib = out_dir.clone()
        + if msvc {
            "/vorn_core.lib"
        } else {
            "/libvorn_core.a"
        };
    let mut args = Vec::new();
    if msvc {
        args.push(String::from("/nologo"));
        args.push(String::from("/OUT:") + &lib);
    } else {
        args.push(String::from("crs"));
        args.push(lib);
    }
    args.append(&mut objects);
    let job = match try_start(&ar, &args) {
        Ok(job) => job,
        Err(err) => {
            let mut message = start_error("the archiver", &ar, &err);
            if msvc {
                message += "MSVC's lib.exe is on PATH in a Developer Command Prompt for Visual Studio: build from one, or name an archiver with AR=<archiver>.";
            } else {
                message += "Install binutils (which provides ar) or LLVM (llvm-ar), or name an archiver with AR=<archiver>.";
            }
            fail(&message)
        }
    };
    finish(
        Some(job),
        "archive",
        "Choose another archiver with AR=<archiver> (or HOST_AR, or AR_<host triple>).",
    );

    if let Ok(child) = version {
        if runs_wasm_initialisers(child) {
            lines += "cargo:rustc-env=VORN_WASM_INITIALISERS=1\n";
        }
    }
    lines = lines + "cargo:rustc-link-search=native=" + &out_dir + "\n";
    lines += "cargo:rustc-link-lib=static=vorn_core\n";
    if let Some((_, value)) = &stdlib {
        if !value.trim().is_empty() {
            lines = lines + "cargo:rustc-link-lib=" + value.trim() + "\n";
        }
    }
    print!("{}", lines);
}

/// Whether the compiler that builds this crate, and so runs it, is 1.85 or
/// newer, from its `rustc 1.85.0 (…)`: older ones refuse a wasm initialiser
/// or run only the first of an object's.
fn runs_wasm_initialisers(mut child: Child) -> bool {
    let mut out = String::new();
    if let Some(stdout) = child.stdout.as_mut() {
        let _ = stdout.read_to_string(&mut out);
    }
    let _ = child.wait();
    let mut numbers = out.split(' ').nth(1).unwrap_or_default().split('.');
    let major: u32 = numbers.next().unwrap_or_default().parse().unwrap_or(0);
    let minor: u32 = numbers.next().unwrap_or_default().parse().unwrap_or(0);
    major > 1 || (major == 1 && minor >= 85)
}

/// The first of `<tool>_<host>`, `<tool>_<host with _>`, `HOST_<tool>` and
/// `<tool>` that is set, with its name. An empty value counts as unset
/// unless `keep_empty`: for `CXXSTDLIB`, empty means no library.
fn setting(
    host: &str,
    tool: &str,
    keep_empty: bool,
    lines: &mut String,
) -> Option<(String, String)> {
    let names = [
        String::from(tool) + "_" + host,
        String::from(tool) + "_" + &host.replace('-', "_"),
        String::from("HOST_") + tool,
        String::from(tool),
    ];
    let mut found = None;
    for name in names {
        *lines += "cargo:rerun-if-env-changed=";
        *lines += &name;
        *lines += "\n";
        if found.is_none() {
            if let Ok(value) = var(&name) {
                if keep_empty || !value.trim().is_empty() {
                    found = Some((name, value));
                }
            }
        }
    }
    found
}

fn default_cxx(host: &str) -> &'static str {
    if host.ends_with("-windows-msvc") {
        "cl.exe"
    } else if host.contains("-apple-") || host.contains("bsd") || host.contains("dragonfly") {
        "clang++"
    } else {
        "c++"
    }
}

fn flags(msvc: bool) -> Vec<String> {
    let opt = var("OPT_LEVEL").unwrap_or_default();
    let debug = var("DEBUG").unwrap_or_default();
    let debug = !(debug.is_empty() || debug == "false" || debug == "0" || debug == "none");
    let mut flags = Vec::new();
    let fixed: &[&str] = if msvc {
        &["/nologo", "/std:c++17", "/MD", "/GR-"]
    } else {
        &[
            "-std=c++17",
            "-fPIC",
            "-fvisibility=hidden",
            "-fno-exceptions",
            "-fno-rtti",
            // The warnings of the CMake build (CMakeLists.txt), so that the
            // core stays clean under both.
            "-Wall",
            "-Wextra",
            "-Wpedantic",
            "-Wshadow",
            "-Wconversion",
        ]
    };
    for flag in fixed {
        flags.push(String::from(*flag));
    }
    let level = match (msvc, opt.as_str()) {
        (true, "0") => "/Od",
        (true, "s") | (true, "z") => "/O1",
        (true, _) => "/O2",
        (false, "s") | (false, "z") => "-Os",
        (false, "1") => "-O1",
        (false, "2") => "-O2",
        (false, "3") => "-O3",
        (false, _) => "-O0",
    };
    flags.push(String::from(level));
    if debug {
        flags.push(String::from(if msvc { "/Z7" } else { "-g" }));
    }
    flags
}

/// A program with the arguments that come before the build's own, and the
/// variable that named it, if one did.
struct Tool {
    program: String,
    args: Vec<String>,
    from: String,
}

impl Tool {
    fn plain(program: &str) -> Tool {
        Tool {
            program: String::from(program),
            args: Vec::new(),
            from: String::new(),
        }
    }

    /// The whole value if it names an existing file (a path with spaces);
    /// otherwise a program and its arguments separated by whitespace, so
    /// that `ccache g++` runs `ccache` with `g++` as its first argument.
    fn from_setting(name: String, value: &str) -> Tool {
        let value = value.trim();
        let mut tool = Tool::plain(value);
        tool.from = name;
        if !Path::new(value).is_file() {
            let mut words = value.split_whitespace();
            tool.program = String::from(words.next().unwrap_or_default());
            for word in words {
                tool.args.push(String::from(word));
            }
        }
        tool
    }
}

/// The compiler: one that a variable or the platform names, or clang++ if
/// it can be started and `c++` otherwise.
enum Cxx {
    Chosen(Tool),
    Preferred,
}

fn start_compiler(cxx: &mut Cxx, args: &[String], msvc: bool) -> Job {
    if let Cxx::Preferred = cxx {
        let preferred = Tool::plain(PREFERRED_CXX);
        if let Ok(job) = try_start(&preferred, args) {
            *cxx = Cxx::Chosen(preferred);
            return job;
        }
        *cxx = Cxx::Chosen(Tool::plain("c++"));
    }
    let tool = match cxx {
        Cxx::Chosen(tool) => tool,
        Cxx::Preferred => unreachable!(),
    };
    match try_start(tool, args) {
        Ok(job) => job,
        Err(err) => {
            let mut message = start_error("the C++ compiler", tool, &err);
            if tool.from.is_empty() && msvc {
                message += "MSVC's cl.exe is on PATH in a Developer Command Prompt for Visual Studio: build from one, or name a C++17 compiler with CXX=<compiler>.";
            } else if tool.from.is_empty() {
                if tool.program == "c++" {
                    message = message + "`" + PREFERRED_CXX + "` could not be started either. ";
                }
                message += "vorn builds its core with a C++17 compiler: install g++ or clang, or name one with CXX=<compiler>.";
            } else {
                message += "Set CXX=<compiler> to a C++17 compiler that can be started (g++ or clang++, for instance).";
            }
            fail(&message)
        }
    }
}

/// The first lines of the message for a program that could not be started.
fn start_error(what: &str, tool: &Tool, err: &std::io::Error) -> String {
    let mut message = String::from("error: vorn could not start ") + what + " `" + &tool.program;
    message += "`";
    if !tool.from.is_empty() {
        message = message + " named by " + &tool.from + "=" + &var(&tool.from).unwrap_or_default();
    }
    message + ": " + &err.to_string() + "\n"
}

/// A started command and its command line, for messages.
struct Job {
    child: Child,
    line: String,
}

fn try_start(tool: &Tool, args: &[String]) -> std::io::Result<Job> {
    let child = Command::new(&tool.program)
        .args(&tool.args)
        .args(args)
        .spawn()?;
    let mut line = tool.program.clone();
    for arg in tool.args.iter().chain(args) {
        line = line + " " + arg;
    }
    Ok(Job { child, line })
}

/// Waits for `job`; if it failed, says `what` it was to do, its command
/// line and the `hint`.
fn finish(job: Option<Job>, what: &str, hint: &str) {
    let mut job = match job {
        Some(job) => job,
        None => return,
    };
    let ok = match job.child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    if !ok {
        let mut message = String::from("error: vorn could not ") + what;
        message += " its C++ core; this command failed (its messages are above):\n  ";
        message = message + &job.line + "\n" + hint;
        fail(&message)
    }
}

fn fail(message: &str) -> ! {
    eprintln!("{}", message);
    exit(1)
}
