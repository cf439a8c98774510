"""What the object checks and the wasm runs share: Debian's current Rust
(`rustc-web`, `cargo-web`), the macro built for the host by it, and `core`
built from Debian's library sources (`rust-web-src`) for targets that have
no standard library here.

The cores are built side by side and kept under build/objects/core/<target>/
with the key of what made them (the compiler, its flags, the sources), so
that a warm run only checks the key and a changed compiler rebuilds them.

Where a tool is missing the script is skipped: it prints
`skipped: SCRIPT: WHY`, appends that line to the file `VORN_SKIPPED` names
(scripts/test.sh lists them at its end) and exits with status SKIPPED, 77;
under CI (`CI` set) it fails instead, with status 1.
"""

import hashlib
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HERE = ROOT / "tests" / "objects"
BUILD = ROOT / "build" / "objects"
RUSTC = "/usr/bin/rustc"
CARGO = "/usr/bin/cargo"

# `core` as Rust's own build builds it for a sysroot: optimised, unstable
# unless marked otherwise. No bitcode: nothing here uses LTO.
CORE_FLAGS = ["--edition", "2024", "--crate-type", "rlib", "-O", "-C", "embed-bitcode=no",
              "-Zforce-unstable-if-unmarked"]
# Peak memory of one build of `core`, to bound how many run at once.
CORE_MEMORY = 1_500_000_000


# The exit status of a skipped script, as CTest and Automake read it.
SKIPPED = 77


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def skip(why):
    """Ends the script as skipped for `why`, or as failed under CI."""
    script = Path(sys.argv[0]).stem
    if os.environ.get("CI"):
        fail(f"{script} cannot run, and CI is set: {why}")
    line = f"skipped: {script}: {why}"
    print(line, flush=True)
    log = os.environ.get("VORN_SKIPPED")
    if log:
        with open(log, "a") as f:
            f.write(line + "\n")
    sys.exit(SKIPPED)


def run(command, what, env=None, cwd=None):
    """Runs `command`; on failure, ends the check with its output."""
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, env=env,
                          cwd=cwd)
    if done.returncode != 0:
        fail(f"{what} failed ({done.returncode}): {' '.join(map(str, command))}\n"
             f"--- stdout\n{done.stdout}--- stderr\n{done.stderr}")
    return done


def require(tools):
    """Skips the script (see `skip`) unless every path of `tools` (path,
    Debian package) exists."""
    missing = [f"{path} ({package})" for path, package in tools if not Path(path).exists()]
    if missing:
        skip(f"missing {', '.join(missing)}; `bash scripts/setup.sh` installs them")


def compiler():
    """`rustc -vV` of the compiler, as a dict of its `key: value` lines."""
    lines = run([RUSTC, "-vV"], "rustc -vV").stdout.splitlines()
    info = dict(line.split(": ", 1) for line in lines if ": " in line)
    info["version"] = lines[0]
    return info


def core_source():
    return Path(f"/usr/src/rustc-{compiler()['release']}/library/core/src/lib.rs")


def require_with(tools):
    """Skips the script unless the compiler, its cargo and its library
    sources are here, and every tool that `tools` names once the compiler is
    (a function, as the names may depend on the compiler's versions)."""
    require([(RUSTC, "rustc-web"), (CARGO, "cargo-web")])
    require([(core_source(), "rust-web-src"), *tools()])


def clean_env(**extra):
    """The environment without an outer cargo build's settings, nor an
    unstable switch, which would change what the compiler accepts."""
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("CARGO") or k.startswith("__CARGO") or k.startswith("RUST"))
           or k == "CARGO_HOME"}
    env.update(extra)
    return env


def build_macro():
    """The vorn proc-macro built for the host by Debian's compiler (it runs
    inside that compiler): the path of its shared library."""
    target_dir = BUILD / "macro"
    run([CARGO, "build", "--offline", "--quiet", "--manifest-path", ROOT / "Cargo.toml"],
        "building the macro", env=clean_env(RUSTC=RUSTC, CARGO_TARGET_DIR=str(target_dir)))
    return target_dir / "debug" / "libvorn.so"


def cache_key():
    """What a cached core depends on: the compiler (its version, and the
    driver library that holds it, which a rebuilt package replaces), the
    flags and the sources."""
    info = compiler()
    sysroot = Path(run([RUSTC, "--print", "sysroot"], "rustc --print sysroot").stdout.strip())
    drivers = sorted((sysroot / "lib").glob("librustc_driver-*.so"))
    source = core_source()
    parts = [info["version"], info["commit-hash"], info["LLVM version"], *CORE_FLAGS,
             (HERE / "compiler_builtins.rs").read_text(), str(source)]
    for path in [*drivers, source]:
        stat = path.stat()
        parts.append(f"{path} {stat.st_size} {stat.st_mtime_ns}")
    return hashlib.sha256("\n".join(parts).encode()).hexdigest()


def core_dir(target):
    return BUILD / "core" / target


def build_core(target, key):
    """Builds `core` and the stand-in `compiler_builtins` for `target` into
    its cache directory, the key written last."""
    out = core_dir(target)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    env = clean_env(RUSTC_BOOTSTRAP="1")
    run([RUSTC, *CORE_FLAGS, "--crate-name", "core", "--target", target, core_source(),
         "-o", out / "libcore.rlib"], f"building core for {target}", env=env)
    run([RUSTC, *CORE_FLAGS, "--crate-name", "compiler_builtins", "--target", target,
         "--extern", f"core={out / 'libcore.rlib'}", "--cap-lints", "allow",
         HERE / "compiler_builtins.rs", "-o", out / "libcompiler_builtins.rlib"],
        f"building compiler_builtins for {target}", env=env)
    (out / "key").write_text(key)


def build_cores(targets):
    """Builds, side by side, the cores of `targets` that are not cached
    with the current key; returns the targets it built."""
    key = cache_key()

    def current(target):
        try:
            return (core_dir(target) / "key").read_text() == key
        except OSError:
            return False

    todo = [t for t in targets if not current(t)]
    if todo:
        try:
            available = next(int(line.split()[1]) * 1024 for line in open("/proc/meminfo")
                             if line.startswith("MemAvailable:"))
        except (OSError, StopIteration):
            available = 2 * CORE_MEMORY
        cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        workers = max(1, min(len(todo), cpus or 2, available // CORE_MEMORY))
        with ThreadPoolExecutor(workers) as pool:
            list(pool.map(lambda t: build_core(t, key), todo))
    return todo
