// How the created tokens of an expansion are spaced: whether a blank goes
// between two tokens, and the few created spellings that change with the
// edition of the user's file.
#pragma once

#include <string>
#include <vector>

#include "elements.h"

namespace expand_tool {

// What a token is, for deciding the blank in front of the next one.
struct seen {
  bool any = false;
  token_kind tk = token_kind::ident;
  std::string text;
  bool joint = false;
  bool opener = false;  // an opening delimiter
  bool created = false;
  bool path_colons = false;  // the second `:` of `::`
  bool bang_of_macro = false;
};

// Whether a blank goes between `p` and a token `text` of kind `tk`;
// `opens` when a group follows it, `next_is_colon` when it is the first
// `:` of `::`.
bool blank_between(const seen& p, token_kind tk, const std::string& text, bool created, bool opens,
                   bool next_is_colon);

// The created element at `k` (with those after it that it takes along)
// spelled for `edition`, when that differs from its spelling as 2021
// code.
struct respelling {
  bool printed = false;  // `text` is printed; otherwise the elements vanish
  bool blank = false;    // a blank goes in front of `text`
  std::string text;
  size_t taken = 0;  // how many elements after `k` go with it
  seen after;        // what `text` leaves for the next token
};
bool respelled(const std::vector<element>& es, size_t k, const seen& prev, int edition,
               respelling& r);

}  // namespace expand_tool
