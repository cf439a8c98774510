//! MSVC's `cl.exe` for an MSVC host when no variable names a compiler,
//! found as the Visual Studio installer publishes it, so that a plain
//! terminal builds as a Developer Command Prompt does. The core includes no
//! header, so the compiler needs neither `INCLUDE` nor `LIB`.
//!
//! A module of `build.rs`, compiled only on Windows hosts.

use std::env::var;
use std::path::Path;
use std::process::{Command, Stdio};

use super::{fail, Instructions};

/// Every variable that the lookup reads.
const LOOKUP_VARIABLES: [&str; 6] = [
    "VCINSTALLDIR",
    "VSCMD_ARG_TGT_ARCH",
    "VSINSTALLDIR",
    "PATH",
    "ProgramFiles(x86)",
    "ProgramFiles",
];

/// The installer's components of the compilers for each host, with their
/// names in its window.
const X64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";
const X64_TOOLS_NAME: &str = "C++ x64/x86 build tools";
const ARM64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.ARM64";
const ARM64_TOOLS_NAME: &str = "C++ ARM64/ARM64EC build tools";

/// Under `ProgramFiles(x86)`, or `ProgramFiles` on 32-bit Windows.
const VSWHERE: &str = "\\Microsoft Visual Studio\\Installer\\vswhere.exe";

/// Under an installation: the files that name its default toolset, and
/// where the toolsets are.
const VERSION_DIR: &str = "\\VC\\Auxiliary\\Build\\";
const DEFAULT_VERSION: &str = "Microsoft.VCToolsVersion.default.txt";
const TOOLSET_VERSION_PREFIX: &str = "Microsoft.VCToolsVersion.v";
const TOOLSET_VERSION_SUFFIX: &str = ".default.txt";
const TOOLSETS: &str = "\\VC\\Tools\\MSVC\\";

/// A compiler found, and the `PATH` of its processes (empty for the
/// inherited one).
pub(super) struct Found {
    pub(super) cl: String,
    pub(super) path: String,
}

/// The host's compiler, as Visual Studio names its architecture: its
/// installer component, and where it is under a toolset's `bin`, a native
/// one first, each with the native directory a cross-hosted compiler loads
/// its DLLs from (empty for a native one).
struct HostTools {
    arch: &'static str,
    component: &'static str,
    component_name: &'static str,
    dirs: &'static [(&'static str, &'static str)],
}

fn host_tools(host: &str) -> Option<HostTools> {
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
    Some(HostTools {
        arch,
        component,
        component_name,
        dirs,
    })
}

/// The value of the variable `name`, empty when it is unset.
fn env_value(name: &str) -> String {
    var(name).unwrap_or_default()
}

/// The host's compiler: a Developer Command Prompt's `cl.exe` on `PATH`,
/// or for another architecture the host's of the prompt's installation;
/// otherwise `cl.exe` on `PATH`; otherwise the installer's latest
/// installation with the host's tools, a release before a preview. Fails
/// the build, saying where it looked, when there is none.
pub(super) fn find(host: &str, instructions: &mut Instructions) -> Found {
    for name in LOOKUP_VARIABLES {
        instructions.add("rerun-if-env-changed", name);
    }
    let tools = host_tools(host);
    // Where the lookup looked, a line each, for the message of a failure.
    let mut tried = String::new();
    let prompt_arch = if env_value("VCINSTALLDIR").is_empty() {
        String::new()
    } else {
        env_value("VSCMD_ARG_TGT_ARCH")
    };
    let prompt_for_another_arch = match &tools {
        Some(tools) => !prompt_arch.is_empty() && !prompt_arch.eq_ignore_ascii_case(tools.arch),
        None => false,
    };
    if let (true, Some(tools)) = (prompt_for_another_arch, &tools) {
        // The prompt's cl.exe makes code for another architecture.
        let root = env_value("VSINSTALLDIR");
        tried += &format!(
            "  in the installation of the Developer Command Prompt for {prompt_arch} (VSINSTALLDIR={root}): "
        );
        if let Some(found) = compiler_in_installation(&root, tools, &mut tried) {
            return found;
        }
    } else {
        if let Some(path) = std::env::var_os("PATH") {
            for dir in std::env::split_paths(&path) {
                let cl = dir.join("cl.exe");
                if cl.is_file() {
                    return Found {
                        cl: cl.to_string_lossy().into_owned(),
                        path: String::new(),
                    };
                }
            }
        }
        tried += "  on PATH: no cl.exe there\n";
    }
    let tools = match tools {
        Some(tools) => tools,
        None => not_found(
            host,
            &tried,
            "Build from a Developer Command Prompt for Visual Studio, or name a C++17 compiler with CXX=<compiler>.",
        ),
    };
    let mut program_files = env_value("ProgramFiles(x86)");
    if program_files.is_empty() {
        program_files = env_value("ProgramFiles");
    }
    let vswhere = program_files + VSWHERE;
    if !Path::new(&vswhere).is_file() {
        tried += &format!("  through the Visual Studio installer: no {vswhere}\n");
    } else {
        // A release first, and a preview only when no release has the
        // host's tools.
        let mut root = latest_installation(&vswhere, tools.component, false);
        if root.is_empty() {
            root = latest_installation(&vswhere, tools.component, true);
        }
        if root.is_empty() {
            tried += &format!(
                "  through the Visual Studio installer: {vswhere} found no installation with {}\n",
                tools.component
            );
        } else {
            tried += &format!("  in {root}, which {vswhere} found: ");
            if let Some(found) = compiler_in_installation(&root, &tools, &mut tried) {
                return found;
            }
        }
    }
    not_found(
        host,
        &tried,
        &format!(
            "Install Visual Studio with the \"Desktop development with C++\" workload, or the Build Tools for Visual Studio with the \"MSVC {}\" component ({}); or name a C++17 compiler with CXX=<compiler>.",
            tools.component_name, tools.component
        ),
    )
}

