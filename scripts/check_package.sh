#!/usr/bin/env bash
# Checks the package cargo would publish: it holds every C++ source and
# header of the core and every module of the build script (the Windows one
# included, which the demo's build here does not compile), nothing of build
# directories or benchmarks, and the crate builds and expands from the
# packaged files alone: the demo is built
# and run from the .crate unpacked (again only when it changed, so that an
# unchanged package is not rebuilt).
set -euo pipefail
cd "$(dirname "$0")/.."

list=$(cargo package --list --offline --allow-dirty)
missing=$(find src build_support -type f | grep -vxF -f <(printf '%s\n' "$list") || true)
if [ -n "$missing" ]; then
  echo "package lacks:"$'\n'"$missing" >&2
  exit 1
fi
stray=$(printf '%s\n' "$list" | grep -E '^(build|target|bench|scripts|\.ci|tests/core|tests/fuzz)/' || true)
if [ -n "$stray" ]; then
  echo "package holds:"$'\n'"$stray" >&2
  exit 1
fi

cargo package --offline --allow-dirty --no-verify --quiet
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' Cargo.toml | head -1)
crate=target/package/vorn-$version.crate
unpacked=build/package-check
if ! cmp -s "$crate" "$unpacked/last.crate"; then
  rm -rf "$unpacked/vorn-$version" "$unpacked/target"
  mkdir -p "$unpacked"
  tar -xzf "$crate" -C "$unpacked"
  cp "$crate" "$unpacked/last.crate"
fi
CARGO_TARGET_DIR="$unpacked/target" cargo run --offline --quiet --example demo \
  --manifest-path "$unpacked/vorn-$version/Cargo.toml"
echo "package: $(printf '%s\n' "$list" | wc -l) files; the demo builds and runs from them alone"
