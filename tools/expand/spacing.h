// How the created tokens of an expansion are spaced: whether a blank goes
// between two tokens, and the few created spellings that change with the
// edition of the user's file.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "elements.h"

namespace expand_tool {

// Whether `s` is the fixed text `fixed`, without the walk for its length
// that comparing with a C string takes.
template <size_t N>
bool same(std::string_view s, const char (&fixed)[N]) {
  return s.size() == N - 1 && std::memcmp(s.data(), fixed, N - 1) == 0;
}

// What a token is, for deciding the blank in front of the next one.
struct seen {
  bool any = false;
  token_kind tk = token_kind::ident;
  std::string_view text;  // lies where the element's text does
  bool joint = false;
  bool opener = false;       // an opening delimiter
  bool path_colons = false;  // the second `:` of `::`
  bool bang_of_macro = false;
  role r = role::plain;
  text_traits traits;

  seen() = default;
  seen(bool a, token_kind k, std::string_view t, bool j, bool o)
      : any(a), tk(k), text(t), joint(j), opener(o), traits(traits_of(k, t)) {}
  seen(const element& e, bool o)
      : any(true), tk(e.tk), text(e.text), joint(e.joint), opener(o), r(e.r), traits(e.traits) {}
};

// Whether a blank goes between `p` and a token of kind `tk` (whose traits
// are `t`, and role `r` where it is punctuation); `opens` when a group
// follows it, `next_is_colon` when it is the first `:` of `::`. Inline: it
// runs for every token printed.
inline bool blank_between(const seen& p, token_kind tk, const text_traits& t, bool opens,
                          bool next_is_colon, role r = role::plain) {
  if (!p.any || p.opener) return false;
  // A binary operator stands apart, its own characters together.
  if (r == role::binary) return !(p.r == role::binary && p.joint);
  if (p.r == role::binary) return true;
  if (p.r == role::prefix || p.r == role::angle_open || p.r == role::closure_open ||
      p.r == role::range)
    return false;
  if (r == role::angle_close || r == role::closure_close) return false;
  if (p.tk == token_kind::punct && p.joint) return false;
  // The characters of one-character punctuation, 0 for everything else.
  char c = tk == token_kind::punct ? t.punct : 0;
  char pc = p.traits.punct;
  if (c == ',' || c == ';') return false;
  if (p.path_colons || pc == '#' || pc == '.') return false;
  // A literal that ends in `.` (`1.`) would read as a range before `.`.
  if (c == '.') return p.tk == token_kind::literal && !p.text.empty() && p.text.back() == '.';
  if (c == '?' && (p.tk != token_kind::punct || pc == ')' || pc == ']' || pc == '}')) return false;
  if (c == ':') {
    if (!next_is_colon) return p.tk == token_kind::punct;
    bool path_word = p.tk == token_kind::ident &&
                     (!p.traits.keyword || same(p.text, "self") || same(p.text, "super") ||
                      same(p.text, "crate") || same(p.text, "Self"));
    return !(path_word || p.r == role::angle_close);
  }
  if (r == role::angle_open && p.tk == token_kind::ident) return false;
  if (p.bang_of_macro) return false;
  if (c == '!' && r == role::plain && p.tk == token_kind::ident && opens) return false;
  if (opens && (c == '(' || c == '[')) {
    if (p.tk == token_kind::ident && !p.traits.paren_keyword) return false;
    if (pc == '!' && c == '[') return false;
    if (c == '(' && p.r == role::angle_close) return false;  // `f::<T>(x)`, `S<T>(T)`
    if (pc == ')' || pc == ']') return false;                // a call or an index
  }
  return true;
}

// Whether a token ends an operand, so that an operator after it is binary:
// a name, a literal, `self`, `true`, `?`.
bool ends_operand(token_kind tk, std::string_view text, const text_traits& t);

// Sets the role of every punctuation token of `es` (whose groups open and
// close in it) from the tokens around it.
void assign_roles(std::vector<element>& es);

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
