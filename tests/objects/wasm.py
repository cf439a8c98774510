#!/usr/bin/env python3
"""Real runs on wasm: `command.rs` and `reactor.rs` compiled for
wasm32-wasip1 by Debian's current Rust through the real macro, against the
`core` built for it (toolchain.py), linked by wasm-ld with wasi-libc's
start files and C library, and run under Node's WASI (`run.mjs`). Each is
linked twice: by Debian's default wasm-ld (LLVM 14) and by the one of the
compiler's own LLVM, as recent as what Rust's own toolchains link with.

- The command: each start-up function and each static's initialiser runs
  once before `main` (a static reading another declared after it); the exit
  function runs once after `main` returns and after `exit(3)`, and the exit
  status is kept.
- The reactor: the host calls `_initialize`, which runs the load-time code
  once; a later read of a static runs nothing again.

Where a tool is missing the script is skipped, with status 77 (see
toolchain.py).
"""

import shutil
import subprocess
from pathlib import Path

import toolchain

TARGET = "wasm32-wasip1"
WASI_LIBC = Path("/usr/lib/wasm32-wasi")
NODE = shutil.which("node") or "/usr/bin/node"

# The command's whole output, however it ends: the start-up function ran
# before main, main saw each load-time call made once, the exit function ran
# after main.
COMMAND = """\
start-up function: main not started, FIRST 42
main: 1 start-up run, 2 initialisers run, FIRST 42, SECOND 41
exit function: main ended, FIRST 42
"""

# How the command ends: its argument, and the status it must end with.
ENDINGS = [("return", 0), ("status", 4), ("exit", 3)]

REACTOR = """\
before _initialize: start-up run 0, initialisers run 0
after _initialize: start-up run 1, initialisers run 2
FIRST 42, then 42: start-up run 1, initialisers run 2
"""


def linkers():
    """The wasm linkers (path, Debian package): lld's default one, and the
    one of the compiler's LLVM."""
    llvm = toolchain.compiler()["LLVM version"].split(".")[0]
    return [("/usr/bin/wasm-ld", "lld"), (f"/usr/bin/wasm-ld-{llvm}", f"lld-{llvm}")]


def compile_library(name, macro):
    """`name`.rs compiled as a static library for the target."""
    out = toolchain.BUILD / "wasm" / name
    out.mkdir(parents=True, exist_ok=True)
    toolchain.run([toolchain.RUSTC, "--edition", "2021", "--crate-type", "staticlib",
                   "--crate-name", name, "--target", TARGET, "-O", "-C", "codegen-units=1",
                   "-D", "warnings", "--out-dir", out, "-L", toolchain.core_dir(TARGET),
                   "--extern", f"vorn={macro}", toolchain.HERE / f"{name}.rs"],
                  f"compiling {name}.rs", env=toolchain.clean_env(), cwd=out)
    return out / f"lib{name}.a"


def link(linker, library, start_file, *flags):
    """`library` linked by `linker` with wasi-libc into a module."""
    module = library.parent / f"{library.stem[3:]}-{Path(linker).name}.wasm"
    linked = toolchain.run([linker, WASI_LIBC / start_file, library, "-L", WASI_LIBC, "-lc",
                            *flags, "-o", module], f"linking {module.name}")
    # wasm-ld only warns of a signature it cannot reconcile, which would
    # trap when called.
    if linked.stderr.strip():
        toolchain.fail(f"linking {module.name}: {linked.stderr}")
    return module


def node(*args):
    return subprocess.run([NODE, "--no-warnings", toolchain.HERE / "run.mjs", *map(str, args)],
                          capture_output=True, text=True)


def report(what, run):
    return (f"{what}: status {run.returncode}\n--- stdout\n{run.stdout}"
            f"--- stderr\n{run.stderr}")


def main():
    toolchain.require_with(lambda: [*linkers(), (WASI_LIBC / "crt1-command.o", "wasi-libc"),
                                    (NODE, "nodejs")])
    macro = toolchain.build_macro()
    toolchain.build_cores([TARGET])
    command = compile_library("command", macro)
    reactor = compile_library("reactor", macro)
    failures = []
    for linker, _ in linkers():
        module = link(linker, command, "crt1-command.o")
        for ending, status in ENDINGS:
            run = node("command", module, ending)
            if (run.returncode, run.stdout, run.stderr) != (status, COMMAND, ""):
                failures.append(report(f"{module.name} ending by {ending}, expected status "
                                       f"{status}", run))
        module = link(linker, reactor, "crt1-reactor.o", "--no-entry", "--export=starts",
                      "--export=initialisers", "--export=first")
        run = node("reactor", module)
        if (run.returncode, run.stdout, run.stderr) != (0, REACTOR, ""):
            failures.append(report(module.name, run))
    if failures:
        toolchain.fail("\n".join(failures))
    print(f"wasm: a command ended {len(ENDINGS)} ways and a reactor, each linked by "
          f"{' and '.join(Path(l).name for l, _ in linkers())}, run by node {node_version()}")


def node_version():
    return subprocess.run([NODE, "--version"], capture_output=True, text=True).stdout.strip()


if __name__ == "__main__":
    main()
