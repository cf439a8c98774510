/*
 * Checks the item parser by turning Rust text into tokens, parsing them and comparing a one-line
 * description of the result with an expected string. Most tests are tables of source and expected
 * text run through `parse_text`, which lexes, parses and then hands either the item to `describe`
 * or the error to a message with its place. The parsed item holds token indexes and ranges, not
 * text, so it can be described only together with the list it was parsed from. Spans equal token
 * indexes here, which is what lets an error's span be printed as the token it blames. The stream
 * and invisible-group tests call the parser directly, since they need an end position or a
 * hand-built list.
 */
#include <string>

#include "support.h"

namespace vorn {
namespace {

using testing::input_of;
using testing::print_one;
using testing::print_range;

using testing::str;

// The attributes of `attrs`, then of `more`, by path; `!` marks inner ones.
std::string describe_attrs(const token_list& ts, range attrs, range more = {}) {
  std::string s;
  // Both ranges append to the same string, so the ` attrs=` prefix appears once, before whichever
  // attribute comes first. With one outer `a` and one inner `b` the result is ` attrs=a,!b`; with
  // two empty ranges it is empty and adds nothing to the description.
  for (range r : {attrs, more}) {
    // No step in the header: an attribute spans several tokens, so the body moves `at` to the end
    // of the one just read.
    for (uint32_t at = r.begin; at < r.end;) {
      attribute a = read_attribute(ts, at);
      s += s.empty() ? " attrs=" : ",";
      if (a.inner) s += "!";
      std::string path;
      // Stepping by sibling keeps the walk at the top level of the path. Only identifiers are kept
      // and `::` is put back between them, so a leading `::` is lost: `#[::e[1]]` is described as
      // `e`.
      for (uint32_t i = a.path.begin; i < a.path.end; i = next_sibling(ts, i))
        if (ts[i].kind == token_kind::ident)
          path += (path.empty() ? "" : "::") + str(ts[i].spelling);
      s += path;
      at = a.tokens.end;
    }
  }
  return s;
}

// Builds the line the tables expect, in a fixed order whatever the source looks like. Optional
// parts are left out when their index is `no_token` or their range is empty, so an absent word in
// an expected string also asserts that the parser did not find that part. `ts` must be the list
// that `it` was parsed from.
std::string describe(const token_list& ts, const item& it) {
  if (it.kind == item_kind::function) {
    const fn_item& f = it.fn;
    std::string s = "fn " + str(ts[f.ident].spelling);
    if (f.vis.kind == visibility_kind::pub) s += " pub";
    // Prints the whole range, `pub` included, so `pub(in a::b)` comes out as `pub (in a :: b)`.
    if (f.vis.kind == visibility_kind::restricted) s += " " + print_range(ts, f.vis.tokens);
    if (f.const_kw != no_token) s += " const";
    if (f.async_kw != no_token) s += " async";
    if (f.unsafe_kw != no_token) s += " unsafe";
    if (f.safe_kw != no_token) s += " safe";
    if (f.extern_kw != no_token) s += " extern";
    if (f.abi_name != no_token) s += " " + str(ts[f.abi_name].spelling);
    if (!f.generics.empty()) s += " " + print_range(ts, f.generics);
    s += " params=" + std::to_string(f.param_count);
    // The `...` is not part of the count: `(x: u8, ...)` gives `params=1 ...`, and `(args: ...)`
    // gives `params=0 ...`.
    if (f.variadic) s += " ...";
    if (!f.return_type.empty()) s += " " + print_range(ts, f.return_type);
    if (!f.where_clause.empty()) s += " " + print_range(ts, f.where_clause);
    s += describe_attrs(ts, f.outer_attrs, f.inner_attrs);
    // Written even for an empty body, which then ends the line as `body=`. Inner attributes are
    // not among the statements: `{ #![b] x }` yields `!b` under attrs and `body=x`.
    s += " body=" + print_range(ts, f.statements);
    return s;
  }
  if (it.kind == item_kind::static_item) {
    const static_item& st = it.stat;
    std::string s = "static ";
    // Visibility follows the word `static` here, unlike in the source: `pub(crate) static X` reads
    // `static pub (crate) X`.
    if (st.vis.kind != visibility_kind::inherited) s += print_range(ts, st.vis.tokens) + " ";
    if (st.mut_kw != no_token) s += "mut ";
    s += str(ts[st.ident].spelling) + ": " + print_range(ts, st.type) + " = " +
         print_range(ts, st.expr);
    return s + describe_attrs(ts, st.attrs);
  }
  // Kinds other than functions and statics are described by name alone, so their tests check the
  // classification and nothing about the contents.
  return item_kind_name(it.kind);
}

// Parses `source` as exactly one item and returns its description or its error. `fn_only` selects
// `parse_fn_item`, which refuses other kinds instead of naming them.
std::string parse_text(const std::string& source, bool fn_only = false) {
  lex_result input = input_of(source);
  const token_list& ts = input.tokens;
  parse_result r = fn_only ? parse_fn_item(ts) : parse_item(ts);
  if (r.ok) return describe(ts, r.value);
  const parse_error& e = r.error;
  // The call site is no token index, so it must be told apart before `print_one` uses the span as
  // one. A blamed group is printed whole, which is why `fn f {}` reports `{}` and not just its
  // opening brace.
  return std::string("error: ") + e.message + " at " +
         (e.span == call_site ? "end" : print_one(ts, e.span));
}

struct parse_case {
  const char* source;
  const char* expected;
};

TEST(ItemParser, Functions) {
  // The generics rows check that angle brackets are matched by meaning. In `<F: Fn() -> u8>` the
  // `>` of the arrow must not close the list, while in `Vec<u8>>>` the three adjacent characters
  // close three levels.
  const parse_case cases[] = {
      {"fn f() {}", "fn f params=0 body="},
      {"fn r#match() { x(); }", "fn r#match params=0 body=x () ;"},
      {"pub fn f() {}", "fn f pub params=0 body="},
      {"pub(crate) fn f() {}", "fn f pub (crate) params=0 body="},
      {"pub(self) fn f() {}", "fn f pub (self) params=0 body="},
      {"pub(in a::b) fn f() {}", "fn f pub (in a :: b) params=0 body="},
      {"const async unsafe extern \"C\" fn f() {}",
       "fn f const async unsafe extern \"C\" params=0 body="},
      {"unsafe extern fn f() {}", "fn f unsafe extern params=0 body="},
      {"const fn f() {}", "fn f const params=0 body="},
      {"async fn f() {}", "fn f async params=0 body="},
      {"fn f<F: Fn() -> u8>() {}", "fn f < F : Fn () -> u8 > params=0 body="},
      {"fn f<'a, T: Iterator<Item = Vec<u8>>>() {}",
       "fn f < 'a , T : Iterator < Item = Vec < u8 >>> params=0 body="},
      {"fn f<const N: usize = { 3 }>() {}", "fn f < const N : usize = {3} > params=0 body="},
      {"fn f<T>() where T: Fn() -> Box<dyn Fn()> { }",
       "fn f < T > params=0 where T : Fn () -> Box < dyn Fn () > body="},
      {"fn f(x: u8) {}", "fn f params=1 body="},
      {"fn f(x: HashMap<K, V>, (a, b): (u8, u8),) {}", "fn f params=2 body="},
      {"fn f(self) {}", "fn f params=1 body="},
      {"fn f(&mut self) {}", "fn f params=1 body="},
      {"fn f(self: Box<Self>) {}", "fn f params=1 body="},
      {"fn f(...) {}", "fn f params=0 ... body="},
      {"fn f(#[a] ...) {}", "fn f params=0 ... body="},
      {"fn f(args: ...) {}", "fn f params=0 ... body="},
      {"fn f(x: u8, ...) {}", "fn f params=1 ... body="},
      {"fn f() -> () {}", "fn f params=0 -> () body="},
      {"fn f() -> impl Fn() -> u8 { || 1 }", "fn f params=0 -> impl Fn () -> u8 body=|| 1"},
      {"fn f() -> Foo<{ 3 }> where u8: Copy { 1 }",
       "fn f params=0 -> Foo < {3} > where u8 : Copy body=1"},
      {"/// doc\n#[inline] #[a::b(x)] #[c = 1] #[d{}] #[::e[1]] fn f() {}",
       "fn f params=0 attrs=doc,inline,a::b,c,d,e body="},
      {"#[a] fn f() { #![b] #![c::d] x }", "fn f params=0 attrs=a,!b,!c::d body=x"},
      {"fn f() { //! inner doc\n x }", "fn f params=0 attrs=!doc body=x"},
      // Refused by the compiler outside `unsafe extern` blocks, after expansion.
      {"safe fn f() {}", "fn f safe params=0 body="},
      {"const safe extern \"C\" fn f() {}", "fn f const safe extern \"C\" params=0 body="},
  };
  // The source is streamed into the message to tell which row failed; the remaining rows still
  // run.
  for (const parse_case& c : cases) EXPECT_EQ(parse_text(c.source), c.expected) << c.source;
}

TEST(ItemParser, Statics) {
  // The type ends at the first `=` outside angle brackets: in `Iterator<Item = u8>` the sign
  // belongs to the type, while in `Vec<u8>= Vec::new()` the `>` closes the type and the `=` starts
  // the value, though they touch. In the value, `a < 2` opens no generic list.
  const parse_case cases[] = {
      {"static X: u8 = 1;", "static X: u8 = 1"},
      {"static mut X: u8 = 0;", "static mut X: u8 = 0"},
      {"pub(crate) static X: u8 = 0;", "static pub (crate) X: u8 = 0"},
      {"static X: Box<dyn Iterator<Item = u8> + Sync> = Box::new(std::iter::empty());",
       "static X: Box < dyn Iterator < Item = u8 > + Sync > = Box :: new (std :: iter :: empty "
       "())"},
      {"static F: fn(u8) -> u8 = |x| x + 1;", "static F: fn (u8) -> u8 = | x | x + 1"},
      {"static R: &'static [u8; 3] = &[1, 2, 3];", "static R: & 'static [u8 ; 3] = & [1 , 2 , 3]"},
      {"static Q: <A as B>::C = { let a = { 1 }; a < 2 };",
       "static Q: < A as B >:: C = {let a = {1} ; a < 2}"},
      {"static V: Vec<u8>= Vec::new();", "static V: Vec < u8 > = Vec :: new ()"},
      {"#[doc = \"no_mangle\"] #[cfg_attr(unix, no_mangle)] static X: u8 = 1;",
       "static X: u8 = 1 attrs=doc,cfg_attr"},
      {"#[unsafe(no_mangle)] #[unsafe(export_name = \"e\")] #[unsafe] static X: u8 = 1;",
       "static X: u8 = 1 attrs=no_mangle,export_name,unsafe"},
  };
  for (const parse_case& c : cases) EXPECT_EQ(parse_text(c.source), c.expected) << c.source;
}

// Keywords from 2018 on stand as names only in 2015 code, where the
// compiler let them through; the parser does not know the edition.
TEST(ItemParser, NamesOf2015) {
  const parse_case cases[] = {
      {"fn async() {}", "fn async params=0 body="},
      {"fn await() {}", "fn await params=0 body="},
      {"unsafe fn dyn() {}", "fn dyn unsafe params=0 body="},
      {"fn try() {}", "fn try params=0 body="},
      {"static dyn: u8 = 1;", "static dyn: u8 = 1"},
      {"static mut try: u8 = 1;", "static mut try: u8 = 1"},
      {"try!(x);", "macro invocation"},
      {"macro_rules! async { () => {} }", "macro invocation"},
      {"union dyn { a: u8 }", "union"},
      // Still qualifiers where they lead.
      {"async fn f() {}", "fn f async params=0 body="},
      {"async fn async() {}", "fn async async params=0 body="},
  };
  for (const parse_case& c : cases) EXPECT_EQ(parse_text(c.source), c.expected) << c.source;
}

TEST(ItemParser, OtherKinds) {
  // The first word alone often does not settle the kind: `union U {` is a union but `union!(x)` a
  // macro invocation, and `unsafe` may lead an implementation, a trait or a foreign block. A
  // function without a body, or a static lacking its type or value, is still accepted, as an
  // unmodelled item.
  const parse_case cases[] = {
      {"const X: u8 = 1;", "constant"},
      {"const _: () = { };", "constant"},
      {"enum E { A = 1, B }", "enumeration"},
      {"extern crate core as c;", "extern crate"},
      {"extern \"C\" { fn f(); }", "foreign block"},
      {"extern { }", "foreign block"},
      {"unsafe extern \"C\" { safe fn f(); }", "foreign block"},
      {"impl<T> X for Y<T> where T: Fn() -> u8 { }", "implementation"},
      {"unsafe impl Send for X {}", "implementation"},
      {"impl !Send for X {}", "implementation"},
      {"macro_rules! m { () => {} }", "macro invocation"},
      {"foo::bar!(x);", "macro invocation"},
      {"union!(x);", "macro invocation"},
      {"mod m;", "module"},
      {"mod m { fn f() {} }", "module"},
      {"struct S;", "structure"},
      {"struct S<T>(T) where T: Copy;", "structure"},
      {"struct S<const N: usize = { 1 }> { a: [u8; N] }", "structure"},
      {"trait T: Fn() -> u8 { }", "trait"},
      {"unsafe trait T {}", "trait"},
      {"auto trait T {}", "trait"},
      {"unsafe auto trait T {}", "trait"},
      {"trait A<T = u8> = B<T> + C;", "trait alias"},
      {"type A<T> = [T; 3];", "type alias"},
      {"union U { a: u8 }", "union"},
      {"use a::{b, c::*};", "use declaration"},
      {"fn f();", "unmodelled item"},
      {"static X = 1;", "unmodelled item"},
      {"static X: u8;", "unmodelled item"},
  };
  for (const parse_case& c : cases) EXPECT_EQ(parse_text(c.source), c.expected) << c.source;
}

TEST(ItemParser, Errors) {
  // The expected place matters as much as the message. A token that is present but wrong is blamed
  // itself, as `;` in `static X: u8 = ;`.
  const parse_case cases[] = {
      {"fn f() {} struct S;", "error: unexpected token after the item at struct"},
      {"fn () {}", "error: expected identifier at ()"},
      {"fn fn() {}", "error: expected identifier at fn"},
      // Running out of the item is blamed at the call site ("end").
      {"fn f<T() {}", "error: expected `>` at end"},
      {"fn f {}", "error: expected `(` at {}"},
      {"fn f() -> {}", "error: expected type at {}"},
      {"fn f() -> u8", "error: expected `{` at end"},
      {"static X: u8 = ;", "error: expected expression at ;"},
      {"static X: u8 = 1", "error: expected `;` at end"},
      {"static : u8 = 1;", "error: expected identifier at :"},
      {"static self: u8 = 1;", "error: expected identifier at self"},
      {"fn yield() {}", "error: expected identifier at yield"},
      {"#[] fn f() {}", "error: expected attribute path at []"},
      {"let x = 1;", "error: expected an item at let"},
  };
  for (const parse_case& c : cases) EXPECT_EQ(parse_text(c.source), c.expected) << c.source;
}

// Items one after another, as a tool finds them in a file: each ends
// where the next begins, and one that runs out is blamed on the span the
// caller gives.
TEST(ItemParser, ItemsOfAStream) {
  struct prefix_case {
    const char* source;
    const char* expected;  // the item, then what follows it
  };
  const prefix_case cases[] = {
      {"fn f() {} fn g() {}", "fn f params=0 body= | fn g () {}"},
      {"static X: u8 = 1; struct S;", "static X: u8 = 1 | struct S ;"},
      {"use a::b; fn f() {}", "use declaration | fn f () {}"},
      {"struct S { a: u8 } impl S {}", "structure | impl S {}"},
      {"fn f() {}", "fn f params=0 body= |"},
      {"static X: u8 = 1", "error: expected `;` at given"},
      {"struct S", "error: expected `{` or `;` at given"},
      {"fn f() -> u8; fn g() {}", "unmodelled item | fn g () {}"},
  };
  for (const prefix_case& c : cases) {
    lex_result input = input_of(c.source);
    const token_list& ts = input.tokens;
    // Spans here are token indexes and the sources have far fewer than 1000 tokens, so an error
    // bearing this value can only have taken it from the argument.
    uint32_t given = 1000;  // no record's
    uint32_t end = 0;
    parse_result r = parse_item_prefix(ts, range{0, ts.size()}, given, end);
    std::string got;
    if (r.ok) {
      got = describe(ts, r.value) + " |";
      // When the item uses up the input, nothing follows the bar, as in the lone `fn f() {}` row.
      if (end < ts.size()) got += " " + print_range(ts, range{end, ts.size()});
    } else {
      got = std::string("error: ") + r.error.message + " at " +
            (r.error.span == given ? "given" : print_one(ts, r.error.span));
    }
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

TEST(ItemParser, FunctionOnly) {
  // `fn f();` is an error here, whereas `parse_item` accepts it as an unmodelled item: a caller
  // asking for a function needs one with a body.
  const parse_case cases[] = {
      {"#[a] unsafe fn f() {}", "fn f unsafe params=0 attrs=a body="},
      {"static X: u8 = 1;", "error: expected `fn` at static"},
      {"struct S;", "error: expected `fn` at struct"},
      {"fn f();", "error: expected `{` at ;"},
      {"fn f() {} fn g() {}", "error: unexpected token after the item at fn"},
  };
  for (const parse_case& c : cases) EXPECT_EQ(parse_text(c.source, true), c.expected) << c.source;
}

TEST(ItemParser, InvisibleGroupsFromMacroFragments) {
  // `$v:vis`, `$b:block` and `$m:meta` arrive as groups without delimiters.
  lex_result head = input_of("fn f() x");
  // Wrap the body `x` by hand: an invisible group around a brace group.
  lex_result body = input_of("{ y }");
  token_list ts;
  // Copies `fn`, `f` and `()` to indexes 0 to 2 and drops the final `x`, whose place the wrapped
  // body takes.
  for (uint32_t i = 0; i + 1 < head.tokens.size(); ++i) ts.push(head.tokens[i]);
  token none;
  none.kind = token_kind::group;
  none.delim = delimiter::none;
  // A group's size counts the tokens inside it, not itself: here 2, the brace group and `y`.
  none.size = body.tokens.size();
  ts.push(none);
  for (const token& t : body.tokens) ts.push(t);
  // The copied tokens still bear indexes from their own lists, so they are renumbered to make span
  // and position agree again.
  for (uint32_t i = 0; i < ts.size(); ++i) ts[i].span = i;
  parse_result r = parse_item(ts);
  ASSERT_TRUE(r.ok);
  // The body is the invisible group at index 3, not the brace group at 4, yet the statements are
  // found inside both layers and come out as just `y`.
  EXPECT_EQ(r.value.fn.body, 3u);
  EXPECT_EQ(print_range(ts, r.value.fn.statements), "y");
}

TEST(ItemParser, DeepNestingInBodyAndType) {
  // Nesting this deep would be likely to exhaust the stack of code that recurses once per level,
  // so lexing, parsing and printing all have to cope with it.
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  // Only the start is compared, 19 characters being the length of `fn f params=0 body=`, which
  // keeps a failure message from carrying 200000 parentheses.
  EXPECT_EQ(parse_text("fn f() { " + deep + " }").substr(0, 19), "fn f params=0 body=");
  EXPECT_EQ(parse_text("static X: u8 = " + deep + ";").substr(0, 17), "static X: u8 = ((");
}

}  // namespace
}  // namespace vorn
