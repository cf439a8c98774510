// The keyword tests, which the macro needs without the lexer.
#include "tokens.h"

namespace vorn {

bool is_keyword(text ident) {
  // Strict keywords, then the reserved ones, and `_`, which cannot name
  // anything either; written one after another by length, so that a word
  // is compared with the few of its own length only.
  static const char* const by_length[] = {
      "",
      "_",
      "as"
      "fn"
      "if"
      "in"
      "do",
      "dyn"
      "for"
      "let"
      "mod"
      "mut"
      "pub"
      "ref"
      "use"
      "box"
      "try",
      "else"
      "enum"
      "impl"
      "loop"
      "move"
      "self"
      "Self"
      "true"
      "type"
      "priv",
      "async"
      "await"
      "break"
      "const"
      "crate"
      "false"
      "match"
      "super"
      "trait"
      "where"
      "while"
      "final"
      "macro"
      "yield",
      "extern"
      "return"
      "static"
      "struct"
      "unsafe"
      "become"
      "typeof",
      "unsized"
      "virtual",
      "continue"
      "abstract"
      "override",
  };
  if (ident.size == 0 || ident.size > 8) return false;
  const char* words = by_length[ident.size];
  for (; *words; words += ident.size)
    if (c::memcmp(words, ident.data, ident.size) == 0) return true;
  return false;
}

bool is_keyword_in_every_edition(text ident) {
  return is_keyword(ident) &&
         !(ident == "async" || ident == "await" || ident == "dyn" || ident == "try");
}

}  // namespace vorn
