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
//! `PATH`, or through the Visual Studio installer (the `msvc` module in
//! `build_support/msvc.rs`, which only Windows hosts compile).
//!
//! This script is on every user's critical path, and compiling it costs
//! more than running it: it keeps to plain `String`s, lists of them and a
//! few std calls, since every generic helper would be compiled here again.
//! Messages are printed before any `cargo:` line, which only a successful
//! build prints.

use std::env::var;
use std::ffi::OsStr;
use std::io::{Read, Write};
use std::path::Path;
use std::process::{exit, Child, Command, Stdio};

/// The core, as two translation units that include its sources: built side
/// by side, each in a fraction of a second. Its templates come prepared, so
/// it holds no lexer. Each object is named after its source's file name.
const UNITS: [&str; 2] = ["src/unit_core.cpp", "src/unit_templates.cpp"];

/// Without a compiler variable, clang++ is tried first: it compiles the core
/// in about half the time of g++ at -O0.
const PREFERRED_CXX: &str = "clang++";

const GCC_FLAGS: &str = "-std=c++17 -fPIC -fvisibility=hidden -fno-exceptions -fno-rtti \
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion";
const MSVC_FLAGS: &str = "/nologo /std:c++17 /MD /GR-";

#[cfg(windows)]
#[path = "build_support/msvc.rs"]
mod msvc;

fn main() {
    // Asked first and read last, so that it runs beside the C++ compiles.
    let rustc_version = start_rustc_version();
    let host = var("HOST").unwrap_or_default();
    let msvc = host.ends_with("-windows-msvc");
    let mut instructions = Instructions::default();
    instructions.add("rerun-if-changed", "src");
    let settings = Settings::read(&host, &mut instructions);
    check_runtime_library(&settings.cxxstdlib);
    let flags = compile_flags(msvc, &settings.cxxflags);
    let compiler = choose_compiler(&host, &settings.cxx, &mut instructions);
    compile_units(compiler, &flags, msvc, &settings, &mut instructions);
    add_compiler_version_switches(rustc_version, &mut instructions);
    link_runtime_library(&settings.cxxstdlib, &mut instructions);
    let _ = std::io::stdout().write_all(instructions.text.as_bytes());
}

/// The `cargo:` lines of a successful build, printed when it is done.
#[derive(Default)]
struct Instructions {
    text: String,
}

impl Instructions {
    /// Adds `cargo:<key>=<value>`.
    fn add(&mut self, key: &str, value: &str) {
        self.text.push_str("cargo:");
        self.text.push_str(key);
        self.text.push('=');
        self.text.push_str(value);
        self.text.push('\n');
    }
}

/// A variable as it was found: the name it is set under and its value, or
/// two empty strings when none of its names is set.
struct Setting {
    name: String,
    value: String,
}

impl Setting {
    fn is_set(&self) -> bool {
        !self.name.is_empty()
    }
}

/// The variables that choose the compiler, its flags and the C++ runtime
/// library.
struct Settings {
    cxx: Setting,
    cxxflags: Setting,
    cxxstdlib: Setting,
}

impl Settings {
    fn read(host: &str, instructions: &mut Instructions) -> Settings {
        Settings {
            cxx: read_setting(host, "CXX", false, instructions),
            cxxflags: read_setting(host, "CXXFLAGS", false, instructions),
            cxxstdlib: read_setting(host, "CXXSTDLIB", true, instructions),
        }
    }
}

/// The first of `<name>_<host>`, `<name>_<host with _>`, `HOST_<name>` and
/// `<name>` that is set; each reruns the script when it changes. An empty
/// value counts as unset unless `keep_empty`: for `CXXSTDLIB`, empty means
/// no library.
fn read_setting(
    host: &str,
    name: &str,
    keep_empty: bool,
    instructions: &mut Instructions,
) -> Setting {
    let names = [
        format!("{name}_{host}"),
        format!("{name}_{}", dashes_to_underscores(host)),
        format!("HOST_{name}"),
        String::from(name),
    ];
    let mut found = Setting {
        name: String::new(),
        value: String::new(),
    };
    for name in names {
        instructions.add("rerun-if-env-changed", &name);
        if found.is_set() {
            continue;
        }
        if let Ok(value) = var(&name) {
            if keep_empty || !value.trim().is_empty() {
                found = Setting { name, value };
            }
        }
    }
    found
}

