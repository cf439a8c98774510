//! An MSVC host as its users have it, without Visual Studio: the build
//! script, built for `x86_64-pc-windows-gnu` by Rust 1.63, runs under wine
//! as cargo runs it on an MSVC host, in a simulated Visual Studio layout,
//! with stand-ins for `vswhere.exe`, `cl.exe` and `rustc.exe`
//! (`tests/fixtures/msvc_stand_in/`); and the core compiles in MSVC mode
//! with no include path, through clang standing in for `cl.exe` without
//! `INCLUDE`. No real `cl.exe` runs here.
mod support;

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

use support::{
    all_there, in_order, on_path, report, rust_1_63_library_path, rust_1_63_root, text, tmp_path,
    wine_boot, wine_environment, wine_prefix, wine_ready, MINGW_CC,
};

fn repo() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

const COMMUNITY: &str = r"C:\Program Files\Microsoft Visual Studio\2022\Community";
const BUILD_TOOLS: &str = r"C:\Program Files (x86)\Microsoft Visual Studio\2022\BuildTools";
const PREVIEW: &str = r"C:\Program Files\Microsoft Visual Studio\2022\Preview";
const VSWHERE: &str = r"C:\Program Files (x86)\Microsoft Visual Studio\Installer\vswhere.exe";

const X64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";
const ARM64_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.ARM64";

const DEFAULT_VERSION: &str = "Microsoft.VCToolsVersion.default.txt";

/// The variables the lookup reads, each of which must rerun the script.
const LOOKUP_VARIABLES: [&str; 6] = [
    "VCINSTALLDIR",
    "VSCMD_ARG_TGT_ARCH",
    "VSINSTALLDIR",
    "PATH",
    "ProgramFiles(x86)",
    "ProgramFiles",
];

/// An installation as the installer records it and as it lies on disk.
#[derive(Clone, Copy)]
struct Installation {
    root: &'static str,
    product: &'static str,
    preview: bool,
    version: &'static str,
    components: &'static [&'static str],
    /// Files of `VC\Auxiliary\Build`, with what they hold.
    version_files: &'static [(&'static str, &'static str)],
    /// The directories of `VC\Tools\MSVC` that hold a `cl.exe`.
    compilers: &'static [&'static str],
}

/// Community 2022 with the x64/x86 and ARM64 tools of its default toolset,
/// and a newer toolset beside it that is not the default.
const COMMUNITY_2022: Installation = Installation {
    root: COMMUNITY,
    product: "Microsoft.VisualStudio.Product.Community",
    preview: false,
    version: "17.8.34330.188",
    components: &[X64_TOOLS, ARM64_TOOLS],
    version_files: &[
        (DEFAULT_VERSION, "14.38.33130\r\n"),
        (
            "Microsoft.VCToolsVersion.v143.default.txt",
            "14.38.33130\r\n",
        ),
    ],
    compilers: &[
        r"14.38.33130\bin\HostX64\x64",
        r"14.38.33130\bin\HostX64\x86",
        r"14.38.33130\bin\HostX86\x86",
        r"14.38.33130\bin\HostX86\x64",
        r"14.38.33130\bin\HostARM64\arm64",
        r"14.38.33130\bin\HostX64\arm64",
        r"14.39.33519\bin\HostX64\x64",
    ],
};

/// Community with the x64/x86 tools only.
const COMMUNITY_X64: Installation = Installation {
    components: &[X64_TOOLS],
    compilers: &[
        r"14.38.33130\bin\HostX64\x64",
        r"14.38.33130\bin\HostX86\x86",
    ],
    ..COMMUNITY_2022
};

const BUILD_TOOLS_2022: Installation = Installation {
    root: BUILD_TOOLS,
    product: "Microsoft.VisualStudio.Product.BuildTools",
    components: &[X64_TOOLS],
    compilers: &[r"14.38.33130\bin\HostX64\x64"],
    ..COMMUNITY_2022
};

/// A preview, newer than the release.
const PREVIEW_2022: Installation = Installation {
    root: PREVIEW,
    preview: true,
    version: "17.9.34321.82",
    components: &[X64_TOOLS],
    version_files: &[(DEFAULT_VERSION, "14.39.33519\r\n")],
    compilers: &[r"14.39.33519\bin\HostX64\x64"],
    ..COMMUNITY_2022
};

