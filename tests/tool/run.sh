#!/usr/bin/env bash
# vorn-expand as a user meets it: help, exit statuses, refused items with
# their messages and positions, and odd input that must never crash it.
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

for args in "--bogus" "a.rs b.rs" "--edition=2019"; do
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
grep -q 'fn accepted___rust_vorn___vorn' "$scratch/refused.out" ||
  fail "refused.rs: the accepted item is not expanded"
grep -q '^struct NotAFunction;$' "$scratch/refused.out" ||
  fail "refused.rs: the item after a parse error is not kept"

# Standard input, and a file without any of the attributes, come back as
# they were.
printf 'fn main() {}\n// unchanged\n' | "$tool" >"$scratch/stdin.out" 2>"$scratch/stdin.err"
status=$?
expect_status 0 "standard input"
[ "$(cat "$scratch/stdin.out")" = "$(printf 'fn main() {}\n// unchanged\n')" ] ||
  fail "standard input came back changed"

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
