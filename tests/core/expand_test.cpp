#include <string>

#include "expand/checks.h"
#include "expand/pieces.h"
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

// The whole output of each expansion is checked against golden files of
// vorn-expand's output (tests/tool/golden/); these check what those cannot
// show: the options, and where each output token comes from.

const char* const unwind_guard = "panic in a function that cannot unwind";

TEST(Expansions, GuardOnlyWhereUnwindingDoesNotAbort) {
  const struct {
    testing::entry_point entry;
    const char* source;
  } cases[] = {
      {expand_vorn, "fn f() {}"}, {expand_vorn, "static S: u8 = 1;"}, {expand_dtor, "fn f() {}"}};
  for (const auto& c : cases) {
    options aborts;
    aborts.unwind_aborts = true;
    const std::string guarded = run(c.entry, c.source);
    const std::string plain = run(c.entry, c.source, aborts);
    EXPECT_NE(guarded.find(unwind_guard), std::string::npos) << c.source;
    EXPECT_EQ(plain.find(unwind_guard), std::string::npos) << c.source;
    EXPECT_EQ(plain.find("___rust_vorn___abort"), std::string::npos) << c.source;
    // Nothing else differs: the guard is all that is cut.
    EXPECT_LT(plain.size(), guarded.size()) << c.source;
    EXPECT_EQ(plain.substr(0, 40), guarded.substr(0, 40)) << c.source;
  }
}

TEST(Startup, UsedLinkerOption) {
  options opts;
  opts.used_linker = true;
  EXPECT_NE(run(expand_vorn, "fn f() {}", opts).find(printed("#[used(linker)]")),
            std::string::npos);
  EXPECT_EQ(run(expand_vorn, "fn f() {}").find(printed("#[used(linker)]")), std::string::npos);
}

// The call of a safe function stands in a safe function, so that the
// compiler checks it as any other call; an `unsafe` one is called from an
// `unsafe` function.
TEST(Expansions, CallsStandInTheFunctionsOwnSafety) {
  const struct {
    testing::entry_point entry;
    const char* source;
    const char* caller;
    bool is_unsafe;
  } cases[] = {
      {expand_vorn, "fn f() {}", "extern \"C\" fn f___rust_vorn___call (", false},
      {expand_vorn, "unsafe fn f() {}", "extern \"C\" fn f___rust_vorn___call (", true},
      {expand_dtor, "fn f() {}", "extern \"C\" fn f___rust_dtor___dtor (", false},
      {expand_dtor, "unsafe fn f() {}", "extern \"C\" fn f___rust_dtor___dtor (", true},
  };
  for (const auto& c : cases) {
    const std::string out = run(c.entry, c.source);
    size_t at = out.find(c.caller);
    ASSERT_NE(at, std::string::npos) << c.source << "\n" << out;
    const std::string before = out.substr(0, at);
    EXPECT_EQ(before.size() >= 7 && before.compare(before.size() - 7, 7, "unsafe ") == 0,
              c.is_unsafe)
        << c.source << "\n"
        << out;
  }
}

TEST(Startup, ReEmitsInputTreesAndCreatesTheRest) {
  lex_result input = testing::input_of("#[a] fn f() { x }");
  writer w;
  outcome o = expand_vorn(input.tokens, {}, w);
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
  EXPECT_EQ(refs, "# [a] f {x} f ");
}

