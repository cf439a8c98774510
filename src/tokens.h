// Token model shared by the whole core: a token stream is a flat vector of
// records in depth-first order, a group record followed by all of its
// descendants. Walking siblings never needs recursion, so nesting depth costs
// nothing but memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

enum class token_kind : std::uint8_t {
  ident,        // keyword or identifier, raw ones keep their `r#` prefix
  punct,        // one punctuation character
  literal,      // text as written: "a", b'x', 1u8, r#"..."#, c"..."
  group,        // delimited group, followed by `size` descendant records
  ref,          // output only: re-emit the input tree at `span` unchanged
  placeholder,  // template only: `$N`, substituted while building
};

enum class spacing : std::uint8_t { alone, joint };
enum class delimiter : std::uint8_t { parenthesis, brace, bracket, none };

// Span handle: index of an input record whose span a token bears, or the
// span of the macro invocation.
constexpr std::uint32_t call_site = UINT32_MAX;

struct token {
  token_kind kind = token_kind::ident;
  spacing space = spacing::alone;            // punct only
  delimiter delim = delimiter::parenthesis;  // group only
  std::uint32_t size = 0;                    // group: number of descendant records
  std::uint32_t span = call_site;            // ref: index of the re-emitted input tree
  std::string text;                          // ident, punct (one char), literal; placeholder digit

  bool is_ident(std::string_view s) const { return kind == token_kind::ident && text == s; }
  bool is_punct(char c) const {
    return kind == token_kind::punct && text.size() == 1 && text[0] == c;
  }
  bool is_group(delimiter d) const { return kind == token_kind::group && delim == d; }
};

using token_list = std::vector<token>;

// Index of the next sibling of the record at `i`.
inline std::uint32_t next_sibling(const token_list& ts, std::uint32_t i) {
  return i + 1 + (ts[i].kind == token_kind::group ? ts[i].size : 0);
}

// A run of sibling records [begin, end) of one stream.
struct range {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool empty() const { return begin == end; }
};

struct lex_error {
  std::string message;
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in bytes
  std::uint32_t offset = 0;  // byte offset into the text
};

struct lex_result {
  token_list tokens;
  bool ok = true;
  lex_error error;
};

enum class lex_mode : std::uint8_t {
  source,     // Rust source text
  template_,  // also accepts `$0` .. `$9` as placeholders
};

// Lexes Rust source text into tokens bearing the call-site span, as the
// compiler would: comments dropped, doc comments turned into `doc`
// attributes, punctuation joint when an operator character follows directly.
lex_result lex(std::string_view text, lex_mode mode = lex_mode::source);

// Gives every record its own index as span, as if the host had sent it.
void mark_as_input(token_list& ts);

// Writes tokens as text: one blank between tokens, none after a joint
// punctuation character, after an opening or before a closing delimiter.
// `input` resolves `ref` records of an output stream; a ref it cannot
// resolve prints as `<ref N>`. Groups without delimiters print their
// contents only, placeholders as `$N`.
std::string print(const token_list& ts, const token_list* input = nullptr);

// Keyword test for identifiers that may not be used as plain names
// (strict and reserved keywords of the 2018+ editions, and `_`). `gen`,
// reserved only from 2024 on, is not one; raw identifiers never are.
bool is_keyword(std::string_view ident);

// Appends tokens to a stream; groups are opened and closed around their
// contents and get their sizes on close.
class builder {
 public:
  builder& ident(std::string_view text, std::uint32_t span = call_site);
  builder& punct(char c, spacing s = spacing::alone, std::uint32_t span = call_site);
  builder& literal(std::string_view text, std::uint32_t span = call_site);
  builder& open(delimiter d, std::uint32_t span = call_site);
  builder& close();
  // Re-emits the input tree at `index`, or every tree of `r`.
  builder& ref(std::uint32_t index);
  builder& refs(range r, const token_list& input);
  builder& append(const token_list& ts);
  // Appends a lexed template: its groups are re-opened and closed around
  // their contents, and each placeholder `$N` is replaced by the records of
  // pieces[N]. A placeholder without a piece is copied as it is.
  builder& fill(const token_list& tmpl, const std::vector<token_list>& pieces);

  std::size_t open_groups() const { return stack_.size(); }
  token_list finish() { return std::move(out_); }
  const token_list& tokens() const { return out_; }

 private:
  token_list out_;
  std::vector<std::uint32_t> stack_;
};

}  // namespace vorn
