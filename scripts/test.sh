#!/usr/bin/env bash
# Runs every test, or the stages named on the command line, in this order:
#
#   setup     installs what the tests need and is missing (scripts/setup.sh)
#   lint      rustfmt, clippy (also over the build script's Windows part)
#             and clang-format, and by g++ and by clang++
#             every target of the benchmark configuration, the core and
#             vorn-expand with their warnings as errors
#   core      the C++ core and vorn-expand under CTest
#   sanitize  the same under the address and undefined-behaviour sanitizers
#   fuzz      every target of the fuzz configuration built, and a bounded
#             libFuzzer run (needs clang++ and its runtime); the corpus is
#             also replayed under CTest by the core stages
#   rust      cargo test: fixture crates compiled and run with the real
#             compiler, foreign targets (qemu, wine) and Rust 1.63 included
#   tsan      threads that read load-time statics while they are being made,
#             built with ThreadSanitizer (x86_64 Linux): no race reported;
#             the build script on a simulated MSVC host under wine, and the
#             core in clang's MSVC mode with no include path
#   ide       rust-analyzer over LSP on a fixture crate: completion in items
#             being typed, hover, go-to-definition, a refused item's error
#             (tests/ide/lsp_test.py; needs Debian's rust-web-analyzer)
#   objects   the probe of tests/objects/ compiled through the macro for one
#             target of each family (Apple, ELF, COFF, wasm), its object
#             read with llvm-readobj: section, type, flags, entries, symbols
#   wasm      a wasm32-wasip1 command and reactor linked with wasi-libc and
#             run under Node's WASI (both need Debian's rustc-web and
#             rust-web-src, which build `core` for those targets)
#   items     random items compiled with and without the macros
#   docs      rustdoc with warnings as errors
#   package   the packaged crate builds and runs alone
#
# For example `bash scripts/test.sh core rust`. Without arguments, all of
# them. One test: `ctest --test-dir build/core -R <name>` or
# `cargo test --offline --test <file> <name>`.
#
# What cannot run here for a missing tool is skipped, never passed in
# silence: it prints `skipped: WHAT: WHY` and appends that line to the file
# that VORN_SKIPPED names (the Rust tests through tests/support, the Python
# scripts through their `skip`, which also exits with status 77, and the
# stages below), and the script lists every such line at its end. Under CI
# (`CI` set) a skip is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(setup lint core sanitize fuzz rust tsan ide objects wasm items docs package)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all[@]}")
for stage in "${stages[@]}"; do
  [[ " ${all[*]} " == *" $stage "* ]] || {
    echo "unknown stage '$stage'; the stages: ${all[*]}" >&2
    exit 2
  }
done

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build

export VORN_SKIPPED="$PWD/build/skipped.txt"
: >"$VORN_SKIPPED"
# The skips of this run, listed last, whether it passed or failed.
list_skips() {
  [ -s "$VORN_SKIPPED" ] || return 0
  echo "== skipped: $(wc -l <"$VORN_SKIPPED") (bash scripts/setup.sh installs what they need)"
  cat "$VORN_SKIPPED"
}
trap list_skips EXIT

# Skips WHAT (a stage or a part of one) for WHY; under CI, fails.
skip() {
  [ -z "${CI:-}" ] || {
    echo "$1 cannot run, and CI is set: $2" >&2
    exit 1
  }
  echo "skipped: $1: $2" | tee -a "$VORN_SKIPPED"
}

# Runs a test script that exits with status 77 when it skips (it has said
# why, and noted it); a skip passes, but fails under CI.
skippable() {
  local status=0
  "$@" || status=$?
  if [ "$status" -eq 77 ]; then
    [ -z "${CI:-}" ] || {
      echo "skipped, and CI is set: $*" >&2
      exit 1
    }
    return 0
  fi
  return "$status"
}

stage_setup() { bash scripts/setup.sh; }

stage_lint() {
  cargo fmt --check
  cargo clippy --offline --all-targets -- -D warnings
  # The build script's lookup of MSVC, which only Windows hosts compile,
  # checked as if this were one: it uses nothing of std that is not here.
  clippy-driver --edition 2021 --crate-type bin --crate-name build_script_build --emit=metadata \
    -o build/lint-build-script.rmeta --cfg windows -A explicit-builtin-cfgs-in-flags -D warnings build.rs
  git ls-files '*.cpp' '*.h' '*.c' | grep -v '^src/tokens/unicode_tables.h$' |
    xargs clang-format --dry-run -Werror
  for cxx in g++ clang++; do
    command -v "$cxx" >/dev/null || continue
    cmake -S . -B "build/lint-$cxx" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
      -DVORN_WERROR=ON -DVORN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
    cmake --build "build/lint-$cxx" -j "$jobs" >/dev/null
  done
}