fn dashes_to_underscores(text: &str) -> String {
    let mut out = String::new();
    for c in text.chars() {
        out.push(if c == '-' { '_' } else { c });
    }
    out
}

/// Appends the words of `text`, split at whitespace, to `list`.
fn append_words(text: &str, list: &mut Vec<String>) {
    let mut word = String::new();
    for c in text.chars() {
        if !c.is_whitespace() {
            word.push(c);
        } else if !word.is_empty() {
            list.push(word);
            word = String::new();
        }
    }
    if !word.is_empty() {
        list.push(word);
    }
}

/// Fails the build unless `CXXSTDLIB` names at most one library.
fn check_runtime_library(stdlib: &Setting) {
    let mut libraries = Vec::new();
    append_words(&stdlib.value, &mut libraries);
    if libraries.len() > 1 {
        fail(&format!(
            "error: vorn cannot link `{}` from {}: it must be one library, as in CXXSTDLIB=stdc++ or CXXSTDLIB=c++ (empty for none).",
            stdlib.value.trim(),
            stdlib.name
        ))
    }
}

/// Links the library that `CXXSTDLIB` names, if it names one.
fn link_runtime_library(stdlib: &Setting, instructions: &mut Instructions) {
    let library = stdlib.value.trim();
    if !library.is_empty() {
        instructions.add("rustc-link-lib", library);
    }
}

/// The arguments of every compile before its source and object: the
/// crate's flags, the optimisation and debug-info levels cargo asks for,
/// then the user's, split at whitespace.
fn compile_flags(msvc: bool, user_flags: &Setting) -> Vec<String> {
    let mut flags = Vec::new();
    append_words(if msvc { MSVC_FLAGS } else { GCC_FLAGS }, &mut flags);
    let optimisation = match (msvc, var("OPT_LEVEL").unwrap_or_default().as_str()) {
        (true, "0") => "/Od",
        (true, "s") | (true, "z") => "/O1",
        (true, _) => "/O2",
        (false, "s") | (false, "z") => "-Os",
        (false, "1") => "-O1",
        (false, "2") => "-O2",
        (false, "3") => "-O3",
        (false, _) => "-O0",
    };
    flags.push(String::from(optimisation));
    let debug = var("DEBUG").unwrap_or_default();
    if !(debug.is_empty() || debug == "false" || debug == "0" || debug == "none") {
        flags.push(String::from(if msvc { "/Z7" } else { "-g" }));
    }
    append_words(&user_flags.value, &mut flags);
    flags
}

/// The C++ compiler to run.
struct Compiler {
    program: String,
    /// Its own arguments, given before every other.
    leading_args: Vec<String>,
    /// The `PATH` of its processes, or empty for the inherited one.
    path: String,
    /// Whether this is the preferred compiler, which `c++` replaces when it
    /// cannot be started.
    preferred: bool,
}

impl Compiler {
    fn plain(program: &str) -> Compiler {
        Compiler {
            program: String::from(program),
            leading_args: Vec::new(),
            path: String::new(),
            preferred: false,
        }
    }
}

/// The compiler named by `CXX`, with its own arguments; or the platform's,
/// found by the `msvc` module on an MSVC host; where that is `c++`,
/// clang++ if it can be started.
#[cfg_attr(not(windows), allow(unused_variables))]
fn choose_compiler(host: &str, cxx: &Setting, instructions: &mut Instructions) -> Compiler {
    if cxx.is_set() {
        return named_compiler(cxx.value.trim());
    }
    #[cfg(windows)]
    {
        if host.ends_with("-windows-msvc") {
            let found = msvc::find(host, instructions);
            let mut compiler = Compiler::plain(&found.cl);
            compiler.path = found.path;
            return compiler;
        }
    }
    let platform = platform_cxx(host);
    if platform == "c++" {
        let mut compiler = Compiler::plain(PREFERRED_CXX);
        compiler.preferred = true;
        compiler
    } else {
        Compiler::plain(platform)
    }
}

