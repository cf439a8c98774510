// Lexer, printer and builder of the token model. Expected records follow
// what rustc hands to a procedural macro for the same text.
#include "tokens/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "templates/prepare.h"

namespace vorn {
namespace {

using testing::keep;
using testing::str;

// One code a record: `I:a` ident, `P:+` alone punct, `J:+` joint punct,
// `L:1u8` literal, `G(2` group with its size, `$name` slot.
std::string records(const token_list& ts) {
  // The contents of a group follow it without a closing mark; the size tells where they end, since
  // it counts nested records too. `f(a, [b, {c}])` gives `G(7`: a, the comma, the bracket group,
  // b, the comma, the brace group and c.
  std::string out;
  for (const token& t : ts) {
    // The blank goes before a record, not after it, so the result has no trailing blank and can be
    // compared with an expected string directly.
    if (!out.empty()) out += ' ';
    std::string spelling = str(t.spelling);
    switch (t.kind) {
      case token_kind::ident: out += "I:" + spelling; break;
      case token_kind::punct: out += (t.space == spacing::joint ? "J:" : "P:") + spelling; break;
      case token_kind::literal: out += "L:" + spelling; break;
      case token_kind::slot: out += "$" + spelling; break;
      case token_kind::group:
        out += "G";
        // A group without visible delimiters shows as `~`, so it can't be taken for one of the
        // three written forms.
        out += t.delim == delimiter::parenthesis ? "("
               : t.delim == delimiter::bracket   ? "["
               : t.delim == delimiter::brace     ? "{"
                                                 : "~";
        out += std::to_string(t.size);
        break;
    }
  }
  return out;
}

// The tokens of `text`, kept alive for the test.
token_list lexed(const std::string& text, lex_mode mode = lex_mode::source) {
  lex_result r = testing::lexed(text, mode);
  // A token's spelling refers to text held elsewhere, so the buffer must outlive this call. The
  // static deque holds it until the program ends, and `push_back` on a deque leaves the earlier
  // elements where they are while tokens of earlier calls are still in use.
  static std::deque<text_buffer> owned;
  owned.push_back(static_cast<text_buffer&&>(r.owned));
  return static_cast<token_list&&>(r.tokens);
}

std::string print(const token_list& ts) { return testing::printed(ts); }

// Both members point at string literals, so a table of cases owns no text.
struct text_case {
  const char* input;
  const char* expected;
};

TEST(tokens, lex_then_print) {
  const text_case cases[] = {
      {R"(#[cfg(not(any(target_os = "linux", windows)))] fn f() -> u8 { a::b })",
       R"(# [cfg (not (any (target_os = "linux" , windows)))] fn f () -> u8 {a :: b})"},
      {"a  b\n\tc\r\nd", "a b c d"},
      {"( ) [ ] { }", "() [] {}"},
      {"a // line\n b /* block /* nested */ still */ c", "a b c"},
      {"//// four slashes\n/*** three stars */ /**/ x", "x"},
      {"x+=1; y<<=2; z ..= w", "x += 1 ; y <<= 2 ; z ..= w"},
      {"a/b a/ b a/*c*/b", "a / b a / b a b"},
      {"+/*c*/+ +//c\n+", "+ + + +"},
      {"fn f<'a>(x: &'a T) where T: 'static {}", "fn f < 'a > (x : & 'a T) where T : 'static {}"},
      {"Vec::<u8>::new()", "Vec ::< u8 >:: new ()"},
      {"x.0.1 t.0 1..2", "x . 0.1 t . 0 1 .. 2"},
      {"r#fn r#match _ __", "r#fn r#match _ __"},
      {"é ñandú 日本 x\u0303", "é ñandú 日本 x\u0303"},
      {"a\u2028b\u200Ec", "a b c"},
      {"\"a\r\nb\"", "\"a\nb\""},
      {"", ""},
  };
  for (const text_case& c : cases) EXPECT_EQ(print(lexed(c.input)), c.expected) << c.input;
}

// Compact text lexes back to the same tokens, spacing included, with a
// blank only where one is needed.
TEST(tokens, print_compact) {
  // Each expected text is the shortest form that keeps the tokens apart. In `1 . 2` the blank
  // before the dot stays and the one after it goes: `1.` would be read as one literal, whereas
  // `.2` still lexes as a dot and a number.
  const text_case cases[] = {
      {R"(#[cfg(not(any(target_os = "linux", windows)))] fn f() -> u8 { a::b })",
       R"(#[cfg(not(any(target_os="linux",windows)))]fn f()->u8{a::b})"},
      {"a b 1 \"s\" 'x'", "a b 1 \"s\" 'x'"},  // words stay apart
      {"- > = =", "- > = ="},                  // alone punctuation stays alone
      {"r #x b 'y 1 . 2", "r #x b 'y 1 .2"},   // `r#x`, `b'y`, `1.` would be one token
      {"& 'a x . 0 :: core", "& 'a x.0::core"},
      {"f () . g () # [a] ! x", "f().g()#[a]!x"},
      {"m ! { x } ;", "m!{x};"},
  };
  for (const text_case& c : cases) {
    token_list ts = lexed(c.input);
    text_buffer compact;
    // The two numbers are a range of records, here the whole list; the text is appended to
    // `compact`.
    vorn::print(ts, 0, ts.size(), compact, print_mode::compact);
    EXPECT_EQ(str(compact.view()), c.expected) << c.input;
    // The round trip compares the spaced forms, where a joint character has no blank after it. A
    // lost blank that turned `- >` into `->` would therefore show up here as a difference, even
    // though the characters are the same.
    EXPECT_EQ(print(lexed(str(compact.view()))), print(ts)) << c.input;
  }
}

// Punctuation is joint only when another punctuation character follows at once: in `a=-1` the `=`
// is joint and the `-` before the digit is alone. A quote that opens a lifetime is a joint record
// of its own, yet the character before it stays alone, as in `&'a`. A dot joins a number unless a
// second dot or the start of a name follows, so `1.` is one literal while `1..2` and `1.e3` are
// split.
TEST(tokens, lex_records) {
  const text_case cases[] = {
      {"a::b", "I:a J:: P:: I:b"},
      {"-> => ..= #!", "J:- P:> J:= P:> J:. J:. P:= J:# P:!"},
      {"a=-1", "I:a J:= P:- L:1"},
      {"&'a x", "P:& J:' I:a I:x"},
      {"&&'a", "J:& P:& J:' I:a"},
      {"'static '_ 'r#fn", "J:' I:static J:' I:_ J:' I:r#fn"},
      {"'a' '\\n' '\\'' '\\u{1F600}' 'a'x", "L:'a' L:'\\n' L:'\\'' L:'\\u{1F600}' L:'a'x"},
      {"&'a'", "P:& L:'a'"},
      {"1..2", "L:1 J:. P:. L:2"},
      {"x.0.1", "I:x P:. L:0.1"},
      {"1.0.0", "L:1.0 P:. L:0"},
      {"1.foo() 1.e3 1._5", "L:1 P:. I:foo G(0 L:1 P:. I:e3 L:1 P:. I:_5"},
      {"1. 0.", "L:1. L:0."},
      {"0xE+1 1e5e5", "L:0xE P:+ L:1 L:1e5e5"},
      {"1r#x", "L:1r P:# I:x"},
      {"r#a#b", "I:r#a P:# I:b"},
      {"x!() #[a]", "I:x P:! G(0 P:# G[1 I:a"},
      {"(+) [,] {;}", "G(1 P:+ G[1 P:, G{1 P:;"},
      {"f(a, [b, {c}])", "I:f G(7 I:a P:, G[4 I:b P:, G{1 I:c"},
      {"a\"b\" c#d", "I:a L:\"b\" I:c P:# I:d"},
  };
  for (const text_case& c : cases) EXPECT_EQ(records(lexed(c.input)), c.expected) << c.input;
}

// A literal comes out as exactly one record with its spelling byte for byte: escapes are not
// decoded, digits and underscores not normalised. A suffix belongs to the literal whether or not
// it names a type, so `12abc` and `"s"suffix` are single tokens.
TEST(tokens, literal_kept_as_written) {
  const char* cases[] = {
      "\"a\\nb\\t\\\\\\\"\\0\\x41\\u{0}\\u{10FFFF}\"",
      "\"a\\\n   b\"",
      "\"multi\nline\"",
      "r\"raw \\ \"",
      "r#\"has \"quote\"\"#",
      "r##\"a\"#b\"##",
      "b\"\\xff\"",
      "br#\"\\x\"#",
      "c\"\\xff \\u{e9} é\"",
      "cr\"\\0\"",
      "b'\\xff'",
      "b'\\''",
      "'\\u{0_0_41}'",
      "'😀'",
      "\"s\"suffix",
      "0",
      "007",
      "0x1F",
      "0o17",
      "0b1010",
      "1_000usize",
      "0xffu8",
      "0x_1",
      "1_",
      "1e10",
      "1E+10",
      "1.5e-3",
      "1.5E-3_f64",
      "2.0f32",
      "1f32",
      "12abc",
  };
  for (const char* c : cases) {
    token_list ts = lexed(c);
    // This has to stop the test on a wrong count, because the next lines read `ts[0]`.
    ASSERT_EQ(ts.size(), 1u) << c;
    EXPECT_EQ(ts[0].kind, token_kind::literal) << c;
    EXPECT_EQ(str(ts[0].spelling), c);
  }
  // The compiler reads CRLF as LF.
  EXPECT_EQ(records(lexed("r\"a\r\nb\"")), "L:r\"a\nb\"");
}

// An outer doc comment becomes `#` and a bracket group holding `doc`, `=` and a string; an inner
// one has `!` after the `#`. Only the marker is cut off, so the blank after `///` stays in the
// string and `//!! bang` keeps its second `!`. Quotes, backslashes, control characters and
// invisible ones such as U+200B are escaped, while `é` stays as it is. The CR of a CRLF line end
// is not part of the text.
TEST(tokens, doc_comments) {
  const text_case cases[] = {
      {"/// hello \"q\" \\ x", R"(# [doc = " hello \"q\" \\ x"])"},
      {"//! inner", R"(# ! [doc = " inner"])"},
      {"//!! bang", R"(# ! [doc = "! bang"])"},
      {"/** block */", R"(# [doc = " block "])"},
      {"/*! inner block */", R"(# ! [doc = " inner block "])"},
      {"/** a /* nested */ b */", R"(# [doc = " a /* nested */ b "])"},
      {"/**\n * multi\n */", R"(# [doc = "\n * multi\n "])"},
      {"///", R"(# [doc = ""])"},
      {"///x\r\ny", R"(# [doc = "x"] y)"},
      {"/// it's\ttab", R"(# [doc = " it\'s\ttab"])"},
      {"/// \x01 \u00a0 \u200b é", R"(# [doc = " \u{1} \u{a0} \u{200b} é"])"},
      {"+///x\n", R"(+ # [doc = "x"])"},
  };
  for (const text_case& c : cases) EXPECT_EQ(print(lexed(c.input)), c.expected) << c.input;
  // The records made from a doc comment differ from the same text written out: here `#` is alone
  // before `!`, whereas a written `#!` gives a joint `#`. The group's size is 3, for `doc`, `=`
  // and the literal.
  EXPECT_EQ(records(lexed("//! x")), "P:# P:! G[3 I:doc P:= L:\" x\"");
}

// In template mode `$` and the name after it form one record whose spelling leaves out the `$`.
// The name runs as far as an identifier would, digits included, so `$b2()` is the slot `b2` and a
// group. A `$` inside a string literal belongs to the literal.
TEST(tokens, template_slots) {
  const text_case cases[] = {
      {"static $name: $ty = $name;", "I:static $name P:: $ty P:= $name P:;"},
      {"&$a $b2()", "P:& $a $b2 G(0"},
      {"\".CRT$XCU\"", "L:\".CRT$XCU\""},
  };
  for (const text_case& c : cases) {
    EXPECT_EQ(records(lexed(c.input, lex_mode::template_)), c.expected) << c.input;
  }
  // The printer writes the `$` back, so a printed template can be read as a template again.
  EXPECT_EQ(print(lexed("static $a: $b", lex_mode::template_)), "static $a : $b");
}

struct error_case {
  const char* input;
  lex_mode mode;
  const char* message;
  std::uint32_t line;
  std::uint32_t column;
  std::uint32_t offset;
};

// A whole file holds macro definitions, where `$` is punctuation.
TEST(tokens, file_mode_dollar) {
  // Here `$v` is two records, an alone `$` and an identifier, where template mode would make one
  // slot of it. The brace group has size 6: `$`, `v`, `fn`, `f` and the two empty groups.
  EXPECT_EQ(records(lexed("($v:vis) => { $v fn f() {} }", lex_mode::file)),
            "G(4 P:$ I:v P:: I:vis J:= P:> G{6 P:$ I:v I:fn I:f G(0 G{0");
  // The same text is refused in source mode, so the caller's choice of mode decides whether a `$`
  // may occur at all.
  EXPECT_FALSE(lex(keep("$v"), lex_mode::source).ok);
}

// Where each record's text lies: groups from opener to closer, and every
// record that one piece of source became shares that piece.
TEST(tokens, extents) {
  // The doc comment yields five records, `#`, the group, `doc`, `=` and the string, so its text
  // appears five times below. A lifetime yields two, the quote and the name, and both cover the
  // whole `'a`.
  const std::string source = "/// d\nfn f<'a>(x: &'a u8) { g(\"s\") }";
  vec<extent> extents;
  lex_result r = lex(keep(source), lex_mode::source, &extents);
  ASSERT_TRUE(r.ok);
  // The extents run parallel to the tokens, one for each record under the same index; the loop
  // below relies on that.
  ASSERT_EQ(extents.size(), r.tokens.size());
  std::string shown;
  for (uint32_t i = 0; i < r.tokens.size(); ++i)
    shown += source.substr(extents[i].begin, extents[i].end - extents[i].begin) + "|";
  EXPECT_EQ(shown,
            "/// d|/// d|/// d|/// d|/// d|fn|f|<|'a|'a|>|(x: &'a u8)|x|:|&|'a|'a|u8|"
            "{ g(\"s\") }|g|(\"s\")|\"s\"|");
}

TEST(tokens, lex_errors) {
  const lex_mode src = lex_mode::source;
  const lex_mode tpl = lex_mode::template_;
  // An unfinished literal or comment is reported where it starts, a bad digit or character inside
  // one at that character: `0b102` fails at offset 4, the `2`. An unclosed delimiter is reported
  // at the innermost opener still open, so `{ (a) [` names the `[` and not the `{`.
  const error_case cases[] = {
      {"a\n  \"abc", src, "unterminated double quote string", 2, 3, 4},
      {"b\"abc", src, "unterminated double quote byte string", 1, 1, 0},
      {"'\\'", src, "unterminated character literal", 1, 1, 0},
      {"b'a", src, "unterminated byte constant", 1, 1, 0},
      {"x /* a /* b */", src, "unterminated block comment", 1, 3, 2},
      {"/** doc", src, "unterminated block doc-comment", 1, 1, 0},
      {"r\"abc", src, "unterminated raw string", 1, 1, 0},
      {"r##\"abc\"#", src, "unterminated raw string", 1, 1, 0},
      {"r# x", src, "only `#` is allowed in raw string delimitation", 1, 1, 0},
      {"br##x", src, "only `#` is allowed in raw string delimitation", 1, 1, 0},
      {"(a]", src, "mismatched closing delimiter: `]`", 1, 3, 2},
      {"a\n)", src, "unexpected closing delimiter: `)`", 2, 1, 2},
      {"{ (a) [", src, "unclosed delimiter `[`", 1, 7, 6},
      {"a `b`", src, "unknown start of token: `", 1, 3, 2},
      {"\\", src, "unknown start of token: \\", 1, 1, 0},
      {"x \u2192 y", src, "unknown start of token: \\u{2192}", 1, 3, 2},
      {"x \u00a0 y", src, "unknown start of token: \\u{a0}", 1, 3, 2},
      {"a \xff", src, "invalid UTF-8", 1, 3, 2},
      {"\xed\xa0\x80", src, "invalid UTF-8", 1, 1, 0},
      {"$x", src, "unknown start of token: $", 1, 1, 0},
      {"$0", tpl, "`$` in a template must be followed by a name", 1, 1, 0},
      {"$ x", tpl, "`$` in a template must be followed by a name", 1, 1, 0},
      {"\"\\q\"", src, "unknown character escape: `q`", 1, 3, 2},
      {"'ab'", src, "character literal may only contain one codepoint", 1, 1, 0},
      {"''", src, "empty character literal", 1, 2, 1},
      {"'''", src, "character constant must be escaped: `'`", 1, 2, 1},
      {"'\t'", src, "character constant must be escaped: `\\t`", 1, 2, 1},
      {"b'\u00e9'", src, "non-ASCII character in byte literal", 1, 3, 2},
      {"b\"\u00e9\"", src, "non-ASCII character in byte string literal", 1, 3, 2},
      {"br\"\u00e9\"", src, "non-ASCII character in raw byte string literal", 1, 4, 3},
      {"c\"a\\0\"", src, "null characters in C string literals are not supported", 1, 4, 3},
      {"\"\\xff\"", src, "out of range hex escape", 1, 2, 1},
      {"'\\x4'", src, "numeric character escape is too short", 1, 2, 1},
      {"\"\\x4g\"", src, "invalid character in numeric character escape: `g`", 1, 5, 4},
      {"\"\\u{110000}\"", src, "invalid unicode character escape", 1, 2, 1},
      {"'\\u{D800}'", src, "invalid unicode character escape", 1, 2, 1},
      {"\"\\u{}\"", src, "empty unicode escape", 1, 2, 1},
      {"\"\\u{_1}\"", src, "invalid start of unicode escape: `_`", 1, 5, 4},
      {"\"\\u{1234567}\"", src, "overlong unicode escape", 1, 2, 1},
      {"\"\\u12\"", src, "incorrect unicode escape sequence", 1, 2, 1},
      {"\"\\u{12\"", src, "unterminated unicode escape", 1, 2, 1},
      {"b\"\\u{41}\"", src, "unicode escape in byte string", 1, 3, 2},
      {"\"a\rb\"", src, "bare CR not allowed in string", 1, 3, 2},
      {"///a\rb", src, "bare CR not allowed in doc-comment", 1, 5, 4},
      {"0x", src, "no valid digits found for number", 1, 1, 0},
      {"0b_u8", src, "no valid digits found for number", 1, 1, 0},
      {"0b102", src, "invalid digit for a base 2 literal", 1, 5, 4},
      {"0o8", src, "invalid digit for a base 8 literal", 1, 3, 2},
      {"0x1.5", src, "hexadecimal float literal is not supported", 1, 1, 0},
      {"0b1e5", src, "binary float literal is not supported", 1, 1, 0},
      {"1e+", src, "expected at least one digit in exponent", 1, 1, 0},
      {"1else", src, "expected at least one digit in exponent", 1, 1, 0},
      {"'0", src, "lifetimes cannot start with a number", 1, 1, 0},
      {"r#_", src, "`_` cannot be a raw identifier", 1, 1, 0},
      {"r#Self", src, "`Self` cannot be a raw identifier", 1, 1, 0},
  };
  for (const error_case& c : cases) {
    lex_result r = lex(c.input, c.mode);
    // The position and message below are read only from a failed result, so a case that lexes
    // after all ends the test here.
    ASSERT_FALSE(r.ok) << c.input;
    std::string message = str(r.error.message.view());
    // A search rather than a comparison leaves the rest of the message free to change without
    // touching the table.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.input << ": " << message;
    EXPECT_EQ(r.error.line, c.line) << c.input;
    EXPECT_EQ(r.error.column, c.column) << c.input;
    EXPECT_EQ(r.error.offset, c.offset) << c.input;
  }
}

// 255 hashes are accepted on each side. The second text adds one more at both ends, which makes
// 256, and must fail for the count even though its two ends match.
TEST(tokens, raw_string_hash_limit) {
  std::string hashes(255, '#');
  std::string ok = "r" + hashes + "\"x\"" + hashes;
  EXPECT_EQ(records(lexed(ok)), "L:" + ok);
  lex_result r = lex(keep("r#" + hashes + "\"x\"#" + hashes));
  ASSERT_FALSE(r.ok);
  EXPECT_NE(str(r.error.message.view()).find("too many `#`"), std::string::npos);
}

// With 100000 levels, code that recursed once for each level would risk running out of stack, so
// this guards the lexer, the printer, template preparation, filling and the rebuilding of the
// stream together.
TEST(tokens, deep_nesting) {
  const std::size_t depth = 100000;
  std::string text = std::string(depth, '(') + "x" + std::string(depth, ')');
  token_list ts = lexed(text);
  // A group is one record and its closer adds none, so the count is one for each level and one for
  // `x`.
  ASSERT_EQ(ts.size(), depth + 1);
  // The outermost group counts the other `depth - 1` groups and `x`; the innermost, checked next,
  // holds `x` alone.
  EXPECT_EQ(ts[0].size, depth);
  EXPECT_EQ(ts[depth - 1].size, 1u);
  EXPECT_EQ(print(ts), text);

  // A template with a slot at the bottom of the nesting keeps every group
  // open around it and writes the piece in the middle.
  std::string deep_template = text.substr(0, depth) + "$x" + text.substr(depth + 1);
  const char* slots[] = {"x"};
  // The definition carries only a pointer to its source, so the text built above is handed to
  // `keep` rather than left in a temporary.
  template_text def = slotted("deep", slots, keep(deep_template).data);
  prepared_template t = prepare(def);
  ASSERT_TRUE(t.problem.view().empty()) << str(t.problem.view());
  const piece pieces[] = {piece("x").add_created("y")};
  writer w;
  text_buffer problem;
  // The piece is created text and refers to no input tree; `ts` is passed because filling takes an
  // input list in any case.
  ASSERT_TRUE(fill(w, t.view(), pieces, ts, problem));
  // The tests here that read a writer's records call `finish` first, after the last fill.
  w.finish();
  EXPECT_EQ(print(testing::rebuilt(w, ts)),
            std::string(depth, '(') + "y" + std::string(depth, ')'));

  lex_result unclosed = lex(keep(std::string(depth, '[')));
  ASSERT_FALSE(unclosed.ok);
  // The error lies at the last `[`, the innermost one open when the text ends.
  EXPECT_EQ(unclosed.error.offset, depth - 1);
}

// A case can have at most three pieces, because the test declares its slots from a table of three
// names.
struct fill_case {
  const char* tmpl;
  std::vector<const char*> pieces;  // Rust text, one for each slot $a, $b, $c
  const char* expected;             // the text the filled stream must lex as
};

// Covers a slot used twice, pieces that are empty, pieces of several trees, a slot inside nested
// groups and a template without slots. Filling must give the same records as lexing the expected
// text, group sizes included, although the sizes depend on what the slots were filled with.
TEST(templates, fill_replaces_slots) {
  const fill_case cases[] = {
      {"static $a: $b = $c;", {"X", "u8", "1"}, "static X: u8 = 1;"},
      {"f($a, [$b, {$a}])", {"a + b", "(c)"}, "f(a + b, [(c), {a + b}])"},
      {"$a $b x", {"", "#[a] #[b]"}, "#[a] #[b] x"},
      {"{ $a } ()", {"{ { } }"}, "{ { { } } } ()"},
      {"no slots", {}, "no slots"},
  };
  const char* names[] = {"a", "b", "c"};
  for (const fill_case& c : cases) {
    // Each piece is a run of input trees, as the expansions' pieces are.
    std::string input_text;
    // The parentheses turn each piece into one top-level group whatever it contains, so even an
    // empty piece has a place in the input and the pieces can be found by stepping from sibling to
    // sibling.
    for (const char* p : c.pieces) input_text += std::string("(") + p + ") ";
    lex_result input = testing::input_of(input_text);
    // The pieces sit inside parentheses: piece k is the contents of group k.
    std::vector<piece> pieces;
    // `at` is the index of the current piece's group. For `(a + b) ((c))` it is first 0 with size
    // 3, giving the range 1 to 4, then 4 with size 2, giving 5 to 7. An empty piece gives an empty
    // range.
    uint32_t at = 0;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      pieces.push_back(piece(names[k]).add_trees(range{at + 1, at + 1 + input.tokens[at].size}));
      at = next_sibling(input.tokens, at);
    }
    // Only as many names are declared as the case has pieces; a declared slot that the template
    // doesn't use would make `prepare` report a problem.
    template_text def = {"case", names, static_cast<unsigned>(c.pieces.size()), c.tmpl};
    prepared_template t = prepare(def);
    ASSERT_TRUE(t.problem.view().empty()) << c.tmpl << ": " << str(t.problem.view());
    writer w;
    text_buffer problem;
    ASSERT_TRUE(fill(w, t.view(), pieces.data(), static_cast<uint32_t>(pieces.size()), input.tokens,
                     problem))
        << c.tmpl;
    w.finish();
    // Records are compared, not printed text, so token kinds count as well. Spans are not part of
    // the records.
    EXPECT_EQ(records(testing::rebuilt(w, input.tokens)), records(lexed(c.expected))) << c.tmpl;
  }
}

// The first table is about preparing: the slots used and the slots declared must be the same set,
// and the source must lex. The second is about filling a template that prepared well.
TEST(templates, slots_are_checked) {
  const char* ab[] = {"a", "b"};
  struct {
    template_text def;
    const char* problem;
  } cases[] = {
      {slotted("t", ab, "$a $b $c"), "template `t`: undeclared slot `$c"},
      {slotted("t", ab, "$a"), "template `t`: unused slot `$b"},
      {slotted("t", ab, "$a ( $b"), "template `t`: does not lex: unclosed delimiter `(`"},
      {slotted("t", ab, "$a :: $b"), ""},
      {slotted("t", ab, "$a ::$b"), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(prepare(c.def).problem.view()), c.problem) << c.def.source;

  // Filling wants one piece for each declared slot, in the declared order.
  prepared_template t = prepare(slotted("t", ab, "$a $b"));
  // The pieces below are created text, so filling has no input trees to look up and an empty list
  // will do.
  token_list none;
  piece right[] = {piece("a").add_created("x"), piece("b").add_created("y")};
  piece swapped[] = {piece("b").add_created("y"), piece("a").add_created("x")};
  struct {
    const piece* pieces;
    uint32_t count;
    const char* problem;
  } fills[] = {
      {right, 2, ""},
      {right, 1, "template `t`: wrong number of pieces"},
      {swapped, 2, "template `t`: no piece for slot `$a"},
  };
  for (const auto& f : fills) {
    // Each run gets a fresh writer and message buffer, so output or a message from one case can't
    // reach the next.
    writer w;
    text_buffer problem;
    // `*f.problem == 0` is true when the expected message is empty, so the return value and the
    // message must agree. The swapped pieces fail although both names are present, because a piece
    // is matched to the slot at its own position.
    EXPECT_EQ(fill(w, t.view(), f.pieces, f.count, none, problem), *f.problem == 0) << f.problem;
    EXPECT_EQ(str(problem.view()), f.problem);
  }
}

// The expansions' templates are prepared ahead (the test templates_fresh
// checks that prepared.h is theirs); the small fixed texts are too.
TEST(templates, fixed_texts_are_prepared) {
  for (const template_text* def : {&texts::guard, &texts::compile_error}) {
    prepared_template t = prepare(*def);
    EXPECT_TRUE(t.problem.view().empty()) << def->name << ": " << str(t.problem.view());
  }
  // These are texts, not token lists. Lexing and printing them first makes the checks independent
  // of the blanks in the stored form.
  const prepared_outputs& fx = outputs();
  EXPECT_EQ(print(lexed(str(fx.used))), "# [used]");
  EXPECT_EQ(print(lexed(str(fx.used_linker))), "# [used (linker)]");
  EXPECT_EQ(print(lexed(str(fx.allow_deprecated))), "# [allow (deprecated)]");
}

// Created text between two input trees is one run, and groups that hold an
// input tree stay groups; a run of three identifiers or punctuation
// characters or fewer goes as tokens.
TEST(templates, created_runs_join_into_one_record) {
  // The input is the single tree `x` at index 0, so wherever slot `t` is filled the output must
  // hold a reference, shown as `R0`.
  lex_result input = testing::input_of("x");
  const char* slots[] = {"t", "n"};
  // In the first case the name for `$n` is created text too, so it merges with its neighbours into
  // one run of nine words, which ends at the brace group because that holds an input tree. In the
  // second, `i;` and `m+ =` have two and three tokens and go out one by one, while `a b c d n1`
  // has five and stays a run.
  const struct {
    const char* source;
    const char* records;
  } cases[] = {
      {"a b c d $n e f g h { i j k l $t } m n o p",
       "S(a b c d n1 e f g h) G S(i j k l) R0 C S(m n o p) "},
      {"a b c d $n { i; $t } m+ =", "S(a b c d n1) G I(i) P(;) R0 C I(m) P(+) P(=) "},
  };
  for (const auto& c : cases) {
    prepared_template t = prepare(slotted("t", slots, c.source));
    ASSERT_TRUE(t.problem.view().empty()) << str(t.problem.view());
    // The pieces stand in the order in which `slots` declares them, not the order of use in the
    // source, where `$n` comes first.
    piece pieces[] = {piece("t").add_tree(0), piece("n").add_created("n1")};
    writer w;
    text_buffer problem;
    ASSERT_TRUE(fill(w, t.view(), pieces, input.tokens, problem));
    w.finish();
    std::string kinds;
    // A node of a kind not listed here would add nothing to the string, so the expected text
    // covers just these six.
    for (const vorn_node& n : w.nodes()) {
      // Nodes hold no text themselves; each gives an offset and a length into the one text of the
      // writer.
      std::string text(w.all_text().data + n.text_off, n.text_len);
      if (n.kind == VORN_SOURCE) kinds += "S(" + text + ") ";
      if (n.kind == VORN_IDENT) kinds += "I(" + text + ") ";
      if (n.kind == VORN_PUNCT) kinds += "P(" + text + ") ";
      if (n.kind == VORN_GROUP) kinds += "G ";
      if (n.kind == VORN_CLOSE) kinds += "C ";
      if (n.kind == VORN_REF) kinds += "R" + std::to_string(n.source) + " ";
    }
    EXPECT_EQ(kinds, c.records) << c.source;
  }
}

// UTF-8 of one code point.
std::string utf8(uint32_t cp) {
  // The first byte carries the length and the top bits, each later byte six more bits. U+30FB
  // takes the three-byte branch: 0xE0 | 3, 0x80 | 3 and 0x80 | 0x3B give E3 83 BB. Surrogates and
  // values above U+10FFFF are not checked for, so callers must not pass them.
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// What rustc 1.95 (Unicode 17.0) makes of each code point, checked by
// compiling `<c>a` and `a<c>`: the lexer must accept exactly the same.
TEST(tokens, identifier_characters_follow_the_compiler) {
  // A code point that may start an identifier may also continue one, so no row has `starts`
  // without `continues`. Rows with only `continues` tell the two rules apart.
  struct {
    uint32_t cp;
    bool starts;
    bool continues;
  } cases[] = {
      {0xAA, true, true},       // ª, long-standing
      {0x300, false, true},     // combining grave accent
      {0xB7, false, true},      // middle dot
      {0x11F04, true, true},    // Kawi letter, Unicode 15.0
      {0x11F00, false, true},   // Kawi sign, 15.0
      {0x1E4D0, true, true},    // Nag Mundari, 15.0
      {0x31350, true, true},    // CJK extension H, 15.0
      {0x200C, false, true},    // zero width non-joiner, continuing since 15.1
      {0x200D, false, true},    // zero width joiner, continuing since 15.1
      {0x30FB, false, true},    // katakana middle dot, continuing since 15.1
      {0xFF65, false, true},    // halfwidth katakana middle dot, 15.1
      {0x2EBF0, true, true},    // CJK extension I, 15.1
      {0xA7CB, true, true},     // Latin capital ram's horn, 16.0
      {0xA7DC, true, true},     // 16.0
      {0x10D4A, true, true},    // Garay, 16.0
      {0x1E5D0, true, true},    // Ol Onal, 16.0
      {0xA7CE, true, true},     // 17.0
      {0x10940, true, true},    // Sidetic, 17.0
      {0x1E6C0, true, true},    // Tai Yo, 17.0
      {0x323B0, true, true},    // CJK extension J, 17.0
      {0x378, false, false},    // unassigned
      {0xA7DD, false, false},   // unassigned
      {0x33480, false, false},  // unassigned, past extension J
      {0xA9, false, false},     // ©
      {0x1F600, false, false},  // emoji
      {0xE000, false, false},   // private use
      {0x2E80, false, false},   // CJK radical, a symbol
  };
  for (const auto& c : cases) {
    std::string at_start = utf8(c.cp) + "a";
    std::string after = "a" + utf8(c.cp);
    lex_result first = lex(keep(at_start));
    lex_result second = lex(keep(after));
    // Accepted means one identifier and nothing else: a failed lex and a split into several tokens
    // both count as refusal. The size is tested before `tokens[0]` is read, so an empty list is
    // never indexed.
    bool one_start =
        first.ok && first.tokens.size() == 1 && first.tokens[0].kind == token_kind::ident;
    bool one_after =
        second.ok && second.tokens.size() == 1 && second.tokens[0].kind == token_kind::ident;
    // `std::hex` makes the failure message show the code point in the form used in the table.
    EXPECT_EQ(one_start, c.starts) << std::hex << "U+" << c.cp << " at the start";
    EXPECT_EQ(one_after, c.continues) << std::hex << "U+" << c.cp << " after a letter";
  }
}

TEST(tokens, keywords) {
  // Every strict and reserved keyword of the 2018+ editions, and `_`.
  const char* keywords[] = {
      "as",      "async",   "await",  "break", "const",    "continue", "crate",    "dyn",
      "else",    "enum",    "extern", "false", "fn",       "for",      "if",       "impl",
      "in",      "let",     "loop",   "match", "mod",      "move",     "mut",      "pub",
      "ref",     "return",  "self",   "Self",  "static",   "struct",   "super",    "trait",
      "true",    "type",    "unsafe", "use",   "where",    "while",    "abstract", "become",
      "box",     "do",      "final",  "macro", "override", "priv",     "try",      "typeof",
      "unsized", "virtual", "yield",  "_"};
  // Near misses, and pieces that straddle two keywords of one length
  // written one after the other (`as` `fn` holds `sf`).
  const char* names[] = {"gen", "union", "macro_rules", "raw",   "safe", "r#fn", "r#as",
                         "Fn",  "self_", "a",           "__",    "",     "sf",   "ni",
                         "ynf", "orl",   "eenu",        "ypriv", "asf",  "Async"};
  for (const char* k : keywords) EXPECT_TRUE(is_keyword(k)) << k;
  // A raw identifier such as `r#fn` is not a keyword, the comparison respects case, so `Fn` and
  // `Async` are names, and a keyword with something added, such as `self_`, is one too.
  for (const char* n : names) EXPECT_FALSE(is_keyword(n)) << n;
  // Keywords from 2018 on only; plain identifiers in 2015.
  for (const char* k : {"async", "await", "dyn", "try"}) {
    // The two predicates must differ on these four words. Code that has to work for any edition
    // needs the narrower one, which still lets them through as names.
    EXPECT_TRUE(is_keyword(k)) << k;
    EXPECT_FALSE(is_keyword_in_every_edition(k)) << k;
  }
  for (const char* k : {"fn", "self", "crate", "abstract", "yield", "_"})
    EXPECT_TRUE(is_keyword_in_every_edition(k)) << k;
  // The narrower predicate must refuse the near misses as well, since a word that is no keyword
  // from 2018 on is not expected to be one in every edition.
  for (const char* n : names) EXPECT_FALSE(is_keyword_in_every_edition(n)) << n;
}

}  // namespace
}  // namespace vorn