# Configures the CMake build in the directory $1 with the other arguments.
# What CMake skips (`-- skipped: WHAT: WHY`: the core's unit tests without
# GoogleTest) is reported as a skip.
configure() {
  local dir=$1 configured line rest
  shift
  configured=$(cmake -S . -B "$dir" "$@")
  while IFS= read -r line; do
    rest=${line#-- skipped: }
    skip "${rest%%: *} ($dir)" "${rest#*: }"
  done < <(grep '^-- skipped: ' <<<"$configured" || true)
}

stage_core() {
  configure build/core -DCMAKE_BUILD_TYPE=Debug
  cmake --build build/core -j "$jobs"
  ctest --test-dir build/core --output-on-failure -j "$jobs"
}

stage_sanitize() {
  configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON
  cmake --build build/sanitize -j "$jobs"
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
}

# Fuzzing needs clang++ with its libFuzzer runtime: without clang++ it is
# skipped (a failure under CI); a fuzzer that does not build is a failure.
stage_fuzz() {
  if ! command -v clang++ >/dev/null; then
    skip fuzz "no clang++ (fuzzing needs it and its libFuzzer runtime)"
    return
  fi
  # Every target, the tests and vorn-expand too: they link the core that
  # this configuration instruments.
  configure build/fuzz -DVORN_FUZZ=ON -DBUILD_TESTING=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/fuzz -j "$jobs" >build/fuzz-build.log 2>&1 || {
    tail -40 build/fuzz-build.log
    exit 1
  }
  corpus=build/fuzz/corpus
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/* "$corpus"/
  ./build/fuzz/expand_fuzz -runs=300000 -max_len=512 -seed=1 -dict=tests/fuzz/rust.dict \
    "$corpus" 2>build/fuzz/log || {
    tail -40 build/fuzz/log
    exit 1
  }
  echo "fuzzing: $(grep -o 'Done [0-9]* runs' build/fuzz/log)"
}

stage_rust() {
  # The end-to-end test of vorn-expand uses the one the core stage built.
  local tool="$PWD/build/core/vorn-expand"
  if [ -x "$tool" ]; then
    VORN_EXPAND="$tool" cargo test --offline --no-fail-fast
  else
    cargo test --offline --no-fail-fast
  fi
}

# The stable compiler takes `-Zsanitizer=thread` with RUSTC_BOOTSTRAP (the
# test sets it), on x86_64 Linux, where the test is built.
stage_tsan() {
  cargo test --offline --test statics -- --ignored --exact \
    threads_reading_statics_race_free_under_thread_sanitizer
}

# Debian's rust-analyzer (rust-web-analyzer), whose proc-macro server matches
# the rustc-web beside it: without it, or without the sources of its standard
# library, the stage is skipped (a failure under CI).
stage_ide() {
  local analyzer
  analyzer=$(dpkg-query -L rust-web-analyzer 2>/dev/null | grep -m1 -E '/bin/rust-analyzer(-web)?$' || true)
  if [ -z "$analyzer" ] || [ ! -x "$analyzer" ]; then
    skip ide "no rust-analyzer from Debian's rust-web-analyzer; \`bash scripts/setup.sh\` installs it"
    return
  fi
  skippable python3 tests/ide/lsp_test.py --rust-analyzer "$analyzer"
}

# The scripts skip where Debian's current Rust, its library sources or the
# tools that read and run the results are missing (a failure under CI). The
# cores they build are kept in build/objects/, keyed by compiler.
stage_objects() { skippable python3 tests/objects/objects.py; }

stage_wasm() { skippable python3 tests/objects/wasm.py; }

# Random items under both attributes, compiled with and without them in
# every edition (tests/items/generate.py): a fixed seed, five rounds.
# `scripts/fuzz.sh` runs it, and libFuzzer, for long.
stage_items() { python3 tests/items/generate.py --rounds 5 --seed 1 --jobs "$jobs"; }

stage_docs() { RUSTDOCFLAGS="-D warnings" cargo doc --offline --no-deps; }

stage_package() { bash scripts/check_package.sh; }

for stage in "${stages[@]}"; do
  echo "== $stage"
  "stage_$stage"
done
