#!/usr/bin/env python3
"""Objects of every initialiser section kind, made by the real macro.

`probe.rs` (a start-up function, a load-time static and an exit function,
in a `#![no_std]` crate) is compiled with `--emit obj`, in every edition,
for one target of each family below, against a `core` built for it (see
toolchain.py), and the object is read with llvm-readobj. Each object must
hold exactly the one initialiser section of its target, of the type and
flags its loader or C runtime reads, with one pointer per registration, and
name exactly the C symbols that registering an exit function and making a
static on any thread need.

Usage: objects.py [TARGET...] (default: every target of the table). Where
a tool is missing it is skipped, with status 77 (see toolchain.py).
"""

import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import toolchain

READOBJ = "/usr/bin/llvm-readobj"
EDITIONS = ["2015", "2018", "2021", "2024"]

# What each section kind is in the object formats.
ELF_INIT_ARRAY = ".init_array", "SHT_INIT_ARRAY (0xE)"
MACHO_INIT = "__DATA,__mod_init_func", "ModInitFuncPointers (0x9)"  # S_MOD_INIT_FUNC_POINTERS
WASM_INIT = "linking: init functions", None

# ELF flags: SHF_WRITE | SHF_ALLOC, and the flag that keeps a `#[used]`
# section from the linker's garbage collection: SHF_GNU_RETAIN, or on
# Solaris SHF_SUNW_NODISCARD (0x100000, which LLVM 14's readobj prints
# by value only).
GNU_RETAINED = 0x200003
SOLARIS_RETAINED = 0x100003
# COFF: initialised data, readable, 8-byte aligned; `.ctors` also writable,
# as GNU ld's own are.
COFF_READ = 0x40400040
COFF_WRITE = 0xC0400040

# Sections that a loader or C runtime runs or reads at start-up or exit:
# the object must hold the expected one and none of the others.
INITIALISER_SECTIONS = (".init_array", ".preinit_array", ".fini_array", ".ctors", ".dtors",
                        ".CRT$X", "__DATA,__mod_init_func", "__DATA,__mod_term_func",
                        WASM_INIT[0])

# The probe's items, and what the names of their registration statics and
# functions contain: a section holds the statics, a wasm init function
# names the function that a registration holds (for a static, its
# initialising function, which is the load-time call).
REGISTRATIONS = {"start": ("start___rust_vorn___vorn", "start___rust_vorn___call"),
                 "VALUE": ("VALUE___rust_vorn___vorn", "VALUE___rust_vorn___init"),
                 "finish": ("finish___rust_dtor___atexit", "finish___rust_dtor___register")}

# What exit registration names, and what a static names to tell its own
# thread from others and to sleep while another one makes its value: the C
# library's on every system but Windows, whose kernel32 has them, and wasm
# without threads, which has one thread.
APPLE = {"___cxa_atexit", "___dso_handle", "_pthread_self", "_usleep"}
UNIX = {"atexit", "pthread_self", "usleep"}
WINDOWS = {"atexit", "GetCurrentThreadId", "Sleep"}
WASM_SINGLE_THREAD = {"atexit"}


@dataclass
class Target:
    family: str
    triple: str
    section: tuple  # (name, type as readobj prints it, or None where there is none)
    flags: int  # ELF flags, Mach-O attributes, COFF characteristics
    pointer: int  # bytes
    relocation: str  # type of each entry's relocation
    needs: set  # the undefined C symbols, as the object spells them
    code: str = None  # section of the registration functions, where they have one


