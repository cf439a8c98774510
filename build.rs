//! Compiles the C++ core into a static library for the host: a proc-macro
//! runs inside the compiler, so the core is always built for the machine that
//! runs the build, even when the user cross-compiles.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

/// The core's sources, compiled as two translation units that include them:
/// most of a unit's compile time goes to the standard headers, so fewer units
/// build faster, and two can run side by side.
const BATCHES: &[&[&str]] = &[
    &["src/tokens.cpp"],
    &[
        "src/item.cpp",
        "src/rules.cpp",
        "src/expand/startup.cpp",
        "src/expand/statics.cpp",
        "src/expand/exit.cpp",
        "src/entry.cpp",
    ],
];

fn main() {
    let host = env::var("HOST").expect("cargo sets HOST");
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let msvc = host.ends_with("-windows-msvc");

    watch_sources(Path::new("src"));
    let cxx = choose_tool(&host, "CXX", default_cxx(&host));
    let ar = choose_tool(&host, "AR", if msvc { "lib.exe" } else { "ar" });

    let flags = compile_flags(msvc);
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);

    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it"));
    let mut objects = Vec::new();
    let mut running: Vec<(Command, Child)> = Vec::new();
    for (n, batch) in BATCHES.iter().enumerate() {
        let source = out_dir.join(format!("vorn_core_{n}.cpp"));
        let includes: String = batch
            .iter()
            .map(|file| format!("#include \"{}\"\n", root.join(file).display()))
            .collect();
        if fs::read_to_string(&source).ok().as_deref() != Some(includes.as_str()) {
            fs::write(&source, includes).expect("OUT_DIR is writable");
        }
        let object = out_dir.join(format!("vorn_core_{n}.{}", if msvc { "obj" } else { "o" }));
        let mut cmd = Command::new(&cxx);
        cmd.args(&flags);
        if msvc {
            cmd.arg(format!("/Fo{}", object.display()))
                .arg("/c")
                .arg(&source);
        } else {
            cmd.arg("-c").arg(&source).arg("-o").arg(&object);
        }
        objects.push(object);
        if running.len() == jobs {
            let (cmd, child) = running.remove(0);
            finish(cmd, child.wait_with_output());
        }
        let child = spawn(&mut cmd);
        running.push((cmd, child));
    }
    for (cmd, child) in running {
        finish(cmd, child.wait_with_output());
    }

    let lib = out_dir.join(if msvc {
        "vorn_core.lib"
    } else {
        "libvorn_core.a"
    });
    let _ = fs::remove_file(&lib);
    let mut archive = Command::new(&ar);
    if msvc {
        archive
            .arg("/nologo")
            .arg(format!("/OUT:{}", lib.display()));
    } else {
        archive.arg("crs").arg(&lib);
    }
    archive.args(&objects);
    let child = spawn(&mut archive);
    finish(archive, child.wait_with_output());

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=vorn_core");
    if let Some(runtime) = cxx_runtime(&host) {
        println!("cargo:rustc-link-lib=dylib={runtime}");
    }
}

fn watch_sources(dir: &Path) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(_) => return,
    };
    for entry in entries.flatten() {
        let path = entry.path();
        if path.is_dir() {
            watch_sources(&path);
        } else if matches!(path.extension().and_then(|e| e.to_str()), Some("cpp" | "h")) {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
}

/// `<TOOL>_<host>` (with `-` and with `_`), then `HOST_<TOOL>`, then `<TOOL>`.
fn choose_tool(host: &str, tool: &str, default: &str) -> OsString {
    let names = [
        format!("{tool}_{host}"),
        format!("{tool}_{}", host.replace('-', "_")),
        format!("HOST_{tool}"),
        tool.to_string(),
    ];
    for name in &names {
        println!("cargo:rerun-if-env-changed={name}");
    }
    names
        .iter()
        .find_map(|name| env::var_os(name).filter(|v| !v.is_empty()))
        .unwrap_or_else(|| default.into())
}

fn default_cxx(host: &str) -> &'static str {
    if host.ends_with("-windows-msvc") {
        "cl.exe"
    } else if uses_libcxx(host) {
        "clang++"
    } else {
        "c++"
    }
}

fn uses_libcxx(host: &str) -> bool {
    host.contains("-apple-") || host.contains("bsd") || host.contains("dragonfly")
}

fn cxx_runtime(host: &str) -> Option<&'static str> {
    if host.ends_with("-windows-msvc") {
        None
    } else if uses_libcxx(host) {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

fn compile_flags(msvc: bool) -> Vec<String> {
    let opt = env::var("OPT_LEVEL").unwrap_or_else(|_| "0".into());
    let debug = env::var("DEBUG").map(|d| d != "false" && d != "0" && d != "none");
    let debug = debug.unwrap_or(false);
    let mut flags: Vec<String> = Vec::new();
    if msvc {
        flags.extend(["/nologo", "/std:c++17", "/EHsc", "/MD"].map(String::from));
        flags.push(match opt.as_str() {
            "0" => "/Od".into(),
            "s" | "z" => "/O1".into(),
            _ => "/O2".into(),
        });
        if debug {
            flags.push("/Z7".into());
        }
    } else {
        flags.extend(["-std=c++17", "-fPIC", "-fvisibility=hidden"].map(String::from));
        flags.push(match opt.as_str() {
            "s" | "z" => "-Os".into(),
            level => format!("-O{level}"),
        });
        if debug {
            flags.push("-g".into());
        }
    }
    flags
}

fn spawn(cmd: &mut Command) -> Child {
    cmd.stdout(Stdio::piped()).stderr(Stdio::piped());
    cmd.spawn().unwrap_or_else(|err| {
        fail(cmd, &format!("could not be started: {err}"), "");
    })
}

fn finish(cmd: Command, result: std::io::Result<Output>) {
    match result {
        Ok(out) if out.status.success() => {}
        Ok(out) => {
            let mut text = String::from_utf8_lossy(&out.stdout).into_owned();
            text.push_str(&String::from_utf8_lossy(&out.stderr));
            fail(&cmd, &format!("failed ({})", out.status), &text);
        }
        Err(err) => fail(&cmd, &format!("could not be waited for: {err}"), ""),
    }
}

fn fail(cmd: &Command, what: &str, output: &str) -> ! {
    let mut line = cmd.get_program().to_string_lossy().into_owned();
    for arg in cmd.get_args() {
        line.push(' ');
        line.push_str(&arg.to_string_lossy());
    }
    eprintln!("error: vorn needs a C++17 compiler to build its core, and this command {what}:");
    eprintln!("  {line}");
    if !output.is_empty() {
        eprintln!("{output}");
    }
    eprintln!(
        "Choose another compiler with CXX=<compiler> (or HOST_CXX, or CXX_<host triple>), \
         and another archiver with AR=<archiver>."
    );
    std::process::exit(1);
}
