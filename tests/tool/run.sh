#!/usr/bin/env bash
# vorn-expand as a user meets it: help, exit statuses, the attribute paths
# it expands and the imports it leaves out, refused items with their
# messages and positions, and odd input that must never crash it.
# Usage: run.sh <vorn-expand> <scratch dir>
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$scratch"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the tool with the remaining arguments; sets status, out and err.
run() {
  "$tool" "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1; stderr: $err"
}

run --help
expect_status 0 "--help"
[[ $out == usage:* ]] || fail "--help prints no usage"

for args in "--bogus" "a.rs b.rs" "--edition=2019" "--also" "--also=" "--also=::" "--also=a::" \
  "--also=a+b" "--also=a::1"; do
  # shellcheck disable=SC2086
  run $args
  expect_status 3 "$args"
done

run "$scratch/no such file.rs"
expect_status 2 "a missing file"

# Lexing errors: position and message, nothing printed, status 2.
while IFS='|' read -r name text message; do
  printf '%b' "$text" >"$scratch/$name.rs"
  (cd "$scratch" && "$tool" "$name.rs" >out 2>err)
  status=$?
  expect_status 2 "$name"
  [ "$(cat "$scratch/err")" = "$name.rs:$message" ] ||
    fail "$name: stderr $(cat "$scratch/err"), expected $name.rs:$message"
  [ -s "$scratch/out" ] && fail "$name: printed output"