TARGETS = [
    Target("tvOS", "aarch64-apple-tvos", MACHO_INIT, 0, 8, "ARM64_RELOC_UNSIGNED", APPLE),
    Target("watchOS", "arm64_32-apple-watchos", MACHO_INIT, 0, 4, "ARM64_RELOC_UNSIGNED",
           APPLE),
    Target("visionOS", "aarch64-apple-visionos", MACHO_INIT, 0, 8, "ARM64_RELOC_UNSIGNED",
           APPLE),
    Target("macOS", "x86_64-apple-darwin", MACHO_INIT, 0, 8, "X86_64_RELOC_UNSIGNED", APPLE),
    Target("Fuchsia", "x86_64-unknown-fuchsia", ELF_INIT_ARRAY, GNU_RETAINED, 8, "R_X86_64_64",
           UNIX),
    Target("Solaris", "sparcv9-sun-solaris", ELF_INIT_ARRAY, SOLARIS_RETAINED, 8, "R_SPARC_64",
           UNIX),
    Target("Hurd", "i686-unknown-hurd-gnu", ELF_INIT_ARRAY, GNU_RETAINED, 4, "R_386_32",
           UNIX),
    Target("Redox", "x86_64-unknown-redox", ELF_INIT_ARRAY, GNU_RETAINED, 8, "R_X86_64_64",
           UNIX),
    Target("Cygwin", "x86_64-pc-cygwin", (".ctors", None), COFF_WRITE, 8, "IMAGE_REL_AMD64_ADDR64",
           UNIX),
    Target("FreeBSD", "x86_64-unknown-freebsd", ELF_INIT_ARRAY, GNU_RETAINED, 8, "R_X86_64_64",
           UNIX),
    Target("Android", "aarch64-linux-android", ELF_INIT_ARRAY, GNU_RETAINED, 8,
           "R_AARCH64_ABS64", UNIX, code=".text.startup"),
    Target("Windows (MSVC)", "x86_64-pc-windows-msvc", (".CRT$XCU", None), COFF_READ, 8,
           "IMAGE_REL_AMD64_ADDR64", WINDOWS),
    # The default priority, that of C's plain constructors.
    Target("WASI", "wasm32-wasip1", WASM_INIT, 0, 4, "priority 65535", WASM_SINGLE_THREAD),
]


# llvm-readobj's LLVM-style output: nested `Name {` and `Name [` blocks
# (a flag list also as `Name [ (0x…)`), `Key: value` fields, bare items.
class Node:
    def __init__(self, head):
        self.head = head
        self.fields = {}
        self.items = []
        self.children = []

    def get(self, key, default=None):
        return self.fields.get(key, default)

    def all(self, head):
        return [c for c in self.children if c.head == head]

    def one(self, head):
        found = self.all(head)
        return found[0] if found else Node(head)


def parse(text):
    root = Node("")
    stack = [root]
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line in ("}", "]"):
            stack.pop()
            continue
        flags = re.fullmatch(r"(.*) \[ \((0x[0-9A-Fa-f]+)\)", line)
        if flags or line.endswith(("{", "[")):
            node = Node(flags.group(1) if flags else line[:-1].strip())
            if flags:
                stack[-1].fields[node.head] = flags.group(2)
            stack[-1].children.append(node)
            stack.append(node)
            continue
        key, colon, value = line.partition(": ")
        if colon:
            stack[-1].fields.setdefault(key, value)
        else:
            stack[-1].items.append(line)
    return root


def bare(name):
    """A name without readobj's `(index)` or `(hex bytes)` after it."""
    return name.split(" (")[0] if name else name


@dataclass
class Section:
    name: str
    kind: str
    flags: int
    size: int
    # Each entry's relocation type and the section of the code it points
    # to (None where it points elsewhere).
    entries: list
    # The items the entries are for: the registration statics that the
    # section holds or, on wasm, the init functions.
    items: list


# Per format: the flag of a code section (SHF_EXECINSTR,
# IMAGE_SCN_CNT_CODE, S_ATTR_PURE_INSTRUCTIONS as readobj prints Mach-O
# attributes: shifted right by 8) and how readobj places an undefined
# symbol.
CODE_FLAG = {"ELF": 0x4, "COFF": 0x20, "Mach-O": 0x800000}
UNDEFINED = {"ELF": ("Section", "Undefined (0x0)"), "COFF": ("Section", "IMAGE_SYM_UNDEFINED (0)"),
             "Mach-O": ("Type", "Undef (0x0)")}
WASM_SYM_UNDEFINED = 0x10


def object_format(header):
    for fmt in ("ELF", "COFF", "Mach-O", "WASM"):
        if header.upper().startswith(fmt.upper()):
            return fmt
    raise ValueError(f"unknown object format {header}")


def index_of(place):
    """The index in readobj's `name (index)`, decimal or hex."""
    return int(re.search(r"\(([^()]*)\)$", place).group(1), 0)


