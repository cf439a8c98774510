// Token model shared by the whole core: a token stream is a flat array of
// records in depth-first order, a group record followed by all of its
// descendants. Walking siblings never needs recursion, so nesting depth
// costs nothing but memory. A record refers to its text, it owns none.
#pragma once

#include "../base.h"

namespace vorn {

enum class token_kind : uint8_t {
  ident,    // keyword or identifier, raw ones keep their `r#` prefix
  punct,    // one punctuation character
  literal,  // text as written: "a", b'x', 1u8, r#"..."#, c"..."
  group,    // delimited group, followed by `size` descendant records
  slot,     // template only: `$name`, filled while writing the output
};

enum class spacing : uint8_t { alone, joint };
enum class delimiter : uint8_t { parenthesis, brace, bracket, none };

// Span handle: index of an input record whose span a token bears, or the
// span of the macro invocation.
constexpr uint32_t call_site = u32_max;

struct token {
  token_kind kind = token_kind::ident;
  spacing space = spacing::alone;            // punct only
  delimiter delim = delimiter::parenthesis;  // group only
  uint32_t size = 0;                         // group: number of descendant records
  uint32_t span = call_site;
  text spelling;  // ident, punct (one char), literal; a slot's name

  bool is_ident(text s) const { return kind == token_kind::ident && spelling == s; }
  bool is_punct(char c) const {
    return kind == token_kind::punct && spelling.size == 1 && spelling[0] == c;
  }
  bool is_group(delimiter d) const { return kind == token_kind::group && delim == d; }
};

using token_list = vec<token>;

// Index of the next sibling of the record at `i`.
inline uint32_t next_sibling(const token_list& ts, uint32_t i) {
  return i + 1 + (ts[i].kind == token_kind::group ? ts[i].size : 0);
}

// A run of sibling records [begin, end) of one stream.
struct range {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin == end; }
};

struct lex_error {
  text_buffer message;
  uint32_t line = 0;    // 1-based
  uint32_t column = 0;  // 1-based, in bytes
  uint32_t offset = 0;  // byte offset into the text
};

// Tokens refer to the lexed text, or to `owned` for the texts the lexer
// made itself (doc comments as attributes, literals with CRLF line ends).
struct lex_result {
  token_list tokens;
  text_buffer owned;
  bool ok = true;
  lex_error error;
};

// Where a record's text lies in the lexed source, in bytes [begin, end):
// a group's covers both delimiters, and the records that one piece of
// source became (a doc comment's attribute, a lifetime's `'` and name)
// share that piece's.
struct extent {
  uint32_t begin = 0;
  uint32_t end = 0;
};

enum class lex_mode : uint8_t {
  source,     // Rust source text
  template_,  // also accepts `$name` slots
  file,       // a whole source file: `$` is punctuation, as in macro definitions
};

// Lexes Rust source text into tokens bearing the call-site span, as the
// compiler would: comments dropped, doc comments turned into `doc`
// attributes, punctuation joint when an operator character follows
// directly. The text must outlive the tokens. With `extents`, the extent of
// each record is stored at the record's index there (for tools that show
// or copy the source; the expansions never need them).
lex_result lex(text source, lex_mode mode = lex_mode::source, vec<extent>* extents = nullptr);

enum class print_mode : uint8_t {
  readable,  // a blank between tokens
  compact,   // a blank only where the tokens would lex otherwise without it
};

// Writes the records [begin, end) as text: a blank between tokens (in
// compact mode only where one is needed), none after a joint punctuation
// character, after an opening or before a closing delimiter. Groups
// without delimiters print their contents only, slots as `$name`.
void print(const token_list& ts, uint32_t begin, uint32_t end, text_buffer& out,
           print_mode mode = print_mode::readable);

// Appends a plain string literal whose value is `value`.
void add_string_literal(text_buffer& out, text value);

// Keyword test for identifiers that may not be used as plain names
// (strict and reserved keywords of the 2018+ editions, and `_`). `gen`,
// reserved only from 2024 on, is not one; raw identifiers never are.
bool is_keyword(text ident);

// Whether `t` is the identifier `name`: the compiler compares names without
// the raw prefix, so `r#no_mangle` is `no_mangle`.
inline bool names(const token& t, text name) {
  if (t.kind != token_kind::ident) return false;
  text s = t.spelling;
  if (s.starts_with("r#")) s = s.sub(2, s.size);
  return s == name;
}

// Whether `ident` is a keyword in every edition: `is_keyword` less
// `async`, `await`, `dyn` and `try`, which are plain identifiers in 2015.
bool is_keyword_in_every_edition(text ident);

}  // namespace vorn