done <<'CASES'
unclosed|fn f() {\n    let x = (1;\n}\n|3:1: error: mismatched closing delimiter: `}`
unterminated|#[vorn]\nstatic S: &str = "abc;\n|2:18: error: unterminated double quote string
not_utf8|fn f() {}\n// \xff\n|2:4: error: invalid UTF-8
stray|#[vorn]\nfn f() { ` }\n|2:10: error: unknown start of token: `
CASES

# Refused items: each reported at its place, the rest still expanded.
(cd "$here" && "$tool" refused.rs >"$scratch/refused.out" 2>"$scratch/refused.err")
status=$?
err=$(cat "$scratch/refused.err")
expect_status 1 "refused.rs"
diff "$here/refused.expected" "$scratch/refused.err" >"$scratch/refused.diff" ||
  fail "refused.rs: messages differ: $(cat "$scratch/refused.diff")"
grep -q 'static accepted___rust_vorn___vorn' "$scratch/refused.out" ||
  fail "refused.rs: the accepted item is not expanded"
grep -q '^struct NotAFunction;$' "$scratch/refused.out" ||
  fail "refused.rs: the item after a parse error is not kept"

# Golden files: every expansion printed whole, in tests/tool/golden/, each
# input beside its `.expected` output. `VORN_BLESS=1` writes them anew.
for input in "$here"/golden/*.rs; do
  name=$(basename "$input" .rs)
  edition=$(sed -n 's|^// edition: ||p' "$input")
  (cd "$here/golden" && "$tool" --edition="${edition:-2021}" "$name.rs") >"$scratch/$name.out" 2>&1
  if [ -n "${VORN_BLESS:-}" ]; then
    cp "$scratch/$name.out" "$here/golden/$name.expected"
  elif ! diff -u "$here/golden/$name.expected" "$scratch/$name.out" >"$scratch/$name.diff"; then
    fail "golden/$name.rs: the output differs (VORN_BLESS=1 accepts it): $(cat "$scratch/$name.diff")"
  fi
done

# What no printed expansion may hold, whatever the templates write: each
# case is what it is, and a pattern (grep -E) that finds it in a line.
while IFS='|' read -r what pattern; do
  for input in "$here"/golden/*.rs; do
    name=$(basename "$input" .rs)
    found=$(grep -nE -- "$pattern" "$scratch/$name.out" | head -3)
    [ -z "$found" ] || fail "golden/$name.rs: $what: $found"
  done
done <<'CASES'
a line that starts with `as` or `else`|^[[:space:]]*(as|else)([[:space:]]|$)
`->` without a blank on each side|[^ ]->|->[^ ]
a blank between a number and the `.` after it|[[:digit:]] \.[[:alpha:]_]
a blank after a prefix `!`|(^|[ (,])! [^{]
a binary operator without blanks|[[:alnum:]_)](<<|&&?|\|\|?|==|!=|<=|>=)[[:alnum:]_(]
a binary operator with a blank before it only|[[:alnum:]_)] (<<|>>|&&|\|\||==|!=|<=|>=)[[:alnum:]_(]
an operator against the number after it|(<<|>>|[&|<>])[[:digit:]]
a blank before the `>` of generic arguments|\) >([^ =]| =)
two match arms on a line|=>.*=>
a trailing comma before a `}` on the same line|, \}
CASES

# Standard input, and a file without any of the attributes, come back as
# they were.
printf 'fn main() {}\n// unchanged\n' | "$tool" >"$scratch/stdin.out" 2>"$scratch/stdin.err"
status=$?
expect_status 0 "standard input"
[ "$(cat "$scratch/stdin.out")" = "$(printf 'fn main() {}\n// unchanged\n')" ] ||
  fail "standard input came back changed"

# Attribute paths: those that reach the attributes expand as the attribute
# they end in; any other path, however close, leaves the item as it is.
while IFS='|' read -r args attribute expect; do
  printf '#[%s]\nfn f() {}\n' "$attribute" >"$scratch/path.rs"
  # shellcheck disable=SC2086
  run $args "$scratch/path.rs"
  expect_status 0 "$args #[$attribute]"
  case $expect in
    vorn) suffix=___rust_vorn___vorn ;;
    dtor) suffix=___rust_dtor___atexit ;;
    *) suffix= ;;
  esac
  if [ -n "$suffix" ]; then
    if [[ $out != *"static f$suffix"* ]] || grep -Fxq "#[$attribute]" <<<"$out"; then
      fail "$args #[$attribute]: not expanded as #[$expect]: $out"
    fi
  else
    [ "$out" = "$(cat "$scratch/path.rs")" ] || fail "$args #[$attribute]: changed: $out"
  fi
done <<'CASES'
|vorn|vorn
|dtor|dtor
|r#dtor|dtor
|::vorn::vorn|vorn
|vorn::dtor|dtor
|crate::vorn|vorn
|self::dtor|dtor
|super::vorn|vorn
|super::super::dtor|dtor
|crate::macros::vorn|vorn
|$crate::dtor|dtor
|$crate::macros::vorn|vorn
|vorn::vorn(arguments, ignored)|vorn
|crate::vorn_helper|-
|crate::vorn::helper|-
|other::vorn|-
|my_crate::vorn|-
|std::dtor|-
--also my_crate|my_crate::vorn|vorn
--also my_crate|::my_crate::dtor|dtor
--also my_crate|my_crate::macros::vorn|vorn
--also=my_crate|my_crate::dtor|dtor
--also ::my_crate|my_crate::vorn|vorn
--also a --also my_crate|my_crate::vorn|vorn
--also my_crate|my_crate2::vorn|-
--also my_crate|other::my_crate::vorn|-
--also my_crate::macros|my_crate::vorn|-
--also my_crate::macros|my_crate::macros::dtor|dtor
CASES

# Imports: those of the crate and of its attributes go, whole or as names
# of a group; every other import stays as it was written.
while IFS='|' read -r args input expected; do
  printf '%b' "$input" >"$scratch/use.rs"
  # shellcheck disable=SC2086
  run $args "$scratch/use.rs"
  expect_status 0 "$args $input"
  [ "$out" = "$(printf '%b' "$expected")" ] ||
    fail "$args $input: printed $(printf '%q' "$out"), expected $(printf '%q' "$(printf '%b' "$expected")")"
done <<'CASES'
|use vorn::vorn;\nfn main() {}\n|fn main() {}
|pub use vorn::{dtor, vorn};\nextern crate vorn as v;\n#[macro_use]\nextern crate vorn;\n|
|pub(crate) use ::vorn::*;\nuse vorn as _;\n|
|use crate::macros::vorn;\npub use self::dtor;\nuse super::super::vorn as startup;\n|
|use super::{vorn, Config};\n|use super::{Config};
|use crate::{Config, macros::dtor, m::{self, vorn as _}};\n|use crate::{Config, m::{self}};
|use crate::{\n    macros::dtor,\n    Config,\n    vorn,\n};\n|use crate::{\n    Config,\n};
|use crate::{macros::{vorn, dtor}, Config};\n|use crate::{Config};
|use my_crate::{started, vorn};\n|use my_crate::{started, vorn};
--also my_crate|use my_crate::{started, vorn};\nuse ::my_crate::macros::dtor;\n|use my_crate::{started};
|use std::fmt;\nuse self::vorn_helpers::*;\nuse crate::vorn_like;\nuse other::vorn;\nuse crate::vorn::*;\n|use std::fmt;\nuse self::vorn_helpers::*;\nuse crate::vorn_like;\nuse other::vorn;\nuse crate::vorn::*;
CASES

# `cfg_attr`: an attribute that is an entry of a list of its own expands
# under the predicate, beside the item as written less the `cfg_attr` under
# its negation. Other forms stay as written, and so does every import of
# vorn, with a warning; so do the imports after an error. `printed` is a
# piece of the output (`=`: the input unchanged); `messages` what stderr
# says, each line after the file's name.
while IFS='|' read -r input status imports printed messages; do
  printf '%b' "$input" >"$scratch/cfg_attr.rs"
  run "$scratch/cfg_attr.rs"
  what="cfg_attr $(printf '%q' "$input")"
  expect_status "$status" "$what"
  [ "$printed" = "=" ] && printed=$input
  [[ $out == *"$(printf '%b' "$printed")"* ]] || fail "$what: printed $out"
  case $imports in
    kept) [[ $out == "use vorn::vorn;"* ]] || fail "$what: the import went: $out" ;;
    gone) [[ $out != *"use vorn::vorn;"* ]] || fail "$what: the import stayed: $out" ;;
  esac
  expected=$(printf '%b' "$messages" | sed "s|^.|$scratch/cfg_attr.rs:&|")
  [ "$err" = "$expected" ] || fail "$what: stderr $err"
done <<'CASES'
use vorn::vorn;\n#[cfg_attr(unix, vorn)]\nfn f() {}\n|0|gone|#[cfg(unix)]\nfn f() {}|
use vorn::vorn;\n#[cfg_attr(unix, vorn)]\nfn f() {}\n|0|gone|\n#[cfg(not(unix))]\nfn f() {}\n|
use vorn::vorn;\n#[cfg_attr(all(unix, test), vorn::dtor)]\nfn f() {}\n|0|gone|#[cfg(all(unix, test))]\n#[used]|
use vorn::vorn;\n#[cfg(a)]\n#[cfg_attr(b, inline, vorn, cfg(c), cold)]\nfn f() {}\n|0|gone|#[cfg(a)] #[cfg(b)] #[cfg(c)]\n#[inline]\n#[cold]\nfn f() {}|
use vorn::vorn;\n#[cfg(a)]\n#[cfg_attr(b, inline, vorn, cfg(c), cold)]\nfn f() {}\n|0|gone|#[cfg(not(b))]\n#[cfg(a)]\nfn f() {}|
use vorn::vorn;\n/// Doc.\n#[cfg_attr(b, vorn)]\n#[cold]\nfn f() {}\n|0|gone|#[cfg(not(b))]\n/// Doc.\n#[cold]\nfn f() {}|
use vorn::vorn;\n#[cold] #[cfg_attr(b, vorn)] fn f() {}\n|0|gone|#[cfg(not(b))]\n#[cold] fn f() {}|
use vorn::vorn;\nmod m {\n    #[cfg_attr(b, super::vorn)]\n    fn f() {\n        #[vorn]\n        fn g() {}\n    }\n}\n|0|gone|    #[cfg(not(b))]\n    fn f() {\n        #[cfg(not(any(|
use vorn::vorn;\n#[cfg_attr(test, inline)]\n#[cfg_attr(unix, vorn)]\n#[cfg_attr(test, no_mangle)]\nfn f() {}\n|0|gone|#[cfg_attr(test, inline)]\n#[cfg_attr(test, no_mangle)]\nfn f() {}|
use vorn::vorn;\n#[cfg_attr(unix, vorn)]\nstruct S;\n|1|gone|#[cfg(unix)]\n::core::compile_error!{ "#[vorn] items must be functions or static globals" }\n#[cfg(unix)]\nstruct S;\n#[cfg(not(unix))]\nstruct S;|3:1: error: #[vorn] items must be functions or static globals
use vorn::vorn;\nfn g() {\n    #[cfg_attr(unix, vorn)]\n    let x = 1;\n}\n|1|kept|=|4:5: error: expected an item after #[vorn]
use vorn::vorn;\n#[cfg_attr(unix, cfg_attr(test, vorn))]\nfn f() {}\n|0|kept|=|2:1: warning: #[vorn] in a `cfg_attr` inside another is not expanded; the item stays as written, with the imports of vorn
use vorn::vorn;\n#[cfg_attr(unix, vorn, dtor)]\nfn f() {}\n|0|kept|=|2:1: warning: #[vorn] under `cfg_attr` beside another #[vorn] or #[dtor] is not expanded; the item stays as written, with the imports of vorn
use vorn::vorn;\n#[cfg_attr(unix, dtor)]\n#[vorn]\nfn f() {}\n|0|kept|=|2:1: warning: #[dtor] under `cfg_attr` beside another #[vorn] or #[dtor] is not expanded; the item stays as written, with the imports of vorn
use vorn::vorn;\n#[vorn]\n#[cfg_attr(unix, cfg(test))]\nfn f() {}\n|0|kept|=|3:1: warning: #[vorn] is not expanded past a `cfg` under `cfg_attr`; the item stays as written, with the imports of vorn
use vorn::vorn;\n#[cfg_attr(unix, vorn, cfg_attr(test, cfg(test)))]\nfn f() {}\n|0|kept|=|2:1: warning: #[vorn] is not expanded past a `cfg` under a nested `cfg_attr`; the item stays as written, with the imports of vorn
use vorn::vorn;\n#[vorn]\n#[cfg_attr(unix, unsafe(no_mangle))]\nstatic S: u8 = 1;\n|0|kept|=|3:1: warning: #[vorn] is not expanded past a `no_mangle` under `cfg_attr`; the item stays as written, with the imports of vorn
use vorn::vorn;\n#[vorn]\n#[cfg_attr(unix, dtor)]\nfn f() {}\n|0|kept|#[cfg_attr(unix, dtor)]\nfn f() {}|3:1: warning: #[dtor] after #[vorn] is left for the compiler to expand, with the imports of vorn
use vorn::vorn;\n#[cfg_attr(unix, inline)]\nfn f() {}\n|0|gone|#[cfg_attr(unix, inline)]\nfn f() {}|
use vorn::vorn;\n#[cfg_attr(a, vorn)]\nfn f() {\n    #[cfg_attr(b, vorn)]\n    fn g() {}\n}\n|0|kept|#[cfg(not(a))]\nfn f() {\n    #[cfg_attr(b, vorn)]\n    fn g() {}\n}|4:5: warning: #[vorn] under `cfg_attr` inside an item under another is not expanded; the item stays as written, with the imports of vorn
CASES

# An import inside an expanded item's body is judged as any other.
printf '#[vorn]\nfn f() {\n    use crate::{vorn, Config};\n}\n' >"$scratch/use_in_body.rs"
run "$scratch/use_in_body.rs"
expect_status 0 "an import in a body"
[[ $out == *"    use crate::{Config};"* ]] || fail "an import in a body: $out"

# Macro definitions lex, and what they hold is left as it is.
printf 'macro_rules! m { ($v:vis) => { #[vorn] $v fn f() {} } }\n#[vorn] fn g() {}\n' |
  "$tool" >"$scratch/macro.out" 2>"$scratch/macro.err"
status=$?
err=$(cat "$scratch/macro.err")
expect_status 0 "a macro definition"
grep -q '{ #\[vorn\] $v fn f() {} }' "$scratch/macro.out" || fail "the macro definition changed"
grep -q 'g___rust_vorn___vorn' "$scratch/macro.out" || fail "the item after a macro is not expanded"

# Odd input: none of it may crash the tool (a status above 4 is a crash
# or a sanitizer's report).
odd=$scratch/odd
mkdir -p "$odd"
printf '' >"$odd/empty.rs"
printf '\xef\xbb\xbf#[vorn] fn f() {}' >"$odd/bom.rs"
printf '#!/usr/bin/env run\n#[vorn] fn f() {}' >"$odd/shebang.rs"
printf '#[vorn]' >"$odd/attribute_only.rs"
printf '#[vorn] #[dtor] #[vorn]' >"$odd/attributes_only.rs"
printf 'fn f() { #[vorn] }' >"$odd/attribute_at_group_end.rs"
printf '#[vorn] static X: u8 = { #[vorn] static Y: u8 = { #[dtor] fn z() {} 1 }; 2 };' >"$odd/nested.rs"
printf 'macro_rules! m { () => { #[vorn] $v fn f() {} } }' >"$odd/in_macro.rs"
printf '#[vorn]\r\nfn f() {\r\n    let s = "a\r\n b";\r\n}\r\n' >"$odd/crlf.rs"
printf '/// doc\n#[vorn] /** block\n doc */ fn f() {}' >"$odd/doc_comments.rs"
printf '#[vorn] fn f() { %s }' "$(printf '{%.0s' $(seq 3000))$(printf '}%.0s' $(seq 3000))" >"$odd/deep.rs"
{
  for _ in $(seq 200); do printf '#[vorn] fn f() { '; done
  for _ in $(seq 200); do printf '} '; done
} >"$odd/deep_items.rs"
printf '\0\0\0' >"$odd/nul.rs"
printf '#[cfg_attr()] #[cfg_attr(,vorn)] #[cfg_attr(a, vorn,,)] fn f() {}' >"$odd/cfg_attr_forms.rs"
printf '#[%s vorn %s] fn f() {}' "$(printf 'cfg_attr(a, %.0s' $(seq 3000))" "$(printf ')%.0s' $(seq 3000))" \
  >"$odd/deep_cfg_attr.rs"
{
  # Each level would double the printed text if each were printed twice.
  for _ in $(seq 200); do printf '#[cfg_attr(a, vorn)] fn f() { '; done
  for _ in $(seq 200); do printf '} '; done
} >"$odd/deep_cfg_attr_items.rs"
printf '#[vorn] static X: u8 = 1' >"$odd/unfinished.rs"
printf "#[vorn] static X: &'static str = r#\"a\nb\"#;" >"$odd/raw_string.rs"
for file in "$odd"/*.rs "$here"/../fixtures/*/src/*.rs "$here"/../fixtures/shared/*.rs; do
  "$tool" "$file" >/dev/null 2>"$scratch/odd.err"
  status=$?
  [ "$status" -le 2 ] || fail "$(basename "$file"): exit status $status: $(head -5 "$scratch/odd.err")"
done
run "$odd/deep_items.rs"
expect_status 1 "items nested past the compiler's limit"
[[ $err == *"recursion limit reached while expanding"* ]] || fail "deep items: $err"

[ "$failures" -eq 0 ] || exit 1
echo "vorn-expand: all cases passed"