/// Only the toolsets' own default files, of VS 2019's toolset and of VS
/// 2022's.
const VERSIONED_ONLY: Installation = Installation {
    version_files: &[
        (
            "Microsoft.VCToolsVersion.v142.default.txt",
            "14.29.30133\r\n",
        ),
        (
            "Microsoft.VCToolsVersion.v143.default.txt",
            "14.38.33130\r\n",
        ),
    ],
    compilers: &[
        r"14.29.30133\bin\HostX64\x64",
        r"14.38.33130\bin\HostX64\x64",
    ],
    ..COMMUNITY_X64
};

const NO_VERSION_FILE: Installation = Installation {
    version_files: &[],
    ..COMMUNITY_X64
};

/// The ARM64 tools, only as cross compilers hosted on x64.
const ARM64_CROSS_ONLY: Installation = Installation {
    compilers: &[
        r"14.38.33130\bin\HostX64\x64",
        r"14.38.33130\bin\HostX64\arm64",
    ],
    ..COMMUNITY_2022
};

/// The x64/x86 component recorded, but no compiler hosted on x64 on disk.
const X64_COMPILER_MISSING: Installation = Installation {
    compilers: &[r"14.38.33130\bin\HostX86\x86"],
    ..COMMUNITY_X64
};

/// A stand-in `cl.exe` of no installation, for `PATH` and `CXX`.
const LOOSE_CL: &str = r"C:\tools\cl.exe";

/// What a run of the build script must give.
enum Expected {
    /// Both units compiled by this `cl.exe`, with this directory put first
    /// on its `PATH` (or the script's own `PATH`).
    Compiler(String, Option<String>),
    /// A failure whose message holds these texts, in this order.
    Fails(Vec<String>),
}