def read(path):
    """The sections of the object at `path`, and its undefined symbols."""
    text = subprocess.run([READOBJ, "--file-headers", "--sections", "--relocations",
                           "--expand-relocs", "--symbols", str(path)],
                          capture_output=True, text=True, check=True).stdout
    root = parse(text)
    fmt = object_format(root.get("Format", ""))
    raw_symbols = root.one("Symbols").all("Symbol")
    if fmt == "WASM":
        return read_wasm(root, raw_symbols)

    # Sections by their index, as symbols name them (Mach-O counts from 1).
    sections = {}
    for s in root.one("Sections").all("Section"):
        index = int(s.get("Index", s.get("Number"))) + (fmt == "Mach-O")
        sections[index] = s
    flags = {i: int(s.get({"ELF": "Flags", "COFF": "Characteristics", "Mach-O": "Attributes"}[fmt]),
                    16) for i, s in sections.items()}

    def section_of(symbol):
        """The index of the section that defines `symbol`, or None."""
        place = symbol.get("Section", "")
        if (not place or fmt == "Mach-O" and symbol.get("Type") == "Undef (0x0)"
                or place.startswith(("Undefined", "IMAGE_SYM_UNDEFINED"))):
            return None
        index = index_of(place)
        return index if index in sections else None

    symbols = {bare(s.get("Name")): s for s in raw_symbols}
    key, value = UNDEFINED[fmt]
    undefined = {n for n, s in symbols.items() if n and s.get(key) == value}

    # Relocations by the index of the section they apply to, each as its
    # type and the name of the code section it points into (None for any
    # other place). ELF groups are relocation sections, which name theirs by
    # Info; Mach-O groups name theirs by its name alone.
    relocations = {}
    for group in root.one("Relocations").children:
        head = re.fullmatch(r"Section (?:\((\d+)\) )?(.*)", group.head)
        if fmt == "ELF":
            applies = int(sections[int(head.group(1))].get("Info"))
        elif fmt == "COFF":
            applies = int(head.group(1))
        else:
            applies = next(i for i, s in sections.items() if bare(s.get("Name")) == head.group(2))
        for r in group.all("Relocation"):
            if r.get("Symbol"):
                target = symbols.get(bare(r.get("Symbol")))
                into = section_of(target) if target else None
            else:
                into = index_of(r.get("Section"))
            code = into if into is not None and flags[into] & CODE_FLAG[fmt] else None
            relocations.setdefault(applies, []).append(
                (bare(r.get("Type")), bare(sections[code].get("Name")) if code else None))

    found = []
    for index, s in sections.items():
        name = bare(s.get("Name"))
        if fmt == "Mach-O":
            name, size = f"{bare(s.get('Segment'))},{name}", int(s.get("Size"), 16)
        else:
            size = int(s.get("Size", s.get("RawDataSize")))
        # The named data in the section, its registration statics: not the
        # section's own symbol (ELF, COFF) nor the assembler's labels (Mach-O).
        held = [n for n, symbol in symbols.items() if section_of(symbol) == index
                and symbol.get("Type") != "Section (0x3)"
                and symbol.get("StorageClass") != "Static (0x3)"
                and not n.startswith(("ltmp", "l_", ".L"))]
        found.append(Section(name, s.get("Type"), flags[index], size,
                             relocations.get(index, []), held))
    return found, undefined


def read_wasm(root, raw_symbols):
    """The sections of a wasm object: the linker calls the init functions of
    its `linking` section from `__wasm_call_ctors`, by priority; they stand
    here for the entries of one section, each with its priority in the place
    of a relocation type. Init functions name symbols by their index in the
    symbol table, tables and globals counted. LLVM also leaves the
    registration statics in a data segment named `.init_array`, of no
    meaning to the linker."""
    entries, items = [], []
    for s in root.one("Sections").all("Section"):
        for item in s.one("InitFunctions").items if s.get("Name") == "linking" else []:
            index, priority = re.fullmatch(r"(\d+) \(priority=(\d+)\)", item).groups()
            symbol = raw_symbols[int(index)]
            defined = not int(symbol.get("Flags"), 16) & WASM_SYM_UNDEFINED
            function = symbol.get("Type") == "FUNCTION (0x0)"
            entries.append((f"priority {priority}", "code" if defined and function else None))
            items.append(bare(symbol.get("Name")))
    sections = [Section(WASM_INIT[0], None, 0, 4 * len(entries), entries, items)] if entries else []
    # Only functions and data are the program's; tables and globals (the
    # stack pointer) are the linker's.
    undefined = {bare(s.get("Name")) for s in raw_symbols
                 if s.get("Type") in ("FUNCTION (0x0)", "DATA (0x1)")
                 and int(s.get("Flags"), 16) & WASM_SYM_UNDEFINED}
    return sections, undefined


