#!/usr/bin/env bash
# Installs what the tests need on a Debian machine, when it is missing:
# the C++ build tools, the toolchains of the foreign-target runs (Debian's
# current Rust with the standard libraries of aarch64, i686 and armv7 Linux,
# their cross linkers, qemu-user and, for Windows, mingw and wine), and the
# rust-analyzer of the ide stage, with the standard library's sources it
# loads (it must match the current Rust that builds the macro), and what the
# objects and wasm stages read, link and run their output with. Debian's
# Rust 1.63 (the oldest supported compiler, with its Windows standard
# library) conflicts with the current one as an installed package, so its
# packages are downloaded and unpacked into build/toolchains/ instead.
# Running it again changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

architectures=(arm64 i386 armhf)
packages=(
  cmake g++ clang libclang-rt-14-dev clang-format libgtest-dev libbenchmark-dev python3
  rustc-web cargo-web rust-web-analyzer rust-web-src
  libstd-rust-web-dev:arm64 libstd-rust-web-dev:i386 libstd-rust-web-dev:armhf
  gcc-aarch64-linux-gnu libc6-dev-arm64-cross
  gcc-i686-linux-gnu libc6-dev-i386-cross
  gcc-arm-linux-gnueabihf libc6-dev-armhf-cross
  qemu-user-static
  gcc-mingw-w64-x86-64 wine wine64
  # The objects and wasm stages: llvm-readobj, wasm-ld of LLVM 14 and of the
  # LLVM that rustc-web is built on, wasi-libc's start files and libc, Node.
  llvm lld lld-22 wasi-libc nodejs
  # What the unpacked Rust 1.63 and cargo 0.66 load.
  libllvm14 libcurl3-gnutls libgit2-1.5 libssh2-1 libssl3 zlib1g
)
# Unpacked, not installed.
old_rust=(rustc cargo libstd-rust-1.63 libstd-rust-dev libstd-rust-dev-windows libstd-rust-dev-wasm32)
old_rust_version=1.63.0+dfsg1-2
old_cargo_version=0.66.0+ds1-1

# Elsewhere than on Debian, or without root, name what is missing and stop.
essentials_missing() {
  command -v cmake >/dev/null || echo cmake
  command -v python3 >/dev/null || echo python3
  command -v c++ >/dev/null || command -v clang++ >/dev/null || echo "a C++17 compiler (g++ or clang)"
  [ -e /usr/include/gtest/gtest.h ] || [ -e /usr/local/include/gtest/gtest.h ] || echo GoogleTest
  [ -e /usr/include/benchmark/benchmark.h ] || [ -e /usr/local/include/benchmark/benchmark.h ] ||
    echo "Google Benchmark"
}
if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  lacking=$(essentials_missing)
  if [ -n "$lacking" ]; then
    echo "setup: this is not a Debian machine; install these and run again:" >&2
    echo "$lacking" | sed 's/^/  /' >&2
    exit 1
  fi
  echo "setup: not a Debian machine: the foreign-target runs need Debian's toolchains and are skipped"
  exit 0
fi
can_install=true
[ "$(id -u)" = 0 ] || can_install=false

native=$(dpkg --print-architecture)

# Whether package $1 (`name` for the native one, or `name:arch`) is installed.
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$native
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -qE "^installed ($arch|all)\$"
}

updated=false
update() {
  if ! $updated; then
    apt-get update
    updated=true
  fi
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ] && ! $can_install; then
  echo "setup: these Debian packages are missing; install them as root, or run this as root:" >&2
  echo "  dpkg --add-architecture arm64; dpkg --add-architecture i386; dpkg --add-architecture armhf" >&2
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

known=" $native $(dpkg --print-foreign-architectures | tr '\n' ' ') "
for arch in "${architectures[@]}"; do
  if [[ $known != *" $arch "* ]]; then
    dpkg --add-architecture "$arch"
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Rust 1.63 and cargo 0.66, unpacked into build/toolchains/rust-1.63.
root=build/toolchains/rust-1.63
# The marker names the packages unpacked, so that one added to the list is.
if [ "$(cat "$root/.complete" 2>/dev/null)" != "${old_rust[*]}" ]; then
  debs=build/toolchains/debs
  mkdir -p "$debs"
  wanted=()
  for package in "${old_rust[@]}"; do
    version=$old_rust_version
    [ "$package" = cargo ] && version=$old_cargo_version
    compgen -G "$debs/${package}_*.deb" >/dev/null || wanted+=("$package=$version")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    update
    (cd "$debs" && apt-get download -o APT::Sandbox::User=root "${wanted[@]}")
  fi
  rm -rf "$root"
  mkdir -p "$root"
  for deb in "$debs"/*.deb; do
    dpkg -x "$deb" "$root"
  done
  echo "${old_rust[*]}" >"$root/.complete"
fi