/// A compiler setting's program: the whole value if it names an existing
/// file (a path with spaces), otherwise its first word, with the words
/// after it as the program's own arguments, so that `ccache g++` runs
/// `ccache` with `g++` as its first argument.
fn named_compiler(value: &str) -> Compiler {
    let mut end = value.len();
    if !Path::new(value).is_file() {
        end = 0;
        for c in value.chars() {
            if c.is_whitespace() {
                break;
            }
            end += c.len_utf8();
        }
    }
    let mut compiler = Compiler::plain(&value[..end]);
    append_words(&value[end..], &mut compiler.leading_args);
    compiler
}

/// The usual C++ compiler of `host`.
fn platform_cxx(host: &str) -> &'static str {
    if host.ends_with("-windows-msvc") {
        "cl.exe"
    } else if contains_text(host, "-apple-")
        || contains_text(host, "bsd")
        || contains_text(host, "dragonfly")
    {
        "clang++"
    } else {
        "c++"
    }
}

/// Whether `text` holds `wanted` (`str::contains` would compile its pattern
/// machinery into this script).
fn contains_text(text: &str, wanted: &str) -> bool {
    let (text, wanted) = (text.as_bytes(), wanted.as_bytes());
    let mut at = 0;
    while at + wanted.len() <= text.len() {
        if &text[at..at + wanted.len()] == wanted {
            return true;
        }
        at += 1;
    }
    false
}

/// Compiles each unit into `OUT_DIR` and hands its object to the linker;
/// side by side unless cargo runs one job at a time. Fails the build when
/// the compiler cannot be started or a compile fails.
fn compile_units(
    mut compiler: Compiler,
    flags: &[String],
    msvc: bool,
    settings: &Settings,
    instructions: &mut Instructions,
) {
    let out_dir = var("OUT_DIR").unwrap_or_default();
    let hint = compile_failure_hint(&settings.cxxflags);
    let parallel = var("NUM_JOBS").unwrap_or_default() != "1";
    let mut preferred_failed = false;
    let mut running = Vec::new();
    for source in UNITS {
        let stem = Path::new(source).file_stem().and_then(OsStr::to_str);
        let object = format!(
            "{out_dir}/{}.{}",
            stem.unwrap_or(source),
            if msvc { "obj" } else { "o" }
        );
        let args = unit_args(flags, source, &object, msvc);
        instructions.add("rustc-link-arg", &object);
        let mut started = start_compile(&compiler, &args);
        if compiler.preferred {
            compiler.preferred = false;
            if started.is_err() {
                preferred_failed = true;
                compiler = Compiler::plain("c++");
                started = start_compile(&compiler, &args);
            }
        }
        match started {
            Ok(compile) => running.push(compile),
            Err(err) => fail_to_start(&compiler, &settings.cxx, &err, msvc, preferred_failed),
        }
        if !parallel {
            wait_for_compiles(&mut running, &hint);
        }
    }
    wait_for_compiles(&mut running, &hint);
}

/// The arguments that compile `source` into `object`: `flags`, then the
/// source and the object.
fn unit_args(flags: &[String], source: &str, object: &str, msvc: bool) -> Vec<String> {
    let mut args = Vec::new();
    for flag in flags {
        args.push(flag.clone());
    }
    if msvc {
        args.push(format!("/Fo{object}"));
        args.push(String::from("/c"));
        args.push(String::from(source));
    } else {
        args.push(String::from("-c"));
        args.push(String::from(source));
        args.push(String::from("-o"));
        args.push(String::from(object));
    }
    args
}

/// What the message of a failed compile ends with: the user's flags, if
/// any, and how to choose others.
fn compile_failure_hint(cxxflags: &Setting) -> String {
    let choose = "Choose another compiler with CXX=<compiler> (or HOST_CXX, or CXX_<host triple>) and its flags with CXXFLAGS.";
    if cxxflags.is_set() {
        format!(
            "It includes the flags of {}={}\n{choose}",
            cxxflags.name, cxxflags.value
        )
    } else {
        String::from(choose)
    }
}

