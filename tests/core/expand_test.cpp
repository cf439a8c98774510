/*
 * Pins down, token for token, what the `vorn` and `dtor` expansions produce and which items they
 * refuse. The expected output is assembled as Rust source from small string builders and passed
 * through the same lexer and printer as the real output, so layout in the strings does not matter
 * but every token does. The builders nest: the target predicates feed the guard, and the section
 * table and the unwind guard are spliced into whole expansions. Other tests read the writer's
 * nodes directly, to check which tokens refer back to the input and where an error is placed.
 * Changing emitted code therefore means changing the matching builder here, which can affect
 * several tests at once.
 */
#include <string>

#include "rules.h"
#include "support.h"

namespace vorn {
namespace {

using testing::printed;
using testing::run;

// A bare comma-separated list without a trailing comma, so that it can be spliced into an
// `any(...)` with or without more entries after it.
const std::string elf =
    "target_os = \"linux\", target_os = \"android\", target_os = \"freebsd\", "
    "target_os = \"netbsd\", target_os = \"openbsd\", target_os = \"dragonfly\", "
    "target_os = \"illumos\", target_os = \"haiku\", target_os = \"fuchsia\", "
    "target_os = \"solaris\", target_os = \"hurd\", target_os = \"redox\"";
// Joined with the list above by `all(...)` in both forms of init_array: `linux` stays in the list
// and this predicate narrows it.
const std::string no_bare_linux = "not(all(target_os = \"linux\", target_env = \"\"))";

// The targets of `.init_array`, without and with the wasm systems.
std::string init_array(bool wasm = false) {
  // With wasm the two systems join the `any` list; without it the whole wasm family is excluded
  // instead, by a `not` beside the list.
  return wasm ? "all(any(" + elf + ", target_os = \"wasi\", target_os = \"emscripten\"), " +
                    no_bare_linux + ")"
              : "all(any(" + elf + "), not(target_family = \"wasm\"), " + no_bare_linux + ")";
}

// The condition negates the union of all supported targets, so the compile error appears only
// where none of them matches. `attr` goes into the message: `vorn` yields `#[vorn] is not
// supported on the current target`.
std::string guard(const std::string& attr, bool wasm = false) {
  return "#[cfg(not(any(" + init_array(wasm) +
         ", target_vendor = \"apple\", windows, target_os = \"cygwin\")))] "
         "::core::compile_error!(\"#[" +
         attr + "] is not supported on the current target\");";
}

// Four conditional attributes, each naming the section for one family of targets. The first is the
// fallback for whatever the other three do not name, which makes it wider than init_array: on an
// unsupported target it may still apply, while the guard reports the error.
std::string section_table(bool wasm = false) {
  const std::string others = "target_vendor = \"apple\", windows, target_os = \"cygwin\"";
  // Without wasm this reads `not(any(target_vendor = "apple", windows, target_os = "cygwin",
  // target_family = "wasm"))`; with wasm the last entry is dropped, so that wasm targets get
  // `.init_array` too.
  const std::string rest =
      "not(any(" + others + (wasm ? std::string() : ", target_family = \"wasm\"") + "))";
  return "#[cfg_attr(" + rest + ", link_section = \".init_array\")]" + R"(
#[cfg_attr(target_vendor = "apple", link_section = "__DATA,__mod_init_func")]
#[cfg_attr(windows, link_section = ".CRT$XCU")]
#[cfg_attr(target_os = "cygwin", link_section = ".ctors")]
)";
}

// The form for default options, which the expected outputs below splice in; the wasm form is
// compared separately in TableAndGuard.
const std::string table = section_table();

const std::string text_startup =
    R"(#[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")])";