struct Case {
    what: &'static str,
    host: &'static str,
    /// None: no installer, so no `vswhere.exe`.
    installations: Option<&'static [Installation]>,
    env: Vec<(&'static str, String)>,
    expected: Expected,
}

fn tools_dir(root: &str, dir: &str) -> String {
    format!(r"{root}\VC\Tools\MSVC\{dir}")
}

fn cl_of(root: &str, dir: &str) -> String {
    format!(r"{}\cl.exe", tools_dir(root, dir))
}

fn compiler(cl: String) -> Expected {
    Expected::Compiler(cl, None)
}

fn fails(texts: &[&str]) -> Expected {
    Expected::Fails(texts.iter().map(|t| t.to_string()).collect())
}

/// The table of layouts. The last lines of every failure say what to
/// install or set.
fn cases() -> Vec<Case> {
    let install = "Install Visual Studio with the \"Desktop development with C++\" workload, or the Build Tools for Visual Studio with the \"MSVC C++";
    let set = "or name a C++17 compiler with CXX=<compiler>.";
    let x64 = X64_TOOLS;
    let native_x64 = cl_of(COMMUNITY, r"14.38.33130\bin\HostX64\x64");
    let no_x64_compiler = format!("no {native_x64}");
    let no_version = format!(
        r"in {COMMUNITY}, which {VSWHERE} found: no {COMMUNITY}\VC\Auxiliary\Build\{DEFAULT_VERSION} nor Microsoft.VCToolsVersion.v*.default.txt"
    );
    let no_arm64 = format!("{VSWHERE} found no installation with {ARM64_TOOLS}");
    let no_vswhere = format!("through the Visual Studio installer: no {VSWHERE}");
    let prompt_for_x86 = vec![
        ("VCINSTALLDIR", format!(r"{COMMUNITY}\VC\")),
        ("VSINSTALLDIR", format!(r"{COMMUNITY}\")),
        ("VSCMD_ARG_TGT_ARCH", "x86".to_owned()),
        (
            "WINEPATH",
            tools_dir(COMMUNITY, r"14.38.33130\bin\HostX64\x86"),
        ),
    ];
    vec![
        Case {
            what: "Community",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[COMMUNITY_2022]),
            env: vec![],
            expected: compiler(native_x64.clone()),
        },
        Case {
            what: "Build Tools only",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[BUILD_TOOLS_2022]),
            env: vec![],
            expected: compiler(cl_of(BUILD_TOOLS, r"14.38.33130\bin\HostX64\x64")),
        },
        Case {
            what: "a preview only",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[PREVIEW_2022]),
            env: vec![],
            expected: compiler(cl_of(PREVIEW, r"14.39.33519\bin\HostX64\x64")),
        },
        Case {
            what: "a release and a newer preview",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[PREVIEW_2022, COMMUNITY_X64]),
            env: vec![],
            expected: compiler(native_x64.clone()),
        },
        Case {
            what: "only the toolsets' versioned default files",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[VERSIONED_ONLY]),
            env: vec![],
            expected: compiler(native_x64.clone()),
        },
        Case {
            what: "no version file",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[NO_VERSION_FILE]),
            env: vec![],
            expected: fails(&[&no_version, install, x64, set]),
        },
        Case {
            what: "no compiler for an arm64 host",
            host: "aarch64-pc-windows-msvc",
            installations: Some(&[COMMUNITY_X64]),
            env: vec![],
            expected: fails(&["on PATH: no cl.exe", &no_arm64, install, ARM64_TOOLS, set]),
        },
        Case {
            what: "no compiler for the host on disk",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[X64_COMPILER_MISSING]),
            env: vec![],
            expected: fails(&[&no_x64_compiler, install, set]),
        },
        Case {
            what: "a Developer Prompt for x86",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[COMMUNITY_2022]),
            env: prompt_for_x86,
            expected: compiler(native_x64.clone()),
        },
        Case {
            what: "cl.exe on PATH",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[COMMUNITY_2022]),
            env: vec![("WINEPATH", r"C:\tools".to_owned())],
            expected: compiler(LOOSE_CL.to_owned()),
        },
        Case {
            what: "an i686 host",
            host: "i686-pc-windows-msvc",
            installations: Some(&[COMMUNITY_2022]),
            env: vec![],
            expected: compiler(cl_of(COMMUNITY, r"14.38.33130\bin\HostX86\x86")),
        },
        Case {
            what: "an arm64 host",
            host: "aarch64-pc-windows-msvc",
            installations: Some(&[COMMUNITY_2022]),
            env: vec![],
            expected: compiler(cl_of(COMMUNITY, r"14.38.33130\bin\HostARM64\arm64")),
        },
        Case {
            what: "an arm64 host with cross compilers only",
            host: "aarch64-pc-windows-msvc",
            installations: Some(&[ARM64_CROSS_ONLY]),
            env: vec![],
            expected: Expected::Compiler(
                cl_of(COMMUNITY, r"14.38.33130\bin\HostX64\arm64"),
                Some(tools_dir(COMMUNITY, r"14.38.33130\bin\HostX64\x64")),
            ),
        },
        Case {
            what: "nothing installed",
            host: "x86_64-pc-windows-msvc",
            installations: None,
            env: vec![],
            expected: fails(&["on PATH: no cl.exe", &no_vswhere, install, x64, set]),
        },
        Case {
            what: "CXX set",
            host: "x86_64-pc-windows-msvc",
            installations: Some(&[COMMUNITY_2022]),
            env: vec![("CXX", LOOSE_CL.to_owned())],
            expected: compiler(LOOSE_CL.to_owned()),
        },
    ]
}