/// Fails the build: `compiler` could not be started (`cxx` is the variable
/// that named it, if one did), after the preferred compiler could not
/// either if `preferred_failed`.
fn fail_to_start(
    compiler: &Compiler,
    cxx: &Setting,
    err: &std::io::Error,
    msvc: bool,
    preferred_failed: bool,
) -> ! {
    let program = &compiler.program;
    if cxx.is_set() {
        fail(&format!(
            "error: vorn could not start the C++ compiler `{program}` named by {}={}: {err}\nSet CXX=<compiler> to a C++17 compiler that can be started (g++ or clang++, for instance).",
            cxx.name, cxx.value
        ))
    }
    if msvc {
        fail(&format!(
            "error: vorn could not start the C++ compiler `{program}`: {err}\nName a C++17 compiler that can be started with CXX=<compiler>."
        ))
    }
    let mut either = String::new();
    if preferred_failed {
        either = format!("`{PREFERRED_CXX}` could not be started either. ");
    }
    fail(&format!(
        "error: vorn could not start the C++ compiler `{program}`: {err}\n{either}vorn builds its core with a C++17 compiler: install g++ or clang, or name one with CXX=<compiler>."
    ))
}

/// A started compile and its command line, for messages.
struct RunningCompile {
    child: Child,
    command_line: String,
}

/// Starts `compiler` with its own arguments, then `args`.
fn start_compile(compiler: &Compiler, args: &[String]) -> std::io::Result<RunningCompile> {
    let mut command = Command::new(compiler.program.as_str());
    let mut command_line = compiler.program.clone();
    for arg in &compiler.leading_args {
        add_argument(&mut command, &mut command_line, arg);
    }
    for arg in args {
        add_argument(&mut command, &mut command_line, arg);
    }
    if !compiler.path.is_empty() {
        command.env("PATH", compiler.path.as_str());
    }
    match command.spawn() {
        Ok(child) => Ok(RunningCompile {
            child,
            command_line,
        }),
        Err(err) => Err(err),
    }
}

fn add_argument(command: &mut Command, command_line: &mut String, arg: &str) {
    command.arg(arg);
    command_line.push(' ');
    command_line.push_str(arg);
}

/// Waits for every compile; if one failed, fails the build with its
/// command line and the `hint`.
fn wait_for_compiles(running: &mut Vec<RunningCompile>, hint: &str) {
    while let Some(mut compile) = running.pop() {
        let succeeded = match compile.child.wait() {
            Ok(status) => status.success(),
            Err(_) => false,
        };
        if !succeeded {
            fail(&format!(
                "error: vorn could not compile its C++ core; this command failed (its messages are above):\n  {}\n{hint}",
                compile.command_line
            ))
        }
    }
}

/// `rustc --version`, started.
fn start_rustc_version() -> std::io::Result<Child> {
    Command::new(var("RUSTC").unwrap_or_else(|_| String::from("rustc")))
        .arg("--version")
        .stdout(Stdio::piped())
        .spawn()
}

/// Sets what the compiler's version decides: from 1.85 it runs every
/// initialiser of a wasm object (older ones refuse one or run only the
/// first); from 1.81 a panic out of an `extern "C"` function aborts. Always
/// set, so that a value in the environment (cargo gives tests what this
/// script set) does not count.
fn add_compiler_version_switches(
    rustc_version: std::io::Result<Child>,
    instructions: &mut Instructions,
) {
    let mut version = String::new();
    if let Ok(mut child) = rustc_version {
        if let Some(stdout) = child.stdout.as_mut() {
            let _ = stdout.read_to_string(&mut version);
        }
        let _ = child.wait();
    }
    let minor = minor_version(&version);
    instructions.add(
        "rustc-env",
        if minor >= 85 {
            "VORN_WASM_INITIALISERS=1"
        } else {
            "VORN_WASM_INITIALISERS=0"
        },
    );
    instructions.add(
        "rustc-env",
        if minor >= 81 {
            "VORN_UNWIND_ABORTS=1"
        } else {
            "VORN_UNWIND_ABORTS=0"
        },
    );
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

/// Prints `message` and ends the build as failed.
fn fail(message: &str) -> ! {
    let _ = std::io::stderr().write_all(format!("{message}\n").as_bytes());
    exit(1)
}
