//! Compiles the C++ core into a static library for the host: a proc-macro
//! runs inside the compiler, so the core is always built for the machine that
//! runs the build, even when the user cross-compiles. The core needs nothing
//! but the C library, so no C++ runtime library is linked.
//!
//! This script is on every user's critical path, so it sticks to the few
//! std facilities it needs: generic helpers would cost more to compile than
//! the work they do.

use std::env::var;
use std::process::{exit, Child, Command};

/// The core, as two translation units that include its sources: built side
/// by side, each in a fraction of a second.
const UNITS: [&str; 2] = ["unit_lexing", "unit_expanding"];

/// Without a compiler variable, clang++ is tried first: it compiles the core
/// in about half the time of g++ at -O0.
const PREFERRED_CXX: &str = "clang++";

fn main() {
    let host = var("HOST").unwrap_or_default();
    let out_dir = var("OUT_DIR").unwrap_or_default();
    let msvc = host.ends_with("-windows-msvc");
    let mut lines = String::from("cargo:rerun-if-changed=src\n");
    let chosen = tool(&host, "CXX", &mut lines);
    let ar = match tool(&host, "AR", &mut lines) {
        Some(ar) => ar,
        None => String::from(if msvc { "lib.exe" } else { "ar" }),
    };
    let flags = flags(msvc);
    let mut cxx = match chosen {
        Some(cxx) => Cxx::Chosen(cxx),
        None if default_cxx(&host) == "c++" => Cxx::Preferred,
        None => Cxx::Chosen(String::from(default_cxx(&host))),
    };
    let parallel = var("NUM_JOBS").unwrap_or_default() != "1";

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
        running.push(start_compiler(&mut cxx, &args));
        if !parallel {
            finish(running.pop());
        }
    }
    while !running.is_empty() {
        finish(running.pop());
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
    finish(Some(start(&ar, &args, "the archiver")));

    lines = lines + "cargo:rustc-link-search=native=" + &out_dir + "\n";
    lines += "cargo:rustc-link-lib=static=vorn_core\n";
    print!("{}", lines);
}

fn tool(host: &str, tool: &str, lines: &mut String) -> Option<String> {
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
            if let Ok(value) = var(name) {
                if !value.is_empty() {
                    found = Some(value);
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

/// The compiler: one that a variable or the platform names, or clang++ if
/// it can be started and `c++` otherwise.
enum Cxx {
    Chosen(String),
    Preferred,
}

fn start_compiler(cxx: &mut Cxx, args: &[String]) -> Job {
    if let Cxx::Preferred = cxx {
        let job = try_start(PREFERRED_CXX, args);
        *cxx = Cxx::Chosen(String::from(if job.is_ok() {
            PREFERRED_CXX
        } else {
            "c++"
        }));
        if let Ok(job) = job {
            return job;
        }
    }
    match cxx {
        Cxx::Chosen(program) => start(program, args, "the C++ compiler"),
        Cxx::Preferred => unreachable!(),
    }
}

/// A started command and its command line, for messages.
struct Job {
    child: Child,
    line: String,
}

fn try_start(program: &str, args: &[String]) -> std::io::Result<Job> {
    let child = Command::new(program).args(args).spawn()?;
    let mut line = String::from(program);
    for arg in args {
        line = line + " " + arg;
    }
    Ok(Job { child, line })
}

fn start(program: &str, args: &[String], what: &str) -> Job {
    match try_start(program, args) {
        Ok(job) => job,
        Err(err) => {
            let mut message = String::from("error: vorn could not start ") + what + " `" + program;
            message = message + "`: " + &err.to_string() + "\n";
            message += "vorn builds its core with a C++17 compiler: install g++ or clang, or name one with CXX=<compiler> (and the archiver with AR=<archiver>).";
            fail(&message)
        }
    }
}

fn finish(job: Option<Job>) {
    let mut job = match job {
        Some(job) => job,
        None => return,
    };
    let ok = match job.child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    if !ok {
        let mut message =
            String::from("error: vorn could not build its C++ core; this command failed:\n  ");
        message = message + &job.line + "\n";
        message += "Choose another compiler with CXX=<compiler> (or HOST_CXX, or CXX_<host triple>), and another archiver with AR=<archiver>.";
        fail(&message)
    }
}

fn fail(message: &str) -> ! {
    eprintln!("{}", message);
    exit(1)
}
