//! Compiles the C++ core into a static library for the host: a proc-macro
//! runs inside the compiler, so the core is always built for the machine that
//! runs the build, even when the user cross-compiles. The core needs nothing
//! but the C library, so no C++ runtime library is linked.

use std::env;
use std::process::{Child, Command};

/// The core, as two translation units that include its sources: built side
/// by side, each in a fraction of a second.
const UNITS: [&str; 2] = ["unit_lexing", "unit_expanding"];

fn main() {
    let host = env::var("HOST").unwrap_or_default();
    let out_dir = env::var("OUT_DIR").unwrap_or_default();
    let msvc = host.ends_with("-windows-msvc");
    println!("cargo:rerun-if-changed=src");

    let cxx = tool(&host, "CXX").unwrap_or_else(|| default_cxx(&host).to_string());
    let ar = tool(&host, "AR").unwrap_or_else(|| if msvc { "lib.exe" } else { "ar" }.to_string());
    let flags = flags(msvc);
    let parallel = env::var("NUM_JOBS").map(|n| n != "1").unwrap_or(true);

    let mut objects = Vec::new();
    let mut running: Vec<(Command, Child)> = Vec::new();
    for unit in UNITS {
        let source = String::from("src/") + unit + ".cpp";
        let object = out_dir.clone() + "/" + unit + if msvc { ".obj" } else { ".o" };
        let mut cmd = Command::new(&cxx);
        cmd.args(&flags);
        if msvc {
            cmd.arg(String::from("/Fo") + &object)
                .arg("/c")
                .arg(&source);
        } else {
            cmd.arg("-c").arg(&source).arg("-o").arg(&object);
        }
        objects.push(object);
        let child = start(&mut cmd, "the C++ compiler", &cxx);
        running.push((cmd, child));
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
    let _ = std::fs::remove_file(&lib);
    let mut archive = Command::new(&ar);
    if msvc {
        archive.arg("/nologo").arg(String::from("/OUT:") + &lib);
    } else {
        archive.arg("crs").arg(&lib);
    }
    archive.args(&objects);
    let child = start(&mut archive, "the archiver", &ar);
    finish(Some((archive, child)));

    println!("cargo:rustc-link-search=native={}", out_dir);
    println!("cargo:rustc-link-lib=static=vorn_core");
}

/// `<TOOL>_<host>` (with `-` and with `_`), then `HOST_<TOOL>`, then `<TOOL>`.
fn tool(host: &str, tool: &str) -> Option<String> {
    let names = [
        String::from(tool) + "_" + host,
        String::from(tool) + "_" + &host.replace('-', "_"),
        String::from("HOST_") + tool,
        String::from(tool),
    ];
    let mut found = None;
    for name in &names {
        println!("cargo:rerun-if-env-changed={}", name);
        if found.is_none() {
            found = env::var(name).ok().filter(|v| !v.is_empty());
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
    let opt = env::var("OPT_LEVEL").unwrap_or_else(|_| "0".into());
    let debug =
        matches!(env::var("DEBUG").as_deref(), Ok(d) if d != "false" && d != "0" && d != "none");
    let mut flags: Vec<String> = Vec::new();
    if msvc {
        for f in ["/nologo", "/std:c++17", "/MD", "/GR-"] {
            flags.push(f.into());
        }
        flags.push(match opt.as_str() {
            "0" => "/Od".into(),
            "s" | "z" => "/O1".into(),
            _ => "/O2".into(),
        });
        if debug {
            flags.push("/Z7".into());
        }
    } else {
        for f in [
            "-std=c++17",
            "-fPIC",
            "-fvisibility=hidden",
            "-fno-exceptions",
            "-fno-rtti",
        ] {
            flags.push(f.into());
        }
        flags.push(match opt.as_str() {
            "s" | "z" => "-Os".into(),
            level => String::from("-O") + level,
        });
        if debug {
            flags.push("-g".into());
        }
    }
    flags
}

fn start(cmd: &mut Command, what: &str, program: &str) -> Child {
    match cmd.spawn() {
        Ok(child) => child,
        Err(err) => {
            eprintln!(
                "error: vorn could not start {} `{}`: {}\n\
                 vorn builds its core with a C++17 compiler: install g++ or clang, \
                 or name one with CXX=<compiler> (and the archiver with AR=<archiver>).",
                what, program, err
            );
            std::process::exit(1);
        }
    }
}

/// Waits for a started command; its own output has already gone to the
/// build log.
fn finish(job: Option<(Command, Child)>) {
    let (cmd, mut child) = match job {
        Some(job) => job,
        None => return,
    };
    match child.wait() {
        Ok(status) if status.success() => {}
        result => {
            let why = match result {
                Ok(status) => status.to_string(),
                Err(err) => err.to_string(),
            };
            eprintln!(
                "error: vorn could not build its C++ core ({}):\n  {:?}",
                why, cmd
            );
            eprintln!(
                "Choose another compiler with CXX=<compiler> (or HOST_CXX, or CXX_<host triple>), \
                 and another archiver with AR=<archiver>."
            );
            std::process::exit(1);
        }
    }
}