/// Fails the build: no compiler for `host`, where the lookup looked
/// (`tried`), then what to install or set.
fn not_found(host: &str, tried: &str, advice: &str) -> ! {
    fail(&format!(
        "error: vorn found no C++ compiler for the host {host}. It looked for MSVC's cl.exe:\n{tried}{advice}"
    ))
}

/// The path of the latest installation that has `component`, a preview
/// only if `preview`; empty if there is none.
fn latest_installation(vswhere: &str, component: &str, preview: bool) -> String {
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

/// The host's compiler in the installation at `root`, with the `PATH` it
/// needs; otherwise `None`, and why in `tried`.
fn compiler_in_installation(root: &str, tools: &HostTools, tried: &mut String) -> Option<Found> {
    let root = root.trim_end_matches('\\');
    let versions = format!("{root}{VERSION_DIR}");
    let version = match std::fs::read_to_string(format!("{versions}{DEFAULT_VERSION}")) {
        Ok(version) => version,
        Err(_) => match highest_toolset_version(&versions) {
            Some(version) => version,
            None => {
                *tried += &format!(
                    "no {versions}{DEFAULT_VERSION} nor {TOOLSET_VERSION_PREFIX}*{TOOLSET_VERSION_SUFFIX}\n"
                );
                return None;
            }
        },
    };
    // The file may start with a byte order mark.
    let version = version.trim_matches(|c: char| c.is_whitespace() || c == '\u{feff}');
    let bin = format!("{root}{TOOLSETS}{version}\\bin\\");
    // The compilers looked for, as `no <first> nor <second>`.
    let mut looked = String::new();
    for (dir, dlls) in tools.dirs {
        let cl = format!("{bin}{dir}\\cl.exe");
        if Path::new(&cl).is_file() {
            let mut path = String::new();
            if !dlls.is_empty() {
                path = format!("{bin}{dlls}");
                if let Ok(inherited) = var("PATH") {
                    path = format!("{path};{inherited}");
                }
            }
            return Some(Found { cl, path });
        }
        looked += if looked.is_empty() { "no " } else { " nor " };
        looked += &cl;
    }
    *tried += &looked;
    tried.push('\n');
    None
}

/// The contents of the `Microsoft.VCToolsVersion.v<toolset>.default.txt` in
/// `dir` with the highest toolset number.
fn highest_toolset_version(dir: &str) -> Option<String> {
    let mut best = (0u32, String::new());
    for entry in std::fs::read_dir(dir).ok()? {
        let name = match entry {
            Ok(entry) => entry.file_name(),
            Err(_) => continue,
        };
        let name = name.to_str().unwrap_or("");
        let toolset = name
            .strip_prefix(TOOLSET_VERSION_PREFIX)
            .and_then(|rest| rest.strip_suffix(TOOLSET_VERSION_SUFFIX))
            .and_then(|number| number.parse::<u32>().ok());
        if let Some(toolset) = toolset {
            if toolset >= best.0 {
                best = (toolset, format!("{dir}{name}"));
            }
        }
    }
    std::fs::read_to_string(&best.1).ok()
}