// Every refusal is a compile error at the token that causes it: the item's
// keyword, the parameter list, the return type, `mut`, the attribute.
TEST(EntryPoints, RefusalsInTheirOrder) {
  const std::string items = "error: #[vorn] items must be functions or static globals at ";
  const std::string mutable_static =
      "error: #[vorn]-annotated static objects must not be mutable at mut";
  const std::string no_mangle =
      "error: #[vorn]-annotated static objects do not support #[no_mangle] at ";
  const struct {
    testing::entry_point entry;
    const char* source;
    std::string expected;
  } cases[] = {
      {expand_vorn, "struct S;", items + "struct"},
      {expand_vorn, "enum E {}", items + "enum"},
      {expand_vorn, "pub const X: u8 = 1;", items + "const"},
      {expand_vorn, "#[a] impl X {}", items + "impl"},
      {expand_vorn, "mod m {}", items + "mod"},
      {expand_vorn, "use a::b;", items + "use"},
      {expand_vorn, "extern \"C\" {}", items + "extern"},
      {expand_vorn, "m!();", items + "m"},
      {expand_vorn, "fn f();", items + "fn"},
      {expand_vorn, "static X = 1;", items + "static"},
      {expand_vorn, "static X: u8;", items + "static"},
      {expand_vorn, "pub fn f(x: u8) -> u8 { x }",
       "error: #[vorn] methods may not have parameters at (x : u8)"},
      {expand_vorn, "fn f(&self) {}", "error: #[vorn] methods may not have parameters at (& self)"},
      {expand_vorn, "fn f() -> () {}", "error: #[vorn] methods must not have return types at ()"},
      {expand_vorn, "fn f() {} x", "error: unexpected token after the item at x"},
      {expand_dtor, "pub(crate) fn f(x: u8) {}",
       "error: #[dtor] methods may not have parameters at (x : u8)"},
      {expand_dtor, "fn f() -> u8 { 1 }",
       "error: #[dtor] methods must not have return types at u8"},
      // What the expansion would drop is refused at its first token, in
      // the order of the function's tokens.
      {expand_vorn, "async fn f(x: u8) {}", "error: #[vorn] methods must not be async at async"},
      {expand_dtor, "pub async unsafe fn f() {}",
       "error: #[dtor] methods must not be async at async"},
      {expand_vorn, "fn f<T>(x: T) {}",
       "error: #[vorn] methods must not have generic parameters at <"},
      {expand_dtor, "fn f<'a>() {}",
       "error: #[dtor] methods must not have generic parameters at <"},
      {expand_vorn, "fn f(...) {}", "error: #[vorn] methods may not have parameters at (...)"},
      {expand_dtor, "unsafe extern \"C\" fn f(_: ...) {}",
       "error: #[dtor] methods may not have parameters at (_ : ...)"},
      {expand_vorn, "fn f() -> u8 where u8: Copy { 1 }",
       "error: #[vorn] methods must not have return types at u8"},
      {expand_vorn, "fn f() where String: Copy {}",
       "error: #[vorn] methods must not have where clauses at where"},
      {expand_dtor, "fn f() where {}",
       "error: #[dtor] methods must not have where clauses at where"},
      {expand_dtor, "static X: u8 = 1;", "error: expected `fn` at static"},
      {expand_dtor, "struct S;", "error: expected `fn` at struct"},
      {expand_dtor, "fn f();", "error: expected `{` at ;"},
      {expand_vorn, "static mut X: u8 = 0;", mutable_static},
      {expand_vorn, "#[no_mangle] static mut X: u8 = 0;", mutable_static},
      {expand_vorn, "#[no_mangle] static X: u8 = 0;", no_mangle + "[no_mangle]"},
      {expand_vorn, "#[a::no_mangle] static X: u8 = 0;", no_mangle + "[a :: no_mangle]"},
      {expand_vorn, "#[no_mangle::b] static X: u8 = 0;", no_mangle + "[no_mangle :: b]"},
      {expand_vorn, "#[r#no_mangle] static X: u8 = 0;", no_mangle + "[r#no_mangle]"},
      {expand_vorn, "#[unsafe(r#no_mangle)] static X: u8 = 0;",
       no_mangle + "[unsafe (r#no_mangle)]"},
      {expand_vorn, "#[a::r#no_mangle] static X: u8 = 0;", no_mangle + "[a :: r#no_mangle]"},
      {expand_vorn, "#[::no_mangle] static X: u8 = 0;", no_mangle + "[:: no_mangle]"},
      {expand_vorn, "#[doc = \"x\"] #[unsafe(no_mangle)] static X: u8 = 0;",
       no_mangle + "[unsafe (no_mangle)]"},
      {expand_vorn, "#[export_name = \"x\"] static X: u8 = 0;",
       "error: #[vorn]-annotated static objects do not support #[export_name] at "
       "[export_name = \"x\"]"},
      {expand_vorn, "#[inline] #[unsafe(link_section = \".data\")] static X: u8 = 0;",
       "error: #[vorn]-annotated static objects do not support #[link_section] at "
       "[unsafe (link_section = \".data\")]"},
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
      {expand_vorn, "static X: Vec<u8> = vec![1, 2]", "expected `;` at call site"},
      {expand_vorn, "static X: u8 =", "expected expression at call site"},
      {expand_vorn, "#[a] fn f() -> { x. }", "expected type at {x .}"},
      {expand_vorn, "fn f() {} x", "unexpected token after the item at x"},
      {expand_vorn, "fn", "expected identifier at call site"},
      {expand_dtor, "struct S { a: u8 }", "expected `fn` at struct"},
      {expand_dtor, "/// Doc.\nfn f()", "expected `{` at call site"},
      // Refused items come back the same way.
      {expand_vorn, "#[a] fn f(x: u8) {}", "#[vorn] methods may not have parameters at (x : u8)"},
      {expand_vorn, "pub struct S;", "#[vorn] items must be functions or static globals at struct"},
      {expand_vorn, "static mut X: u8 = 0;",
       "#[vorn]-annotated static objects must not be mutable at mut"},
  };
  for (const auto& c : cases) {
    lex_result input = testing::input_of(c.source);
    writer w;
    outcome o = c.entry(input.tokens, {}, w);
    w.finish();
    ASSERT_EQ(o.state, outcome::status::compile_errors) << c.source;
    EXPECT_EQ(run(c.entry, c.source), std::string("error: ") + c.error);
    // The error is one invocation, its group closed before the item starts.
    const vec<vorn_node>& nodes = w.nodes();
    uint32_t first_ref = 0;
    while (first_ref < nodes.size() && nodes[first_ref].kind != VORN_REF) ++first_ref;
    ASSERT_LT(first_ref, nodes.size()) << c.source;
    EXPECT_EQ(nodes[first_ref - 1].kind, VORN_CLOSE) << c.source;
    std::string refs;
    for (uint32_t i = first_ref; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].kind, VORN_REF) << c.source;
      refs += std::to_string(nodes[i].source) + " ";
    }
    std::string top_level;
    for (uint32_t i = 0; i < input.tokens.size(); i = next_sibling(input.tokens, i))
      top_level += std::to_string(i) + " ";
    EXPECT_EQ(refs, top_level) << c.source;
  }
}

