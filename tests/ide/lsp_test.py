#!/usr/bin/env python3
"""What an editor shows of code under the attributes, asked of a real
rust-analyzer over LSP: completion while a `#[vorn]` or `#[dtor]` item is
being typed, hover and go-to-definition on a `#[vorn]` static, and where the
error of a refused item stands.

rust-analyzer opens tests/ide/fixture; each completion case changes the
file's text in memory (`textDocument/didChange`) to an unfinished variant,
so nothing is written to the fixture. Its builds go to build/ide/target, its
cargo home (an offline crates.io for the standard library's workspace, see
offline_std.py) is build/ide/cargo-home.

    python3 tests/ide/lsp_test.py --rust-analyzer /usr/bin/rust-analyzer

The toolchain is the one beside rust-analyzer (its `rustc` and `cargo`):
rust-analyzer's proc-macro server must match the compiler that builds vorn.
Where it or the standard library's sources are missing, the test is skipped:
it prints `skipped: ide: WHY`, appends that line to the file `VORN_SKIPPED`
names (scripts/test.sh lists them at its end) and exits with status 77;
under CI (`CI` set) it fails instead.
"""

import argparse
import json
import os
import queue
import subprocess
import sys
import threading
import time
from pathlib import Path

import offline_std

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
FIXTURE = HERE / "fixture"
MAIN = FIXTURE / "src" / "main.rs"
BUILD = ROOT / "build" / "ide"

# rust-analyzer's first start loads and indexes the standard library; every
# later request answers in well under a second.
READY_TIMEOUT = 150
REQUEST_TIMEOUT = 20
DIAGNOSTICS_TIMEOUT = 30

FIELDS = {"port", "name"}
CURSOR = "$0"
REFUSED = "#[vorn] methods may not have parameters"


# The exit status of a skipped test, as CTest and Automake read it.
SKIPPED = 77


class Failure(Exception):
    pass


def skip(why):
    """Ends the test as skipped for `why`, or as failed under CI."""
    if os.environ.get("CI"):
        sys.exit(f"ide cannot run, and CI is set: {why}")
    line = f"skipped: ide: {why}"
    print(line, flush=True)
    log = os.environ.get("VORN_SKIPPED")
    if log:
        with open(log, "a") as f:
            f.write(line + "\n")
    sys.exit(SKIPPED)


