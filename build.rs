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
//! On an MSVC host with no compiler variable set, `cl.exe` is looked up as
//! a plain terminal's user has it: from a Developer Command Prompt, on
//! `PATH`, or through the Visual Studio installer (the `msvc` module, which
//! only Windows hosts compile).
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
    // With the `PATH` of the compiler's processes, when it needs another.
    #[cfg(windows)]
    let (mut cxx, cxx_path) = if cxx_value.trim().is_empty() && msvc {
        msvc::find(&host, &mut lines)
    } else {
        (String::from(cxx_value.trim()), String::new())
    };
    #[cfg(not(windows))]
    let (mut cxx, cxx_path) = (String::from(cxx_value.trim()), String::new());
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
        let mut started = start(&cxx, &cxx_from, &args, &cxx_path);
        if try_preferred && started.is_err() {
            preferred_failed = true;
            cxx = String::from("c++");
            started = start(&cxx, "", &args, "");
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
                    message += "Name a C++17 compiler that can be started with CXX=<compiler>.";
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
/// with its own leading arguments, then the lines of `args`; with `path`
/// as its `PATH` unless that is empty.
fn start(value: &str, from: &str, args: &str, path: &str) -> std::io::Result<Job> {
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
    if !path.is_empty() {
        command.env("PATH", path);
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

/// MSVC's `cl.exe` for an MSVC host when no variable names a compiler,
/// found as the Visual Studio installer publishes it, so that a plain
/// terminal builds as a Developer Command Prompt does. The core includes no
/// header, so the compiler needs neither `INCLUDE` nor `LIB`.
#[cfg(windows)]
mod msvc {
    use std::env::var;
    use std::path::Path;
    use std::process::{Command, Stdio};

    /// Every variable that the lookup reads.
    const READS: [&str; 6] = [
        "VCINSTALLDIR",
        "VSCMD_ARG_TGT_ARCH",
        "VSINSTALLDIR",
        "PATH",
        "ProgramFiles(x86)",
        "ProgramFiles",
    ];
    /// The installer's components of the compilers for each host, with
    /// their names in its window.
    const X64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";
    const X64_TOOLS_NAME: &str = "C++ x64/x86 build tools";
    const ARM64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.ARM64";
    const ARM64_TOOLS_NAME: &str = "C++ ARM64/ARM64EC build tools";
    /// A failure's message: where the lookup looked, a line each, then
    /// what to install or set.
    const NOT_FOUND: [&str; 2] = [
        "error: vorn found no C++ compiler for the host ",
        ". It looked for MSVC's cl.exe:\n",
    ];
    const NOT_ON_PATH: &str = "  on PATH: no cl.exe there\n";
    const IN_PROMPT: [&str; 3] = [
        "  in the installation of the Developer Command Prompt for ",
        " (VSINSTALLDIR=",
        "): ",
    ];
    const NO_INSTALLER: &str = "  through the Visual Studio installer: no ";
    const NO_INSTALLATION: [&str; 2] = [
        "  through the Visual Studio installer: ",
        " found no installation with ",
    ];
    const IN_INSTALLATION: [&str; 3] = ["  in ", ", which ", " found: "];
    const INSTALL: [&str; 3] = [
        "Install Visual Studio with the \"Desktop development with C++\" workload, or the Build Tools for Visual Studio with the \"MSVC ",
        "\" component (",
        "); or name a C++17 compiler with CXX=<compiler>.",
    ];
    /// For a host whose compiler the installer does not name.
    const USE_PROMPT: &str = "Build from a Developer Command Prompt for Visual Studio, or name a C++17 compiler with CXX=<compiler>.";
    /// Under `ProgramFiles(x86)`, or `ProgramFiles` on 32-bit Windows.
    const VSWHERE: &str = "\\Microsoft Visual Studio\\Installer\\vswhere.exe";
    /// Under an installation: the files that name its default toolset, and
    /// where the toolsets are.
    const VERSION_DIR: &str = "\\VC\\Auxiliary\\Build\\";
    const DEFAULT_VERSION: &str = "Microsoft.VCToolsVersion.default.txt";
    const TOOLSET_VERSION: [&str; 2] = ["Microsoft.VCToolsVersion.v", ".default.txt"];
    const TOOLSETS: &str = "\\VC\\Tools\\MSVC\\";

    /// The host's compiler, as Visual Studio names its architecture: its
    /// installer component, and where it is under a toolset's `bin`, a
    /// native one first, each with the native directory a cross-hosted
    /// compiler loads its DLLs from (empty for a native one).
    struct Tools {
        arch: &'static str,
        component: &'static str,
        component_name: &'static str,
        dirs: &'static [(&'static str, &'static str)],
    }

    fn tools(host: &str) -> Option<Tools> {
        let (arch, component, component_name, dirs): (_, _, _, &'static [_]) =
            if host.starts_with("x86_64-") {
                ("x64", X64_TOOLS, X64_TOOLS_NAME, &[("HostX64\\x64", "")])
            } else if host.starts_with("i686-") || host.starts_with("i586-") {
                let dirs = &[("HostX86\\x86", ""), ("HostX64\\x86", "HostX64\\x64")];
                ("x86", X64_TOOLS, X64_TOOLS_NAME, dirs)
            } else if host.starts_with("aarch64-") {
                let dirs = &[("HostARM64\\arm64", ""), ("HostX64\\arm64", "HostX64\\x64")];
                ("arm64", ARM64_TOOLS, ARM64_TOOLS_NAME, dirs)
            } else {
                return None;
            };
        Some(Tools {
            arch,
            component,
            component_name,
            dirs,
        })
    }

    fn read(name: &str) -> String {
        var(name).unwrap_or_default()
    }

    /// The compiler and the `PATH` it needs (empty for the inherited one):
    /// a Developer Command Prompt's `cl.exe` on `PATH`, or for another
    /// architecture the host's of the prompt's installation; otherwise
    /// `cl.exe` on `PATH`; otherwise the installer's latest installation
    /// with the host's tools, a release before a preview. Fails the build,
    /// saying where it looked, when there is none.
    pub fn find(host: &str, lines: &mut String) -> (String, String) {
        for name in READS {
            lines.push_str("cargo:rerun-if-env-changed=");
            lines.push_str(name);
            lines.push('\n');
        }
        let tools = tools(host);
        let mut tried = String::new();
        let prompt_arch = if read("VCINSTALLDIR").is_empty() {
            String::new()
        } else {
            read("VSCMD_ARG_TGT_ARCH")
        };
        let other_arch = match &tools {
            Some(t) => !prompt_arch.is_empty() && !prompt_arch.eq_ignore_ascii_case(t.arch),
            None => false,
        };
        if let (true, Some(t)) = (other_arch, &tools) {
            // The prompt's cl.exe makes code for another architecture.
            let root = read("VSINSTALLDIR");
            tried = tried + IN_PROMPT[0] + &prompt_arch + IN_PROMPT[1] + &root + IN_PROMPT[2];
            if let Some(found) = in_installation(&root, t, &mut tried) {
                return found;
            }
        } else {
            if let Some(path) = std::env::var_os("PATH") {
                for dir in std::env::split_paths(&path) {
                    let cl = dir.join("cl.exe");
                    if cl.is_file() {
                        return (cl.to_string_lossy().into_owned(), String::new());
                    }
                }
            }
            tried += NOT_ON_PATH;
        }
        let not_found = String::from(NOT_FOUND[0]) + host + NOT_FOUND[1];
        let t = match tools {
            Some(t) => t,
            None => super::fail(&(not_found + &tried + USE_PROMPT)),
        };
        let mut programs = read("ProgramFiles(x86)");
        if programs.is_empty() {
            programs = read("ProgramFiles");
        }
        let vswhere = programs + VSWHERE;
        if !Path::new(&vswhere).is_file() {
            tried = tried + NO_INSTALLER + &vswhere + "\n";
        } else {
            // A release first, and a preview only when no release has the
            // host's tools.
            let mut root = installation(&vswhere, t.component, false);
            if root.is_empty() {
                root = installation(&vswhere, t.component, true);
            }
            if root.is_empty() {
                tried =
                    tried + NO_INSTALLATION[0] + &vswhere + NO_INSTALLATION[1] + t.component + "\n";
            } else {
                tried = tried
                    + IN_INSTALLATION[0]
                    + &root
                    + IN_INSTALLATION[1]
                    + &vswhere
                    + IN_INSTALLATION[2];
                if let Some(found) = in_installation(&root, &t, &mut tried) {
                    return found;
                }
            }
        }
        let install = String::from(INSTALL[0]) + t.component_name + INSTALL[1] + t.component;
        super::fail(&(not_found + &tried + &install + INSTALL[2]))
    }

    /// The path of the latest installation that has `component`, a preview
    /// only if `preview`; empty if there is none.
    fn installation(vswhere: &str, component: &str, preview: bool) -> String {
        let mut command = Command::new(vswhere);
        command.args([
            "-nologo",
            "-latest",
            "-products",
            "*",
            "-requires",
            component,
            "-property",
            "installationPath",
        ]);
        if preview {
            command.arg("-prerelease");
        }
        command.stdin(Stdio::null()).stderr(Stdio::null());
        match command.output() {
            Ok(output) if output.status.success() => {
                let text = String::from_utf8_lossy(&output.stdout);
                String::from(text.lines().next().unwrap_or("").trim())
            }
            _ => String::new(),
        }
    }

    /// The host's compiler in the installation at `root`, with the `PATH`
    /// it needs; otherwise `None`, and why in `tried`.
    fn in_installation(root: &str, t: &Tools, tried: &mut String) -> Option<(String, String)> {
        let root = root.trim_end_matches('\\');
        let versions = String::from(root) + VERSION_DIR;
        let version = match std::fs::read_to_string(versions.clone() + DEFAULT_VERSION) {
            Ok(version) => version,
            Err(_) => match highest_toolset_version(&versions) {
                Some(version) => version,
                None => {
                    let missing = String::from("no ") + &versions + DEFAULT_VERSION + " nor ";
                    tried.push_str(
                        &(missing + TOOLSET_VERSION[0] + "*" + TOOLSET_VERSION[1] + "\n"),
                    );
                    return None;
                }
            },
        };
        // The file may start with a byte order mark.
        let version = version.trim_matches(|c: char| c.is_whitespace() || c == '\u{feff}');
        let bin = String::from(root) + TOOLSETS + version + "\\bin\\";
        let mut looked = String::new();
        for (dir, dlls) in t.dirs {
            let cl = bin.clone() + dir + "\\cl.exe";
            if Path::new(&cl).is_file() {
                let mut path = String::new();
                if !dlls.is_empty() {
                    path = bin + dlls;
                    if let Ok(inherited) = var("PATH") {
                        path = path + ";" + &inherited;
                    }
                }
                return Some((cl, path));
            }
            looked.push_str(if looked.is_empty() { "no " } else { " nor " });
            looked.push_str(&cl);
        }
        tried.push_str(&looked);
        tried.push('\n');
        None
    }

    /// The contents of the `Microsoft.VCToolsVersion.v<toolset>.default.txt`
    /// in `dir` with the highest toolset number.
    fn highest_toolset_version(dir: &str) -> Option<String> {
        let mut best = (0u32, String::new());
        for entry in std::fs::read_dir(dir).ok()? {
            let name = match entry {
                Ok(entry) => entry.file_name(),
                Err(_) => continue,
            };
            let name = name.to_str().unwrap_or("");
            let toolset = name
                .strip_prefix(TOOLSET_VERSION[0])
                .and_then(|rest| rest.strip_suffix(TOOLSET_VERSION[1]))
                .and_then(|number| number.parse::<u32>().ok());
            if let Some(toolset) = toolset {
                if toolset >= best.0 {
                    best = (toolset, String::from(dir) + name);
                }
            }
        }
        std::fs::read_to_string(&best.1).ok()
    }
}
