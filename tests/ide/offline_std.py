"""A CARGO_HOME in which `cargo metadata` on the standard library's workspace
works offline.

rust-analyzer loads the standard library by running `cargo metadata` on the
sysroot's `library/` workspace, and cargo wants every registry package of
its Cargo.lock. None of them can be downloaded here, so crates.io is
replaced by a local directory source holding:

- the crates Debian vendors with the library sources (`library/vendor/`),
  linked in as they are;
- for every other registry package of the lock file, an empty stub crate:
  its name and version, the checksum the lock file pins (a directory source
  is checked against it), the dependencies the lock file lists (so that the
  resolved graph stays the locked one), and every feature some manifest of
  the workspace asks of it (an unknown feature fails the resolution).

rust-analyzer only needs these crates to exist: it indexes the library's own
crates and finds nothing of the stubs' code in them.
"""

import json
import os
import shutil
import tomllib
from pathlib import Path

REGISTRY = "registry+https://github.com/rust-lang/crates.io-index"

# Where a manifest lists dependencies, besides under `target.'cfg'.`.
DEPENDENCY_TABLES = ("dependencies", "dev-dependencies", "build-dependencies")


def _manifests(library: Path):
    """Every Cargo.toml of the workspace and of the vendored crates."""
    for path in library.rglob("Cargo.toml"):
        yield path


def _dependency_tables(manifest: dict):
    for table in DEPENDENCY_TABLES:
        yield manifest.get(table, {})
    for target in manifest.get("target", {}).values():
        for table in DEPENDENCY_TABLES:
            yield target.get(table, {})


def _wanted_features(library: Path) -> dict:
    """Features asked of each package name, by any manifest under `library`:
    in a dependency's `features` list, or as `dep/feature` in `[features]`."""
    wanted = {}
    for path in _manifests(library):
        try:
            manifest = tomllib.loads(path.read_text())
        except (tomllib.TOMLDecodeError, UnicodeDecodeError, OSError):
            continue
        # The dependency's key in this manifest maps to the package it names.
        renamed = {}
        for table in _dependency_tables(manifest):
            for key, requirement in table.items():
                package = key
                if isinstance(requirement, dict):
                    package = requirement.get("package", key)
                    for feature in requirement.get("features", []):
                        wanted.setdefault(package, set()).add(feature)
                renamed[key] = package
        for enables in manifest.get("features", {}).values():
            for entry in enables:
                if "/" in entry:
                    dep, feature = entry.split("/", 1)
                    dep = dep.rstrip("?").removeprefix("dep:")
                    wanted.setdefault(renamed.get(dep, dep), set()).add(feature)
    return wanted


def _toml_string(text: str) -> str:
    return json.dumps(text)


def _stub(directory: Path, package: dict, locked: dict, features: set):
    """An empty crate standing for a locked registry package."""
    directory.mkdir(parents=True)
    lines = [
        "[package]",
        f"name = {_toml_string(package['name'])}",
        f"version = {_toml_string(package['version'])}",
        'edition = "2015"',
        "",
        "[lib]",
        'path = "lib.rs"',
        "",
        "[dependencies]",
    ]
    for entry in package.get("dependencies", []):
        # A lock file entry is `name` or, when several versions are locked,
        # `name version`.
        name, _, version = entry.partition(" ")
        if not version:
            version = locked[name][0]["version"]
        key = f"{name}-{version}".replace("+", "-").replace(".", "-")
        lines.append(
            f"{_toml_string(key)} = {{ package = {_toml_string(name)}, "
            f"version = {_toml_string('=' + version)} }}"
        )
    lines += ["", "[features]", "default = []"]
    lines += [f"{_toml_string(f)} = []" for f in sorted(features) if f != "default"]
    (directory / "Cargo.toml").write_text("\n".join(lines) + "\n")
    (directory / "lib.rs").write_text("")
    checksum = {"files": {}, "package": package["checksum"]}
    (directory / ".cargo-checksum.json").write_text(json.dumps(checksum))


def prepare(library: Path, cargo_home: Path) -> None:
    """Makes `cargo_home` a CARGO_HOME whose crates.io is the local source
    for `library` (the sysroot's `library/` directory). Made anew each time:
    it is small, and a stale one would hide a changed lock file. Returns how
    many crates are vendored, and the stubs' names."""
    lock = tomllib.loads((library / "Cargo.lock").read_text())
    locked = {}
    for package in lock["package"]:
        locked.setdefault(package["name"], []).append(package)
    vendor = library / "vendor"
    vendored = {p.name for p in vendor.iterdir()} if vendor.is_dir() else set()
    wanted = _wanted_features(library)

    if cargo_home.exists():
        shutil.rmtree(cargo_home)
    source = cargo_home / "offline-crates"
    source.mkdir(parents=True)
    linked, stubs = 0, []
    for package in lock["package"]:
        if package.get("source") != REGISTRY:
            continue
        name = f"{package['name']}-{package['version']}"
        if name in vendored:
            os.symlink(vendor / name, source / name)
            linked += 1
        else:
            _stub(source / name, package, locked, wanted.get(package["name"], set()))
            stubs.append(name)

    (cargo_home / "config.toml").write_text(
        "[net]\n"
        "offline = true\n"
        "\n"
        "[source.crates-io]\n"
        'replace-with = "offline-crates"\n'
        "\n"
        "[source.offline-crates]\n"
        f"directory = {_toml_string(str(source))}\n"
    )
    return linked, stubs