class Server:
    """One rust-analyzer over stdio: requests answered in order, server
    requests acknowledged, diagnostics and status kept as they come."""

    def __init__(self, command, env, log):
        self.process = subprocess.Popen(
            command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=log,
            env=env,
            cwd=FIXTURE,
        )
        self.inbox = queue.Queue()
        self.next_id = 0
        self.status = {}
        self.diagnostics = {}
        self.gone = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        stream = self.process.stdout
        while True:
            length = None
            while True:
                line = stream.readline()
                if not line:
                    self.inbox.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                key, _, value = line.decode("ascii").partition(":")
                if key.strip().lower() == "content-length":
                    length = int(value)
            self.inbox.put(json.loads(stream.read(length)))

    def _send(self, message):
        body = json.dumps(dict(message, jsonrpc="2.0")).encode()
        try:
            self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            self.process.stdin.flush()
        except OSError as error:
            raise Failure(f"rust-analyzer does not read its input: {error}") from None

    def notify(self, method, params):
        self._send({"method": method, "params": params})

    def _take(self, deadline):
        """Handles the next message, or returns None at the deadline."""
        if self.gone:
            raise Failure(f"rust-analyzer exited with status {self.process.wait()}")
        try:
            message = self.inbox.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if message is None:
            self.gone = True
            raise Failure(f"rust-analyzer exited with status {self.process.wait()}")
        method = message.get("method")
        if method and "id" in message:
            # Progress tokens, capability registrations, refreshes: all are
            # acknowledged with an empty result.
            self._send({"id": message["id"], "result": None})
        elif method == "experimental/serverStatus":
            self.status = message["params"]
        elif method == "textDocument/publishDiagnostics":
            params = message["params"]
            self.diagnostics[params["uri"]] = params["diagnostics"]
        return message

    def request(self, method, params, timeout=REQUEST_TIMEOUT):
        self.next_id += 1
        ident = self.next_id
        self._send({"id": ident, "method": method, "params": params})
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = self._take(deadline)
            if message is not None and message.get("id") == ident and "method" not in message:
                if "error" in message:
                    raise Failure(f"{method} answered an error: {message['error']}")
                return message.get("result")
        raise Failure(f"{method}: no answer in {timeout} s")

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._take(deadline)

    def wait_for(self, condition, timeout):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() >= deadline:
                return False
            self._take(min(deadline, time.monotonic() + 0.5))
        return True

    def stop(self):
        try:
            self.request("shutdown", None, timeout=10)
            self.notify("exit", None)
            self.process.wait(timeout=10)
        except (Failure, OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class Document:
    """The fixture's main file as rust-analyzer sees it."""

    def __init__(self, server):
        self.server = server
        self.uri = MAIN.as_uri()
        self.base = MAIN.read_text()
        self.text = self.base
        self.version = 1
        server.notify(
            "textDocument/didOpen",
            {
                "textDocument": {
                    "uri": self.uri,
                    "languageId": "rust",
                    "version": self.version,
                    "text": self.text,
                }
            },
        )

    def change(self, text):
        self.version += 1
        self.text = text
        self.server.notify(
            "textDocument/didChange",
            {
                "textDocument": {"uri": self.uri, "version": self.version},
                "contentChanges": [{"text": text}],
            },
        )

    def with_appended(self, snippet):
        """The base text with `snippet` at its end, and the position of the
        cursor mark in it (removed)."""
        text = self.base + "\n" + snippet
        offset = text.index(CURSOR)
        self.change(text[:offset] + text[offset + len(CURSOR) :])
        return position(self.text, offset)

    def find(self, needle, within=""):
        """The position of `needle` in the first occurrence of `within`
        (default: `needle` itself) in the current text."""
        start = self.text.index(within or needle)
        return position(self.text, self.text.index(needle, start))

    def at(self, pos):
        return {"textDocument": {"uri": self.uri}, "position": pos}


def position(text, offset):
    """The LSP position (UTF-16 columns) of a character offset."""
    line = text.count("\n", 0, offset)
    start = text.rfind("\n", 0, offset) + 1
    return {"line": line, "character": len(text[start:offset].encode("utf-16-le")) // 2}


def short(value, limit=600):
    text = json.dumps(value) if not isinstance(value, str) else value
    return text if len(text) <= limit else text[:limit] + " …"


def labels(result):
    items = result.get("items", []) if isinstance(result, dict) else result or []
    return sorted({item["label"] for item in items})


def hover_entries(result):
    """The entries of a hover. rust-analyzer joins several in one markdown
    text, separated by `---` lines; one entry has such sections of its own
    too (docs, layout, notable traits, generic arguments), but only an
    entry's first section starts with a code block (its module path)."""
    if not result:
        return []
    contents = result["contents"]
    text = contents["value"] if isinstance(contents, dict) else str(contents)
    entries = []
    for section in text.split("\n---\n"):
        if section.strip().startswith("```") or not entries:
            entries.append(section.strip())
        else:
            entries[-1] += "\n---\n" + section.strip()
    return [entry for entry in entries if entry]


def declaration_of(entry):
    """What a hover entry declares: its last code block, on one line."""
    blocks = entry.split("```")
    code = blocks[-2].removeprefix("rust") if len(blocks) > 2 else entry
    return " ".join(code.split())


def locations(result):
    if result is None:
        return []
    return result if isinstance(result, list) else [result]


def check_completion(server, document, snippet):
    """Completion at the cursor of `snippet`, typed at the end of the file,
    offers both fields of `Config`."""
    pos = document.with_appended(snippet)
    found = labels(server.request("textDocument/completion", document.at(pos)))
    if not FIELDS <= set(found):
        raise Failure(f"want {sorted(FIELDS)} among {len(found)} items: {short(found)}")
    return f"{len(found)} items, {sorted(FIELDS)} among them"


def check_hover(server, document, name):
    """Hover on the name of static `name` at its declaration shows that
    static, once."""
    declaration = f"static {name}"
    result = server.request("textDocument/hover", document.at(document.find(name, declaration)))
    entries = hover_entries(result)
    if len(entries) != 1 or declaration not in entries[0]:
        shown = " | ".join(map(declaration_of, entries))
        raise Failure(f"want one entry, of `{declaration}`, got {len(entries)}: {shown}")
    return "one entry: " + declaration_of(entries[0])


def check_definition(server, document, name):
    """Go-to-definition on `*name` lands on `name` in its declaration."""
    result = server.request("textDocument/definition", document.at(document.find(name, "*" + name)))
    start = document.find(name, f"static {name}")
    end = dict(start, character=start["character"] + len(name))
    want = {"uri": document.uri, "range": {"start": start, "end": end}}
    found = locations(result)
    if found != [want]:
        raise Failure(f"want [{short(want)}], got {short(found)}")
    return f"line {start['line'] + 1}, columns {start['character'] + 1}-{end['character']}"


def check_refused(server, document, item):
    """The error of the refused `item` (under `#[vorn]`) says why, on the
    attribute's line: rust-analyzer puts the errors of a macro's output
    there, where the compiler puts this one at the parameter list."""
    attribute = document.find("#[vorn]", "#[vorn]\n" + item)["line"]

    def refused():
        published = server.diagnostics.get(document.uri, [])
        return [d for d in published if REFUSED in d["message"]]

    if not server.wait_for(refused, DIAGNOSTICS_TIMEOUT):
        published = server.diagnostics.get(document.uri)
        raise Failure(f"no diagnostic saying {REFUSED!r}; published: {short(published)}")
    found = refused()
    lines = {(d["range"]["start"]["line"], d["range"]["end"]["line"]) for d in found}
    if lines != {(attribute, attribute)}:
        raise Failure(f"want them on line {attribute + 1} alone, got {short(found)}")
    return f"{len(found)} on line {attribute + 1}: {found[0]['message']!r}"


# The cases, in order: those on the fixture as it is, then the completions,
# each on the fixture with an unfinished item typed at its end: without its
# `;`, with it, and in a body an editor has closed or not. The plain static
# tells a fault of rust-analyzer's from one of the macro's.
CASES = [
    ("hover on a #[vorn] static", check_hover, "PORT"),
    ("hover on a plain static", check_hover, "PLAIN"),
    ("go-to-definition on a use of a #[vorn] static", check_definition, "PORT"),
    ("the error of a refused #[vorn] fn", check_refused, "fn bad(verbose: bool)"),
    (
        "completion in an unfinished #[vorn] static",
        check_completion,
        "#[vorn]\nstatic X: u16 = crate::CONFIG.$0",
    ),
    (
        "completion in a complete #[vorn] static",
        check_completion,
        "#[vorn]\nstatic X: u16 = crate::CONFIG.$0;",
    ),
    (
        "completion in an unfinished plain static",
        check_completion,
        "static X: u16 = crate::CONFIG.$0",
    ),
    (
        "completion in an unfinished #[vorn] fn",
        check_completion,
        "#[vorn]\nfn started() {\n    crate::CONFIG.$0\n}",
    ),
    (
        "completion in an unclosed #[vorn] fn",
        check_completion,
        "#[vorn]\nfn started() {\n    crate::CONFIG.$0",
    ),
    (
        "completion in an unfinished #[dtor] fn",
        check_completion,
        "#[dtor]\nfn stopped() {\n    crate::CONFIG.$0\n}",
    ),
    (
        "completion in an unclosed #[dtor] fn",
        check_completion,
        "#[dtor]\nfn stopped() {\n    crate::CONFIG.$0",
    ),
]


def wait_until_ready(server, document):
    """Until the workspace and the standard library are loaded and indexed,
    and the proc-macro server expands vorn's attributes: a completion in a
    plain function and the expansion of a good `#[vorn]` item both answer."""
    deadline = time.monotonic() + READY_TIMEOUT
    if not server.wait_for(lambda: server.status.get("quiescent"), READY_TIMEOUT):
        raise Failure(f"not ready in {READY_TIMEOUT} s; last status: {short(server.status)}")
    # A warning is how a workspace or a standard library that did not load
    # shows (say, `cargo metadata` on the library failing).
    if server.status.get("health") != "ok":
        raise Failure(f"rust-analyzer did not load everything: {short(server.status, 2000)}")
    last = None
    while time.monotonic() < deadline:
        pos = document.with_appended("fn probe() {\n    crate::CONFIG.$0\n}")
        last = labels(server.request("textDocument/completion", document.at(pos)))
        if FIELDS <= set(last):
            break
        server.pump(1)
    else:
        raise Failure(f"a plain completion still lacks {sorted(FIELDS)}: {short(last)}")
    document.change(document.base)
    attribute = document.at(document.find("vorn", "#[vorn]\nstatic PORT"))
    while time.monotonic() < deadline:
        last = server.request("rust-analyzer/expandMacro", attribute)
        # The item alone declares no type; its expansion declares the handle.
        if last and "enum" in last.get("expansion", ""):
            return
        server.pump(1)
    raise Failure(f"#[vorn] static PORT is not expanded: {short(last)}")


def toolchain(analyzer):
    """The environment rust-analyzer runs in: the `rustc` and `cargo` beside
    it first, the offline cargo home, the target dir under build/ide."""
    bin_dir = analyzer.parent
    rustc, cargo = bin_dir / "rustc", bin_dir / "cargo"
    for tool in (rustc, cargo):
        if not os.access(tool, os.X_OK):
            skip(f"no {tool.name} beside {analyzer}")
    sysroot = subprocess.check_output([rustc, "--print", "sysroot"], text=True).strip()
    library = Path(sysroot) / "lib" / "rustlib" / "src" / "rust" / "library"
    if not (library / "Cargo.lock").is_file():
        skip(f"no standard library sources at {library} (Debian: rust-web-src); "
             "`bash scripts/setup.sh` installs them")
    cargo_home = BUILD / "cargo-home"
    vendored, stubs = offline_std.prepare(library, cargo_home)
    print(f"ide: {library}: {vendored} crates vendored, stubs for {len(stubs)}")
    env = dict(os.environ)
    # Each would choose another toolchain, standard library or target.
    for name in ("RUSTUP_TOOLCHAIN", "RUST_SRC_PATH", "RUSTC_WRAPPER", "CARGO_BUILD_TARGET"):
        env.pop(name, None)
    env.update(
        PATH=f"{bin_dir}{os.pathsep}{env.get('PATH', '')}",
        CARGO=str(cargo),
        RUSTC=str(rustc),
        CARGO_HOME=str(cargo_home),
        CARGO_TARGET_DIR=str(BUILD / "target"),
    )
    return env


INITIALIZE = {
    "processId": os.getpid(),
    "rootUri": FIXTURE.as_uri(),
    "workspaceFolders": [{"uri": FIXTURE.as_uri(), "name": "fixture"}],
    "capabilities": {
        "textDocument": {
            "completion": {"completionItem": {"snippetSupport": False}},
            "hover": {"contentFormat": ["markdown", "plaintext"]},
            "publishDiagnostics": {},
        },
        "window": {"workDoneProgress": True},
        # Watching is then the client's, which changes nothing on disk.
        "workspace": {"didChangeWatchedFiles": {"dynamicRegistration": True}},
        "experimental": {"serverStatusNotification": True},
    },
    # No `cargo check` on save: the diagnostics checked are rust-analyzer's
    # own, from its expansion of the macros. vorn is a local crate to
    # rust-analyzer, which loads every file under its directory but
    # `target/`: build/ holds toolchains and generated crates.
    "initializationOptions": {
        "cargo": {"targetDir": str(BUILD / "target")},
        "checkOnSave": False,
        "files": {
            "exclude": [str(ROOT / "build"), str(ROOT / "target")],
            "watcher": "client",
        },
    },
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rust-analyzer", required=True, type=Path)
    # Not resolved: a link to rust-analyzer still names the toolchain it
    # stands beside.
    analyzer = parser.parse_args().rust_analyzer.absolute()
    if not os.access(analyzer, os.X_OK):
        skip(f"no rust-analyzer at {analyzer} (Debian: rust-web-analyzer); "
             "`bash scripts/setup.sh` installs it")
    BUILD.mkdir(parents=True, exist_ok=True)
    env = toolchain(analyzer)

    started = time.monotonic()
    log_path = BUILD / "rust-analyzer.log"
    results = []
    with open(log_path, "wb") as log:
        server = Server([str(analyzer)], env, log)
        try:
            server.request("initialize", INITIALIZE)
            server.notify("initialized", {})
            document = Document(server)
            wait_until_ready(server, document)
            print(f"ide: rust-analyzer ready after {time.monotonic() - started:.0f} s")
            for name, check, argument in CASES:
                try:
                    results.append((name, True, check(server, document, argument)))
                except Failure as failure:
                    results.append((name, False, str(failure)))
        except Failure as failure:
            print(f"ide: {failure}\nide: rust-analyzer's log: {log_path}", file=sys.stderr)
            sys.exit(1)
        finally:
            server.stop()

    for name, passed, detail in results:
        print(f"{'ok  ' if passed else 'FAIL'} {name}: {detail}")
    failed = sum(1 for _, passed, _ in results if not passed)
    print(f"ide: {len(results) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