// The guard around a call from the C runtime, for a compiler that lets a
// panic unwind out of an `extern "C"` function, around `call`.
std::string no_unwind(const std::string& call, bool unwind_aborts) {
  // Where the compiler itself aborts on a panic leaving `extern "C"`, the call stands bare.
  if (unwind_aborts) return call;
  // If `call` panics, unwinding drops the guard, whose `drop` panics again, and a panic during
  // unwinding aborts the process. On a normal return `forget` keeps `drop` from running, so it has
  // to come after the call.
  return "struct Abort {} impl ::core::ops::Drop for Abort { fn drop(&mut self) { "
         "::core::panic!(\"panic in a function that cannot unwind\") } } "
         "let ___rust_vorn___guard = Abort {}; " +
         call + " ::core::mem::forget(___rust_vorn___guard);";
}

// Expected start-up output around `head` (the re-emitted function), written
// as source; `::` and `->` in source lex as the expansion must emit them.
std::string startup(const std::string& head, const std::string& name,
                    const std::string& used = "#[used]", bool unwind_aborts = false) {
  // The name serves twice: for the static and for the function declared inside its initialiser
  // block. The block's last expression names the inner function, so the static holds a pointer to
  // it. For `f` both are `f___rust_vorn___vorn`.
  const std::string reg = name + "___rust_vorn___vorn";
  return printed(
      guard("vorn") + " " + head + " " + used +
      "#[allow(non_upper_case_globals, non_snake_case, deprecated, unsafe_op_in_unsafe_fn)] "
      "#[doc(hidden)]" +
      table + "static " + reg + ": unsafe extern \"C\" fn() = {" + text_startup +
      "unsafe extern \"C\" fn " + reg + "() { " +
      no_unwind("let _ = " + name + "();", unwind_aborts) + " } " + reg + " };");
}