TEST(EntryPoints, ShapeChecksLetThroughWhatTheExpansionKeeps) {
  const char* passing[] = {"fn f() {}",      "unsafe fn f() {}",      "const fn f() {}",
                           "fn f<>() {}",    "pub fn f() {}",         "extern \"C\" fn f() {}",
                           "#[a] fn f() {}", "const unsafe fn f() {}"};
  for (const char* source : passing) {
    lex_result input = testing::input_of(source);
    parse_result r = parse_item(input.tokens);
    ASSERT_TRUE(r.ok) << source;
    refusal refused;
    EXPECT_TRUE(check_function_shape("vorn", r.value.fn, refused)) << source;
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
  const prepared_outputs& fx = outputs();
  for (bool wasm : {false, true}) {
    options opts;
    opts.wasm_initialisers = wasm;
    const prepared_outputs::target_rules& rules = target_rules_for(fx, opts);
    // Prepared as compact text, which lexes to the expected tokens.
    EXPECT_EQ(printed(testing::str(rules.section_table)), printed(section_table(wasm))) << wasm;
    EXPECT_EQ(printed(testing::str(rules.guard_dtor)), printed(guard("dtor", wasm))) << wasm;
    EXPECT_EQ(printed(testing::str(rules.guard_vorn)), printed(guard("vorn", wasm))) << wasm;
  }
  // The expansions take the rules of their options.
  options wasm;
  wasm.wasm_initialisers = true;
  EXPECT_NE(run(expand_vorn, "fn f() {}", wasm).find(printed(guard("vorn", true))),
            std::string::npos);
  EXPECT_NE(run(expand_vorn, "static S: u8 = 0;", wasm).find(printed(section_table(true))),
            std::string::npos);
  EXPECT_NE(run(expand_dtor, "fn f() {}", wasm).find(printed(guard("dtor", true))),
            std::string::npos);
  // Every created punctuation character of the guard stands alone, but for
  // the first of each path separator `::`.
  lex_result lexed = testing::lexed(testing::str(fx.targets[0].guard_vorn));
  const token_list& ts = lexed.tokens;
  for (uint32_t i = 0; i < ts.size(); ++i) {
    if (ts[i].kind != token_kind::punct) continue;
    bool separator = ts[i].is_punct(':') && i + 1 < ts.size() && ts[i + 1].is_punct(':');
    EXPECT_EQ(ts[i].space, separator ? spacing::joint : spacing::alone) << i;
    if (separator) ++i;
  }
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
    ASSERT_EQ(expand_vorn(input.tokens, {}, w).state, outcome::status::output) << c.source;
    w.finish();
    const uint32_t name = 1, colon = 2;
    unsigned name_uses = 0, handle_uses = 0;
    text all = w.all_text();
    for (const vorn_node& n : w.nodes()) {
      if (n.kind == VORN_REF && n.source == name) ++name_uses;
      if (n.kind == VORN_IDENT && n.source == colon) {
        EXPECT_EQ(std::string(all.data + n.text_off, n.text_len), c.handle) << c.source;
        ++handle_uses;
      }
    }
    EXPECT_EQ(name_uses, 1u) << c.source;
    // The enum and its variant, the static's type, its value's path, the
    // `Deref` impl, and the pattern that takes the initialiser out.
    EXPECT_EQ(handle_uses, 8u) << c.source;
  }
}

}  // namespace
}  // namespace vorn
