// The input file of vorn-expand: its text as read and as lexed by the
// core's lexer, with where each record's text lies, and the positions,
// indentation and literals that printing and messages need.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "tokens/tokens.h"

namespace expand_tool {

using vorn::extent;
using vorn::next_sibling;
using vorn::token;
using vorn::token_kind;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline std::string str(vorn::text t) { return std::string(t.data, t.size); }

// The input as read, and as lexed: a byte-order mark and a `#!` line that
// the compiler skips are blanked for the lexer, so offsets stay the same.
struct source_file {
  std::string name;
  std::string text;
  std::string lexed_text;
  vorn::lex_result lexed;
  vorn::vec<extent> extents;
  std::vector<uint32_t> line_starts;
  std::vector<bool> in_literal;  // bytes inside literal tokens

  const vorn::token_list& ts() const { return lexed.tokens; }

  // Lexes `text`; false, with `lexed.error` set, when it does not lex.
  bool lex();

  // 1-based line and column, the column in characters as the compiler
  // counts them.
  std::string position(uint32_t offset) const;

  // The blanks that start the line holding `offset`.
  std::string line_indent(uint32_t offset) const;

  // A record of the attribute that a doc comment became.
  bool is_doc_comment(uint32_t i) const;

  // Whether the record's text is the source at its extent, as opposed to
  // text the lexer made (a doc comment's attribute).
  bool source_backed(uint32_t i) const;

 private:
  void prepare_lexing();
  void join_dollar_crate();
};

// Reads all of `in` into `out`; false on a read error.
bool read_all(FILE* in, std::string& out);

}  // namespace expand_tool