def is_rust(name):
    """Whether `name` is a Rust symbol (either mangling, with or without a
    Mach-O underscore): those of `core` that the probe calls."""
    return re.match(r"_*(ZN|R[A-Z])", name) is not None


# What the compiler itself asks of every object with `extern "C"`
# functions that call Rust code (the unwinding personality, as each
# format spells it) or with position-independent data (the GOT).
COMPILER_NEEDS = {"rust_eh_personality", "_rust_eh_personality", "__CxxFrameHandler3",
                  "_GLOBAL_OFFSET_TABLE_"}


def failures(target, path):
    sections, undefined = read(path)
    name, kind = target.section
    found = []
    present = {s.name for s in sections if s.name.startswith(INITIALISER_SECTIONS)}
    if present != {name}:
        found.append(f"initialiser sections {sorted(present)}, expected only {name}")
    mine = [s for s in sections if s.name == name]
    for s in mine:
        if s.kind != kind or s.flags != target.flags:
            found.append(f"{name}: type {s.kind}, flags {s.flags:#x}; "
                         f"expected {kind}, {target.flags:#x}")
    size = sum(s.size for s in mine)
    if size != len(REGISTRATIONS) * target.pointer:
        found.append(f"{name}: {size} bytes, expected {len(REGISTRATIONS)} pointers "
                     f"of {target.pointer}")
    entries = [e for s in mine for e in s.entries]
    if [t for t, _ in entries] != [target.relocation] * len(REGISTRATIONS):
        found.append(f"{name}: entries {entries}, expected {len(REGISTRATIONS)} "
                     f"of {target.relocation}")
    for _, section in entries:
        if section is None:
            found.append(f"{name}: an entry points outside this object's code")
        elif target.code and section != target.code:
            found.append(f"{name}: an entry points into {section}, expected {target.code}")
    items = [i for s in mine for symbol in s.items
             for i, markers in REGISTRATIONS.items() if any(m in symbol for m in markers)]
    if sorted(items) != sorted(REGISTRATIONS) or len(items) != sum(len(s.items) for s in mine):
        found.append(f"{name}: holds {[i for s in mine for i in s.items]}, expected one "
                     f"registration of each of {sorted(REGISTRATIONS)}")
    needs = {s for s in undefined if not is_rust(s) and s not in COMPILER_NEEDS}
    if needs != target.needs:
        found.append(f"undefined C symbols {sorted(needs)}, expected {sorted(target.needs)}")
    return found


def probe(target, edition, macro):
    """Compiles the probe for `target` in `edition`; the object's path."""
    # A directory of its own: the compiler's temporary files are named
    # after the crate, and the compiles run side by side.
    out = toolchain.BUILD / "probe" / target.triple / edition
    out.mkdir(parents=True, exist_ok=True)
    toolchain.run([toolchain.RUSTC, "--edition", edition, "--crate-type", "lib", "--crate-name",
                   "probe", "--target", target.triple, "-O", "-C", "codegen-units=1", "-D",
                   "warnings", "--emit", "obj", "--out-dir", out, "-L",
                   toolchain.core_dir(target.triple), "--extern", f"vorn={macro}",
                   toolchain.HERE / "probe.rs"],
                  f"compiling the probe for {target.triple} in edition {edition}",
                  env=toolchain.clean_env(), cwd=out)
    return out / "probe.o"


def main():
    wanted = sys.argv[1:]
    targets = [t for t in TARGETS if not wanted or t.triple in wanted]
    unknown = set(wanted) - {t.triple for t in TARGETS}
    if unknown:
        toolchain.fail(f"unknown targets {sorted(unknown)}; the targets: "
                       f"{' '.join(t.triple for t in TARGETS)}")
    toolchain.require_with(lambda: [(READOBJ, "llvm")])
    macro = toolchain.build_macro()
    built = toolchain.build_cores([t.triple for t in targets])
    cases = [(t, e) for t in targets for e in EDITIONS]
    with ThreadPoolExecutor() as pool:
        objects = list(pool.map(lambda case: probe(*case, macro), cases))
    report = []
    for (target, edition), path in zip(cases, objects):
        report.extend(f"{target.family} ({target.triple}), edition {edition}: {f}"
                      for f in failures(target, path))
    for target in targets:
        print(f"objects: {target.family:15} {target.triple:24} {target.section[0]}")
    if report:
        toolchain.fail("\n".join(report))
    print(f"objects: {len(targets)} targets in {len(EDITIONS)} editions, "
          f"{len(built)} cores built")


if __name__ == "__main__":
    main()