// `head` is the function as it must be re-emitted, `name` the identifier from which the
// registration is derived and which is called. Most heads equal their source; the exceptions are
// the doc comment, which becomes a `doc` attribute, and `async`, generics and the `where` clause,
// which are dropped. A raw name keeps its prefix in the derived one: `r#try___rust_vorn___vorn`.
TEST(Startup, ExactOutput) {
  struct {
    const char* source;
    const char* head;
    const char* name;
  } cases[] = {
      {"fn f() {}", "fn f() {}", "f"},
      {"unsafe fn f() { g() }", "unsafe fn f() { g() }", "f"},
      {"/// Doc.\n#[inline] fn f() {}", "#[doc = \" Doc.\"] #[inline] fn f() {}", "f"},
      {"fn r#try() {}", "fn r#try() {}", "r#try"},
      {"async fn f() {}", "fn f() {}", "f"},
      {"fn f<T>() where T: Copy {}", "fn f() {}", "f"},
      // Inner attributes stay at the top of the body, where they apply.
      {"#[a] fn f() { #![allow(unused)] x }", "#[a] fn f() { #![allow(unused)] x }", "f"},
      // Visibility and the function's own ABI stay as written.
      {"pub fn f() {}", "pub fn f() {}", "f"},
      {"pub(in crate::a) fn f() {}", "pub(in crate::a) fn f() {}", "f"},
      {"extern fn f() {}", "extern fn f() {}", "f"},
      {"extern \"C\" fn f() {}", "extern \"C\" fn f() {}", "f"},
      {"extern \"system\" fn f() {}", "extern \"system\" fn f() {}", "f"},
      {"const unsafe fn f() {}", "const unsafe fn f() {}", "f"},
      {"pub const unsafe extern \"C\" fn f() {}", "pub const unsafe extern \"C\" fn f() {}", "f"},
      // Kept, so that the compiler's own error shows outside `unsafe extern`.
      {"safe fn f() {}", "safe fn f() {}", "f"},
      {"const safe extern \"C\" fn f() {}", "const safe extern \"C\" fn f() {}", "f"},
      // Names only in 2015, where the compiler let them through.
      {"fn async() {}", "fn async() {}", "async"},
      {"fn dyn() {}", "fn dyn() {}", "dyn"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(vorn, c.source), startup(c.head, c.name)) << c.source;
}

TEST(Startup, UsedLinkerOption) {
  options opts;
  // Swaps one attribute, `#[used]` for `#[used(linker)]`; the rest of the output must stay the
  // same.
  opts.used_linker = true;
  EXPECT_EQ(run(vorn, "fn f() {}", opts), startup("fn f() {}", "f", "#[used(linker)]"));
}

TEST(Startup, NoGuardWhereUnwindingAborts) {
  options opts;
  // The registration then contains just `let _ = f();`, with neither the `Abort` type nor the
  // `forget`.
  opts.unwind_aborts = true;
  EXPECT_EQ(run(vorn, "fn f() {}", opts), startup("fn f() {}", "f", "#[used]", true));
}

// A REF node keeps the host's own tree and span, whereas a created token gets the call site. The
// test separates the two kinds and checks that nothing falls between them.
TEST(Startup, ReEmitsInputTreesAndCreatesTheRest) {
  lex_result input = testing::input_of("#[a] fn f() { x }");
  writer w;
  outcome o = vorn(input.tokens, {}, w);
  w.finish();
  ASSERT_EQ(o.state, outcome::status::output);
  std::string refs;
  for (const vorn_node& n : w.nodes()) {
    if (n.kind == VORN_REF) {
      refs += testing::print_one(input.tokens, n.source) + " ";
    } else {
      // Everything else is created, at the call site.
      EXPECT_EQ(n.source, call_site);
    }
  }
  // `f` comes twice, in the definition and in the call from the registration. The `fn` keyword and
  // the empty parameter list are missing because they are created anew.
  EXPECT_EQ(refs, "# [a] f {x} f ");
}

// Every refusal is a compile error at the token that causes it: the item's
// keyword, the parameter list, the return type, `mut`, the attribute.
TEST(EntryPoints, RefusalsInTheirOrder) {
  // Attributes and visibility are passed over before the blame is laid: `pub const X` is reported
  // at `const`, `#[a] impl X {}` at `impl`. A `fn` without a body or a `static` lacking its type
  // or value counts as no supported item and gets this message as well.
  const std::string items = "error: #[vorn] items must be functions or static globals at ";
  // Tested before the attributes: a static that is both `mut` and `#[no_mangle]` gets this error.
  const std::string mutable_static =
      "error: #[vorn]-annotated static objects must not be mutable at mut";
  // Found as a segment anywhere in the attribute's path, raw or plain, and inside `unsafe(...)`.
  // It is not looked for inside `cfg_attr`, as the source of the exact static output shows.
  const std::string no_mangle =
      "error: #[vorn]-annotated static objects do not support #[no_mangle] at ";
  const struct {
    testing::entry_point entry;
    const char* source;
    std::string expected;
  } cases[] = {
      {vorn, "struct S;", items + "struct"},
      {vorn, "enum E {}", items + "enum"},
      {vorn, "pub const X: u8 = 1;", items + "const"},
      {vorn, "#[a] impl X {}", items + "impl"},
      {vorn, "mod m {}", items + "mod"},
      {vorn, "use a::b;", items + "use"},
      {vorn, "extern \"C\" {}", items + "extern"},
      {vorn, "m!();", items + "m"},
      {vorn, "fn f();", items + "fn"},
      {vorn, "static X = 1;", items + "static"},
      {vorn, "static X: u8;", items + "static"},
      {vorn, "pub fn f(x: u8) -> u8 { x }",
       "error: #[vorn] methods may not have parameters at (x : u8)"},
      {vorn, "fn f(&self) {}", "error: #[vorn] methods may not have parameters at (& self)"},
      {vorn, "fn f() -> () {}", "error: #[vorn] methods must not have return types at ()"},
      {vorn, "fn f() {} x", "error: unexpected token after the item at x"},
      {dtor, "pub(crate) fn f(x: u8) {}",
       "error: #[dtor] methods may not have parameters at (x : u8)"},
      {dtor, "fn f() -> u8 { 1 }", "error: #[dtor] methods must not have return types at u8"},
      {dtor, "static X: u8 = 1;", "error: expected `fn` at static"},
      {dtor, "struct S;", "error: expected `fn` at struct"},
      {dtor, "fn f();", "error: expected `{` at ;"},
      {vorn, "static mut X: u8 = 0;", mutable_static},
      {vorn, "#[no_mangle] static mut X: u8 = 0;", mutable_static},
      {vorn, "#[no_mangle] static X: u8 = 0;", no_mangle + "[no_mangle]"},
      {vorn, "#[a::no_mangle] static X: u8 = 0;", no_mangle + "[a :: no_mangle]"},
      {vorn, "#[no_mangle::b] static X: u8 = 0;", no_mangle + "[no_mangle :: b]"},
      {vorn, "#[r#no_mangle] static X: u8 = 0;", no_mangle + "[r#no_mangle]"},
      {vorn, "#[unsafe(r#no_mangle)] static X: u8 = 0;", no_mangle + "[unsafe (r#no_mangle)]"},
      {vorn, "#[a::r#no_mangle] static X: u8 = 0;", no_mangle + "[a :: r#no_mangle]"},
      {vorn, "#[::no_mangle] static X: u8 = 0;", no_mangle + "[:: no_mangle]"},
      {vorn, "#[doc = \"x\"] #[unsafe(no_mangle)] static X: u8 = 0;",
       no_mangle + "[unsafe (no_mangle)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.entry, c.source), c.expected) << c.source;
}

// An IDE runs the macro on items that are still being typed: after the
// error, the item comes back as the host gave it, each top-level tree by
// index and in order, so that its names stay visible.
TEST(EntryPoints, ParseErrorsKeepTheItem) {
  const struct {
    testing::entry_point entry;
    const char* source;
    const char* error;
  } cases[] = {
      // An item that runs out of input is blamed at the call site: an IDE
      // strips errors at the tokens it added to repair the item.
      {vorn, "static X: Vec<u8> = vec![1, 2]", "expected `;` at call site"},
      {vorn, "static X: u8 =", "expected expression at call site"},
      {vorn, "#[a] fn f() -> { x. }", "expected type at {x .}"},
      {vorn, "fn f() {} x", "unexpected token after the item at x"},
      {vorn, "fn", "expected identifier at call site"},
      {dtor, "struct S { a: u8 }", "expected `fn` at struct"},
      {dtor, "/// Doc.\nfn f()", "expected `{` at call site"},
      // Refused items come back the same way.
      {vorn, "#[a] fn f(x: u8) {}", "#[vorn] methods may not have parameters at (x : u8)"},
      {vorn, "pub struct S;", "#[vorn] items must be functions or static globals at struct"},
      {vorn, "static mut X: u8 = 0;",
       "#[vorn]-annotated static objects must not be mutable at mut"},
  };
  // The expansion runs twice per case: here into a writer whose nodes are examined, and below
  // through `run` for the message text.
  for (const auto& c : cases) {
    lex_result input = testing::input_of(c.source);
    writer w;
    outcome o = c.entry(input.tokens, {}, w);
    w.finish();
    ASSERT_EQ(o.state, outcome::status::compile_errors) << c.source;
    EXPECT_EQ(run(c.entry, c.source), std::string("error: ") + c.error);
    // The error is one invocation, its group closed before the item starts.
    const vec<vorn_node>& nodes = w.nodes();
    // Everything before the first REF belongs to the error invocation, everything from there on to
    // the returned item.
    uint32_t first_ref = 0;
    while (first_ref < nodes.size() && nodes[first_ref].kind != VORN_REF) ++first_ref;
    ASSERT_LT(first_ref, nodes.size()) << c.source;
    // Were the group still open here, the item would end up inside the error's arguments.
    EXPECT_EQ(nodes[first_ref - 1].kind, VORN_CLOSE) << c.source;
    std::string refs;
    for (uint32_t i = first_ref; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].kind, VORN_REF) << c.source;
      refs += std::to_string(nodes[i].source) + " ";
    }
    // Stepping by siblings yields just the top-level indices. `struct S { a: u8 }` gives `0 1 2 `:
    // the brace group is record 2 and its three descendants are skipped, since a reference to a
    // group brings its contents along.
    std::string top_level;
    for (uint32_t i = 0; i < input.tokens.size(); i = next_sibling(input.tokens, i))
      top_level += std::to_string(i) + " ";
    EXPECT_EQ(refs, top_level) << c.source;
  }
}

TEST(EntryPoints, ShapeChecksLetThroughWhatTheyDoNotExamine) {
  // Passing this check does not mean being kept: `async` and the generics are let through here and
  // dropped from the expansion, as the start-up cases show. `...` does not count as a parameter.
  const char* passing[] = {"fn f() {}",    "unsafe fn f() {}", "async fn f() {}", "const fn f() {}",
                           "fn f<T>() {}", "fn f(...) {}",     "pub fn f() {}"};
  for (const char* source : passing) {
    lex_result input = testing::input_of(source);
    parse_result r = parse_item(input.tokens);
    ASSERT_TRUE(r.ok) << source;
    refusal refused;
    EXPECT_TRUE(validate_item("vorn", r.value.fn, refused)) << source;
    // A function that passes must leave the refusal untouched, so the message is checked besides
    // the returned value.
    EXPECT_TRUE(refused.message.view().empty()) << source;
  }
}

TEST(Rules, GeneratedIdentifiers) {
  // Three single records, so the index passed to generated_ident is the word's position. The
  // suffix turns `_`, which is no usable name, into an ordinary identifier with four leading
  // underscores.
  lex_result input = testing::input_of("f r#match _");
  struct {
    uint32_t ident;
    const char* expected;
  } cases[] = {
      {0, "f___rust_vorn___vorn"}, {1, "r#match___rust_vorn___vorn"}, {2, "____rust_vorn___vorn"}};
  for (const auto& c : cases) {
    text_buffer name, message;
    ASSERT_TRUE(generated_ident(input.tokens, c.ident, "___rust_vorn___vorn", name, message));
    EXPECT_EQ(testing::str(name.view()), c.expected);
  }
  // A string literal is not an identifier, so there is nothing to append to.
  lex_result odd = testing::input_of("\"x\"");
  text_buffer name, message;
  ASSERT_FALSE(generated_ident(odd.tokens, 0, "___rust_vorn___vorn", name, message));
  // A result of 0 from `rfind` with position 0 means that the message starts with this text; what
  // follows it is left open.
  EXPECT_EQ(testing::str(message.view()).rfind("Unable to create identifier: Error(\"", 0), 0u);
}

// An identifier token came from the compiler, whose Unicode tables may be
// newer than the core's: its letters are never checked again, only what
// the core adds to it.
TEST(Rules, GeneratedIdentifiersTrustTheCompilersLetters) {
  // Built by hand rather than lexed, so that nothing but generated_ident judges these spellings.
  // The tokens only refer to the string literals, which outlive them.
  token_list input;
  const char* names[] = {
      "a\xF3\xB0\x80\x80",  // U+F0000, private use: in no identifier table
      "x\xE2\x80\x8D",      // U+200D, continuing since Unicode 15.1
      "\xEA\x9F\x8B",       // U+A7CB, Unicode 16.0
      "r#\xEA\x9F\x8E",     // U+A7CE, Unicode 17.0, raw
      "dyn",                // a name in 2015
  };
  for (const char* spelling : names) {
    token t;
    t.kind = token_kind::ident;
    t.spelling = text(spelling);
    input.push(t);
  }
  for (uint32_t i = 0; i < input.size(); ++i) {
    text_buffer name, message;
    EXPECT_TRUE(generated_ident(input, i, "___rust_vorn___vorn", name, message)) << names[i];
    EXPECT_EQ(testing::str(name.view()), std::string(names[i]) + "___rust_vorn___vorn");
    EXPECT_TRUE(message.view().empty()) << names[i];
  }
  // What the core adds is checked: it must keep one identifier that is not a keyword.
  const char* suffixes[] = {" x", "-x", "\xEA\x9F\x8B"};
  // The last suffix is the same letter that passes above as a name: it is accepted from the
  // compiler but refused when the core adds it. A blank or `-` would split the result into several
  // tokens.
  for (const char* suffix : suffixes) {
    text_buffer name, message;
    EXPECT_FALSE(generated_ident(input, 0, suffix, name, message)) << suffix;
  }
  // With an empty suffix the result is the keyword itself and is refused, while `dyn` above passes
  // because the suffix makes it a different word. On failure the name stays empty.
  lex_result keyword = testing::input_of("self");
  text_buffer name, message;
  EXPECT_FALSE(generated_ident(keyword.tokens, 0, "", name, message));
  EXPECT_EQ(testing::str(message.view()),
            "Unable to create identifier: Error(\"expected identifier, found keyword `self`\")");
  EXPECT_TRUE(name.view().empty());
}

TEST(Rules, TableAndGuard) {
  // The target-dependent texts are prepared once and looked up by option, so they are tested here
  // on their own before the expansions that use them.
  const fixed_outputs* fx = fixed();
  ASSERT_NE(fx, nullptr);
  for (bool wasm : {false, true}) {
    options opts;
    opts.wasm_initialisers = wasm;
    const fixed_outputs::target_rules& rules = target_rules_for(*fx, opts);
    // Prepared as compact text, which lexes to the expected tokens.
    EXPECT_EQ(printed(testing::str(rules.section_table.view())), printed(section_table(wasm)))
        << wasm;
    EXPECT_EQ(printed(testing::str(rules.guard_dtor.view())), printed(guard("dtor", wasm))) << wasm;
    EXPECT_EQ(printed(testing::str(rules.guard_vorn.view())), printed(guard("vorn", wasm))) << wasm;
  }
  // The expansions take the rules of their options.
  options wasm;
  wasm.wasm_initialisers = true;
  // A search instead of a full comparison: it is enough that the wasm variant of each text reaches
  // the output.
  EXPECT_NE(run(vorn, "fn f() {}", wasm).find(printed(guard("vorn", true))), std::string::npos);
  EXPECT_NE(run(vorn, "static S: u8 = 0;", wasm).find(printed(section_table(true))),
            std::string::npos);
  EXPECT_NE(run(dtor, "fn f() {}", wasm).find(printed(guard("dtor", true))), std::string::npos);
  // Every created punctuation character of the guard stands alone, but for
  // the first of each path separator `::`.
  lex_result lexed = testing::lexed(testing::str(fx->targets[0].guard_vorn.view()));
  // Printed text cannot tell joint from alone punctuation in every place, so the spacing is
  // checked on the tokens.
  const token_list& ts = lexed.tokens;
  for (uint32_t i = 0; i < ts.size(); ++i) {
    if (ts[i].kind != token_kind::punct) continue;
    bool separator = ts[i].is_punct(':') && i + 1 < ts.size() && ts[i + 1].is_punct(':');
    EXPECT_EQ(ts[i].space, separator ? spacing::joint : spacing::alone) << i;
    // Steps over the second colon, so that each `::` is handled as one unit.
    if (separator) ++i;
  }
}

// The state is a pair of atomics: `.0` is 0 before, 1 during and 2 after initialisation, `.1` the
// initialising thread. The exchange from 0 to 1 picks one winner, which writes the storage and
// then stores 2. A loser finding 1 panics if it is the same thread, since waiting for itself would
// never end; otherwise it yields and returns, and `deref` calls again until it loads 2.
TEST(Statics, ExactOutput) {
  const std::string acquire = "::core::sync::atomic::Ordering::Acquire";
  const std::string relaxed = "::core::sync::atomic::Ordering::Relaxed";
  // The storing of 2 with Release pairs with the Acquire load in `deref`: a reader that sees 2
  // also sees the value written to the storage before it.
  const std::string release = "::core::sync::atomic::Ordering::Release";
  const std::string state = "X___rust_vorn___state";
  // On such a target there is a single thread, so a constant 0 replaces the thread call. It equals
  // the initial 0 in the state, and any read during initialisation is recognised as coming from
  // the same thread.
  const std::string single = R"(all(target_family = "wasm", not(target_feature = "atomics")))";
  // On these targets the thread call is declared as returning 32 bits, elsewhere as pointer-sized.
  // Either result is cast to `usize`, so one comparison serves both.
  const std::string narrow =
      R"(any(windows, target_os = "solaris", target_os = "illumos", target_os = "hurd"))";
  const std::string handle = "X___rust_vorn___handle";
  // The whole decision is the condition of an `if`: its block yields `true` only for the winner of
  // the exchange, and the initialiser in the second block therefore runs for that caller alone.
  const std::string body =
      "if { extern \"system\" { #[cfg(not(" + narrow +
      "))] fn pthread_self() -> ::core::primitive::usize; #[cfg(" + narrow +
      ")] #[cfg_attr(windows, link_name = \"GetCurrentThreadId\")] "
      "fn pthread_self() -> ::core::primitive::u32; "
      "#[cfg_attr(windows, link_name = \"SwitchToThread\")] "
      "fn sched_yield() -> ::core::primitive::i32; } "
      "#[cfg(" +
      single +
      ")] let X___rust_vorn___thread = 0; "
      "#[cfg(not(" +
      single +
      "))] let X___rust_vorn___thread = unsafe { pthread_self() } as "
      "::core::primitive::usize; "
      "match " +
      state + ".0.compare_exchange(0, 1, " + acquire + ", " + acquire +
      ") { "
      "::core::result::Result::Ok(_) => { " +
      state + ".1.store(X___rust_vorn___thread, " + relaxed +
      "); true } "
      "::core::result::Result::Err(1) if " +
      state + ".1.load(" + relaxed +
      ") == X___rust_vorn___thread => ::core::option::Option::None.expect("
      "\"#[vorn] static `X` was read during its own initialisation\"), "
      "::core::result::Result::Err(1) => { unsafe { sched_yield() }; false } "
      "::core::result::Result::Err(_) => false, } } "
      "{ let X___rust_vorn___init: u32 = 5; "
      "unsafe { (*::core::ptr::addr_of_mut!(X___rust_vorn___storage)).write(X___rust_vorn___init) "
      "}; " +
      state + ".0.store(2, " + release + "); }";
  // The user's static becomes a handle without data, and its attributes, visibility and name go
  // onto that handle. Reading through it calls `deref`, which borrows the value from the separate
  // storage. The same init function is used by `deref` and by the start-up registration, so a read
  // before start-up completes the work early and the later run finds 2 and does nothing.
  const std::string expected = printed(
      guard("vorn") + " #[allow(non_upper_case_globals)] static " + state +
      ": (::core::sync::atomic::AtomicUsize, ::core::sync::atomic::AtomicUsize) = "
      "(::core::sync::atomic::AtomicUsize::new(0), ::core::sync::atomic::AtomicUsize::new(0)); "
      "#[allow(non_upper_case_globals)] static mut X___rust_vorn___storage: "
      "::core::mem::MaybeUninit<u32> = "
      "::core::mem::MaybeUninit::uninit(); "
      "#[doc(hidden)] #[allow(non_camel_case_types)]"
      "pub struct " +
      handle +
      "<T>(::core::marker::PhantomData<T>); "
      "#[doc = \" Five.\"] #[cfg_attr(unix, no_mangle)]"
      "pub static X: " +
      handle + "<u32> = " + handle +
      "(::core::marker::PhantomData); "
      "impl ::core::ops::Deref for " +
      handle +
      "<u32> { type Target = u32; #[inline] "
      "fn deref(&self) -> &Self::Target { while " +
      state + ".0.load(" + acquire +
      ") != 2 { X___rust_vorn___init(); } "
      "unsafe { (*::core::ptr::addr_of!(X___rust_vorn___storage)).assume_init_ref() } } }"
      "#[cold] #[inline(never)] #[allow(non_snake_case)] " +
      text_startup + "extern \"C\" fn X___rust_vorn___init() { " + no_unwind(body, false) +
      " }"
      "#[used] #[allow(non_upper_case_globals)] " +
      table + "static X___rust_vorn___vorn: unsafe extern \"C\" fn() = X___rust_vorn___init;");
  EXPECT_EQ(run(vorn, "/// Five.\n#[cfg_attr(unix, no_mangle)] pub static X: u32 = 5;"), expected);
}

TEST(Statics, HandleNamedAtTheColon) {
  const struct {
    const char* source;
    const char* handle;
  } cases[] = {
      {"static X: u8 = 1;", "X___rust_vorn___handle"},
      {"static r#match: u8 = 1;", "r#match___rust_vorn___handle"},
      {"static async: u8 = 1;", "async___rust_vorn___handle"},  // a name of 2015
  };
  for (const auto& c : cases) {
    lex_result input = testing::input_of(c.source);
    writer w;
    ASSERT_EQ(vorn(input.tokens, {}, w).state, outcome::status::output) << c.source;
    w.finish();
    // Record indices in each source: 0 is `static`, 1 the name, 2 the colon.
    const uint32_t name = 1, colon = 2;
    unsigned name_uses = 0, handle_uses = 0;
    text all = w.all_text();
    for (const vorn_node& n : w.nodes()) {
      // The name may be referred to just once, at the handle's declaration. The generated type
      // name bears the colon's span instead, so the two never share a span.
      if (n.kind == VORN_REF && n.source == name) ++name_uses;
      if (n.kind == VORN_IDENT && n.source == colon) {
        EXPECT_EQ(std::string(all.data + n.text_off, n.text_len), c.handle) << c.source;
        ++handle_uses;
      }
    }
    EXPECT_EQ(name_uses, 1u) << c.source;
    EXPECT_EQ(handle_uses, 4u) << c.source;  // struct, static's type, literal, Deref
  }
}

// Nothing is called at exit directly: a start-up function is registered as in the `vorn` case, and
// when run it hands the exit callback to the C runtime. Apple targets use `__cxa_atexit` with the
// image's `__dso_handle`, the others `atexit`.
TEST(Exit, ExactOutput) {
  // This condition and the next are exact opposites, so one of the two registration calls survives
  // on any target. The callback's pointer parameter follows the Apple condition, to match the
  // signature that call expects.
  const std::string not_apple = R"(#[cfg(not(target_vendor = "apple"))])";
  const std::string apple = R"(#[cfg(target_vendor = "apple")])";
  const std::string text_exit =
      R"(#[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.exit")])";
  // The static and the function in its initialiser share the name `f___rust_dtor___atexit`, while
  // the callback that calls `f` is `f___rust_dtor___dtor`. The callback carries the exit section
  // and the registering function the start-up section.
  const std::string expected = printed(
      guard("dtor") +
      " #[a] unsafe fn f() { x } #[used] "
      "#[allow(non_upper_case_globals, non_snake_case, deprecated, unsafe_op_in_unsafe_fn)] " +
      table + "static f___rust_dtor___atexit: unsafe extern \"C\" fn() = { " + text_exit +
      "unsafe extern \"C\" fn f___rust_dtor___dtor(" + apple +
      " _: *const ::core::primitive::u8) { " + no_unwind("let _ = f();", false) + " } " +
      text_startup +
      "unsafe extern \"C\" fn f___rust_dtor___atexit() { extern \"C\" { "
      "fn atexit(cb: unsafe extern \"C\" fn()) -> ::core::primitive::i32; "
      "static __dso_handle: ::core::primitive::u8; "
      "fn __cxa_atexit(cb: unsafe extern \"C\" fn(_: *const ::core::primitive::u8), arg: *const "
      "::core::primitive::u8, dso_handle: *const ::core::primitive::u8) -> "
      "::core::primitive::i32; } " +
      not_apple + "atexit(f___rust_dtor___dtor); " + apple +
      "__cxa_atexit(f___rust_dtor___dtor, ::core::ptr::null(), &__dso_handle); } "
      "f___rust_dtor___atexit };");
  EXPECT_EQ(run(dtor, "#[a] unsafe fn f() { x }"), expected);
}

}  // namespace
}  // namespace vorn