/// Where a path of the prefix's `C:` drive is here.
fn on_drive_c(windows: &str) -> PathBuf {
    let relative = windows.strip_prefix(r"C:\").expect("a path on C:");
    wine_prefix()
        .join("drive_c")
        .join(relative.replace('\\', "/"))
}

/// A path here as wine's programs see it, on drive Z:.
fn on_drive_z(path: &Path) -> String {
    format!("Z:{}", path.display()).replace('/', "\\")
}

/// Places the stand-in at `windows`, linked rather than copied.
fn place(stand_in: &Path, windows: &str) {
    let to = on_drive_c(windows);
    fs::create_dir_all(to.parent().unwrap()).unwrap();
    if fs::hard_link(stand_in, &to).is_err() {
        fs::copy(stand_in, &to).unwrap();
    }
}

/// Replaces the prefix's Visual Studio and loose tools with the case's.
fn lay_out(case: &Case, stand_in: &Path) {
    for dir in [
        r"C:\Program Files\Microsoft Visual Studio",
        r"C:\Program Files (x86)\Microsoft Visual Studio",
        r"C:\tools",
    ] {
        let _ = fs::remove_dir_all(on_drive_c(dir));
    }
    place(stand_in, LOOSE_CL);
    let installations = match case.installations {
        Some(installations) => installations,
        None => return,
    };
    place(stand_in, VSWHERE);
    let mut instances = String::new();
    for i in installations {
        let kind = if i.preview { "preview" } else { "release" };
        let components = i.components.join(" ");
        instances += &format!(
            "{}\t{}\t{kind}\t{}\t{components}\n",
            i.root, i.product, i.version
        );
        for (name, content) in i.version_files {
            let file = on_drive_c(&format!(r"{}\VC\Auxiliary\Build\{name}", i.root));
            fs::create_dir_all(file.parent().unwrap()).unwrap();
            fs::write(file, content).unwrap();
        }
        for dir in i.compilers {
            place(stand_in, &cl_of(i.root, dir));
        }
    }
    let list = on_drive_c(VSWHERE).with_file_name("instances.txt");
    fs::write(list, instances).unwrap();
}

/// One start of a stand-in, from its record.
struct Record {
    role: String,
    exe: String,
    args: Vec<String>,
    path: String,
}

fn records(dir: &Path) -> Vec<Record> {
    let mut records = Vec::new();
    for entry in fs::read_dir(dir).unwrap() {
        let file = entry.unwrap().path();
        let name = file.file_name().unwrap().to_string_lossy().into_owned();
        let mut record = Record {
            role: name[..name.find('-').unwrap()].to_owned(),
            exe: String::new(),
            args: Vec::new(),
            path: String::new(),
        };
        for line in fs::read_to_string(&file).unwrap().lines() {
            let (key, value) = line.split_once('=').unwrap();
            match key {
                "exe" => record.exe = value.to_owned(),
                "arg" => record.args.push(value.to_owned()),
                "PATH" => record.path = value.to_owned(),
                _ => panic!("{line}"),
            }
        }
        records.push(record);
    }
    records
}

/// Runs the build script for `case` as cargo would on an MSVC host; its
/// output goes to files, since wine's own processes would hold pipes open.
fn run_script(script: &Path, case: &Case, scratch: &Path) -> (Output, Vec<Record>) {
    let out_dir = scratch.join("out");
    let record_dir = scratch.join("records");
    for dir in [&out_dir, &record_dir] {
        let _ = fs::remove_dir_all(dir);
        fs::create_dir_all(dir).unwrap();
    }
    let mut command = Command::new("wine");
    command.arg(script).env_clear();
    for name in ["PATH", "HOME", "USER"] {
        if let Some(value) = std::env::var_os(name) {
            command.env(name, value);
        }
    }
    wine_environment(&mut command);
    command
        .current_dir(repo())
        .env("HOST", case.host)
        .env("TARGET", case.host)
        .env("OUT_DIR", on_drive_z(&out_dir))
        .env("OPT_LEVEL", "0")
        .env("DEBUG", "false")
        .env("PROFILE", "debug")
        .env("NUM_JOBS", "2")
        .env("CARGO_MANIFEST_DIR", on_drive_z(repo()))
        .env("RUSTC", r"C:\tools\rustc.exe")
        .env("VORN_STAND_IN_RECORDS", on_drive_z(&record_dir));
    for (name, value) in &case.env {
        command.env(name, value);
    }
    let files = ["stdout", "stderr"].map(|stream| scratch.join(stream));
    let status = command
        .stdin(Stdio::null())
        .stdout(fs::File::create(&files[0]).unwrap())
        .stderr(fs::File::create(&files[1]).unwrap())
        .status()
        .unwrap_or_else(|e| panic!("running wine: {e}"));
    let [stdout, stderr] = files.map(|file| fs::read(file).unwrap());
    let output = Output {
        status,
        stdout,
        stderr,
    };
    (output, records(&record_dir))
}

/// The failures of a run of `case`.
fn case_failures(case: &Case, output: &Output, records: &[Record], out_dir: &str) -> Vec<String> {
    let stdout = text(&output.stdout);
    let stderr = text(&output.stderr).replace("\r\n", "\n");
    let compiles: Vec<&Record> = records.iter().filter(|r| r.role == "cl").collect();
    let mut failures = Vec::new();
    let mut fail = |what: String| failures.push(what);
    match &case.expected {
        Expected::Fails(texts) => {
            if output.status.success() || !in_order(&stderr, texts) {
                fail(format!("expected a failure saying {texts:?} in order"));
            }
            if !compiles.is_empty() {
                fail("a compiler ran".to_owned());
            }
        }
        Expected::Compiler(cl, dll_dir) => {
            if !output.status.success() {
                fail("the script failed".to_owned());
            }
            // The script's own PATH, as the rustc stand-in got it.
            let script_path = records
                .iter()
                .find(|r| r.role == "rustc")
                .map(|r| r.path.clone())
                .unwrap_or_default();
            let expected_path = match dll_dir {
                Some(dir) => format!("{dir};{script_path}"),
                None => script_path,
            };
            let mut units: Vec<&str> = Vec::new();
            for compile in &compiles {
                if !compile.exe.eq_ignore_ascii_case(cl) {
                    fail(format!("ran {} instead of {cl}", compile.exe));
                }
                if compile.path != expected_path {
                    fail(format!("{cl} ran with PATH={}", compile.path));
                }
                if compile.args.first().map(String::as_str) != Some("/nologo") {
                    fail(format!("{cl} ran without MSVC's flags: {:?}", compile.args));
                }
                units.extend(compile.args.iter().filter_map(|arg| {
                    arg.strip_prefix("src/")
                        .and_then(|unit| unit.strip_suffix(".cpp"))
                }));
            }
            units.sort_unstable();
            if units != UNITS {
                fail(format!("compiled {units:?}"));
            }
            for unit in UNITS {
                let line = format!("cargo:rustc-link-arg={out_dir}/{unit}.obj");
                if !stdout.lines().any(|l| l == line) {
                    fail(format!("no {line}"));
                }
            }
        }
    }
    // With a compiler variable set, the lookup reads nothing.
    let looks_up = !case.env.iter().any(|(name, _)| *name == "CXX");
    for name in LOOKUP_VARIABLES {
        let line = format!("cargo:rerun-if-env-changed={name}");
        let printed = stdout.lines().any(|l| l == line);
        let wanted = looks_up && output.status.success();
        if printed != wanted {
            fail(format!("`{line}` printed: {printed}"));
        }
    }
    failures
}

/// Starts Rust 1.63 compiling `source` into a program for
/// `x86_64-pc-windows-gnu` at `output`; stripped, since wine starts a
/// program of a tenth of the size in half the time.
fn start_windows_build(source: &Path, crate_name: &str, output: &Path) -> Child {
    Command::new(rust_1_63_root().join("bin/rustc"))
        .env("LD_LIBRARY_PATH", rust_1_63_library_path())
        .args(["--edition", "2021", "--crate-type", "bin", "--crate-name"])
        .arg(crate_name)
        .args([
            "--target",
            "x86_64-pc-windows-gnu",
            "-C",
            "debuginfo=0",
            "-C",
            "strip=symbols",
        ])
        .arg(format!("-Clinker={MINGW_CC}"))
        .arg(source)
        .arg("-o")
        .arg(output)
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap_or_else(|e| panic!("running Rust 1.63's rustc: {e}"))
}

fn finish_build(build: Child, what: &str) {
    let output = build.wait_with_output().unwrap();
    assert!(output.status.success(), "{}", report(what, &output));
}

#[test]
fn build_script_finds_cl_exe_in_each_layout_under_wine() {
    let rustc = rust_1_63_root().join("bin/rustc");
    let std = rust_1_63_root().join("lib/rustlib/x86_64-pc-windows-gnu/lib");
    let mut missing: Vec<String> = [rustc, std]
        .iter()
        .filter(|path| !path.exists())
        .map(|path| path.display().to_string())
        .collect();
    for program in ["wine", "wineboot", MINGW_CC] {
        if !on_path(program) {
            missing.push(program.to_owned());
        }
    }
    if !all_there(&missing) {
        return;
    }
    let scratch = tmp_path("msvc-host");
    fs::create_dir_all(&scratch).unwrap();
    let boot = wine_boot();
    let script = scratch.join("build-script.exe");
    let stand_in = scratch.join("stand-in.exe");
    let builds = [
        start_windows_build(&repo().join("build.rs"), "build_script_build", &script),
        start_windows_build(
            &repo().join("tests/fixtures/msvc_stand_in/stand_in.rs"),
            "stand_in",
            &stand_in,
        ),
    ];
    for (build, what) in builds.into_iter().zip(["build.rs", "the stand-in"]) {
        finish_build(build, what);
    }
    wine_ready(boot);
    let mut failures = Vec::new();
    for (index, case) in cases().iter().enumerate() {
        lay_out(case, &stand_in);
        place(&stand_in, r"C:\tools\rustc.exe");
        let case_dir = scratch.join(index.to_string());
        let (output, records) = run_script(&script, case, &case_dir);
        let out_dir = on_drive_z(&case_dir.join("out"));
        let found = case_failures(case, &output, &records, &out_dir);
        if !found.is_empty() {
            let runs: Vec<String> = records
                .iter()
                .map(|r| format!("{} {:?} PATH={}", r.exe, r.args, r.path))
                .collect();
            failures.push(format!(
                "{} (host {}, {:?}):\n  {}\n{}\n--- stand-ins\n{}",
                case.what,
                case.host,
                case.env,
                found.join("\n  "),
                report("the build script", &output),
                runs.join("\n")
            ));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// The flags build.rs gives `cl.exe`, read from it.
fn msvc_flags() -> Vec<String> {
    let source = fs::read_to_string(repo().join("build.rs")).unwrap();
    let line = source
        .lines()
        .find(|line| line.starts_with("const MSVC_FLAGS: &str = "))
        .expect("MSVC_FLAGS in build.rs");
    let flags = line.split('"').nth(1).unwrap();
    flags.split_whitespace().map(str::to_owned).collect()
}

const UNITS: [&str; 2] = ["unit_core", "unit_templates"];

/// The C runtime's functions that the core calls, as `(name, imported)`:
/// the allocation functions come from its DLL under /MD.
const C_RUNTIME: [(&str, bool); 7] = [
    ("malloc", true),
    ("realloc", true),
    ("free", true),
    ("memcmp", false),
    ("memcpy", false),
    ("memset", false),
    ("strlen", false),
];

/// What the compiler's own code calls: stack probes and the security
/// cookie of /GS, in the static part of the C runtime.
const COMPILER_HELPERS: [&str; 5] = [
    "__chkstk",
    "__security_check_cookie",
    "__security_cookie",
    "@__security_check_cookie@4",
    "___security_cookie",
];

/// The symbols of an object: `undefined` or defined ones.
fn symbols(object: &Path, undefined: bool) -> Vec<String> {
    let which = if undefined {
        "--undefined-only"
    } else {
        "--defined-only"
    };
    let output = Command::new("llvm-nm")
        .args(["-j", which])
        .arg(object)
        .output()
        .unwrap_or_else(|e| panic!("running llvm-nm: {e}"));
    assert!(output.status.success(), "{}", report("llvm-nm", &output));
    text(&output.stdout).lines().map(str::to_owned).collect()
}

/// Clang standing in for `cl.exe` where no `INCLUDE` is set: in MSVC mode
/// (`__clang__` undefined, so that the core takes MSVC's branch) with no
/// include path at all, warnings as errors. Each target is built with
/// build.rs's flags (/MD) and with the static runtime, and on x86 with
/// `__stdcall` as the default; every symbol the two units leave to the
/// linker must be a C runtime function by its C name in the convention of
/// C (`_malloc`, not `_malloc@4`, on x86), imported under /MD, or a helper
/// of the compiler's: nothing of a C++ runtime.
#[test]
fn core_compiles_in_msvc_mode_with_no_include_path() {
    let missing: Vec<String> = ["clang++", "llvm-nm"]
        .into_iter()
        .filter(|program| !on_path(program))
        .map(str::to_owned)
        .collect();
    if !all_there(&missing) {
        return;
    }
    let dir = tmp_path("msvc-core");
    fs::create_dir_all(&dir).unwrap();
    let flags = msvc_flags();
    let mut configurations = Vec::new();
    for target in ["x86_64", "i686", "aarch64"] {
        for dll in [true, false] {
            configurations.push((target, dll));
        }
    }
    let compiles: Vec<_> = configurations
        .iter()
        .flat_map(|&(target, dll)| UNITS.map(|unit| (target, dll, unit)))
        .map(|(target, dll, unit)| {
            let object = dir.join(format!("{unit}-{target}-{dll}.obj"));
            let mut command = Command::new("clang++");
            command
                .arg("--driver-mode=cl")
                .arg(format!("--target={target}-pc-windows-msvc"))
                .args(&flags)
                .args(["/Od", "/U__clang__", "/clang:-nostdinc", "/W4", "/WX"]);
            if !dll {
                command.arg("/MT");
                if target == "i686" {
                    command.arg("/Gz");
                }
            }
            command
                .arg("/c")
                .arg(format!("src/{unit}.cpp"))
                .arg(format!("/Fo{}", object.display()))
                .current_dir(repo());
            let what = format!("{unit} for {target} (dll runtime: {dll})");
            let child = command
                .stdout(Stdio::piped())
                .stderr(Stdio::piped())
                .spawn()
                .unwrap_or_else(|e| panic!("running clang++: {e}"));
            (what, child, object)
        })
        .collect();
    let mut failures = Vec::new();
    let mut objects = Vec::new();
    for (what, child, object) in compiles {
        let output = child.wait_with_output().unwrap();
        if output.status.success() {
            objects.push(object);
        } else {
            failures.push(report(&what, &output));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
    for (pair, &(target, dll)) in objects.chunks(UNITS.len()).zip(&configurations) {
        let prefix = if target == "i686" { "_" } else { "" };
        let allowed: Vec<String> = C_RUNTIME
            .iter()
            .map(|&(name, imported)| {
                let import = if imported && dll { "__imp_" } else { "" };
                format!("{import}{prefix}{name}")
            })
            .chain(COMPILER_HELPERS.iter().map(|name| name.to_string()))
            .collect();
        let defined: Vec<String> = pair.iter().flat_map(|o| symbols(o, false)).collect();
        let mut unresolved: Vec<String> = pair
            .iter()
            .flat_map(|o| symbols(o, true))
            .filter(|name| !defined.contains(name) && !allowed.contains(name))
            .collect();
        unresolved.sort_unstable();
        unresolved.dedup();
        let entry = format!("{prefix}vorn_expand");
        if !unresolved.is_empty() || !defined.contains(&entry) {
            failures.push(format!(
                "{target} (dll runtime: {dll}): defines {entry}: {}; leaves to the linker {unresolved:?}",
                defined.contains(&entry)
            ));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

/// mingw-w64's headers declare the same C runtime as MSVC's do. A file that
/// includes them and then `base.h`, made to take MSVC's branch, compiles
/// only if each declaration there agrees with the headers': types, C
/// linkage, `noexcept` or not; on x86 with `__stdcall` as the
/// default, so that the calling convention counts too.
#[test]
fn core_declarations_agree_with_the_c_runtime_headers() {
    let headers = Path::new("/usr/share/mingw-w64/include");
    let mut missing = Vec::new();
    if !on_path("clang++") {
        missing.push("clang++".to_owned());
    }
    if !headers.is_dir() {
        missing.push(format!("{} (mingw-w64's headers)", headers.display()));
    }
    if !all_there(&missing) {
        return;
    }
    let dir = tmp_path("msvc-declarations");
    fs::create_dir_all(&dir).unwrap();
    let source = dir.join("both.cpp");
    let text = "#include <stdint.h>\n#include <stdlib.h>\n#include <string.h>\n\
        // As MSVC: neither GCC nor Clang, and the static runtime, which\n\
        // mingw-w64's headers declare without DLL imports.\n\
        #undef __GNUC__\n#undef __clang__\n#undef _DLL\n#define _MSC_VER 1920\n\
        #include \"base.h\"\n";
    fs::write(&source, text).unwrap();
    let mut failures = Vec::new();
    for (target, default_stdcall) in [("x86_64", false), ("i686", true)] {
        let mut command = Command::new("clang++");
        command
            .arg(format!("--target={target}-w64-mingw32"))
            .args([
                "-std=c++17",
                "-fms-extensions",
                "-fsyntax-only",
                "-nostdlibinc",
            ])
            .args(["-Wall", "-Wextra", "-Werror", "-isystem"])
            .arg(headers)
            .arg("-I")
            .arg(repo().join("src"))
            .arg(&source);
        if default_stdcall {
            command.arg("-mrtd");
        }
        let output = command
            .output()
            .unwrap_or_else(|e| panic!("running clang++: {e}"));
        if !output.status.success() {
            failures.push(report(target, &output));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
