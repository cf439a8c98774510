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
  bool opener = false;  // an opening delimiter
  bool created = false;
  bool path_colons = false;  // the second `:` of `::`
  bool bang_of_macro = false;
  text_traits traits;

  seen() = default;
  seen(bool a, token_kind k, std::string_view t, bool j, bool o, bool c)
      : any(a), tk(k), text(t), joint(j), opener(o), created(c), traits(traits_of(k, t)) {}
  seen(const element& e, bool o)
      : any(true),
        tk(e.tk),
        text(e.text),
        joint(e.joint),
        opener(o),
        created(e.created),
        traits(e.traits) {}
};

// Whether a blank goes between `p` and a token `text` of kind `tk` (whose
// traits are `t`); `opens` when a group follows it, `next_is_colon` when
// it is the first `:` of `::`. Inline: it runs for every token printed.
inline bool blank_between(const seen& p, token_kind tk, std::string_view text, const text_traits& t,
                          bool created, bool opens, bool next_is_colon) {
  if (!p.any || p.opener) return false;
  if (p.tk == token_kind::punct && p.joint) return false;
  // The characters of one-character punctuation, 0 for everything else.
  char c = tk == token_kind::punct ? t.punct : 0;
  char pc = p.traits.punct;
  if (c == ',' || c == ';') return false;
  if (p.path_colons || pc == '#' || pc == '.') return false;
  if (c == '.' && p.tk != token_kind::literal) return false;
  if (c == ':') {
    if (!next_is_colon) return p.tk == token_kind::punct;
    bool path_word = p.tk == token_kind::ident &&
                     (!p.traits.keyword || same(p.text, "self") || same(p.text, "super") ||
                      same(p.text, "crate") || same(p.text, "Self"));
    return !(path_word || pc == '>');
  }
  if (p.created && pc == '*' && (same(text, "const") || same(text, "mut"))) return false;
  if (p.bang_of_macro) return false;
  if (c == '!' && p.tk == token_kind::ident && opens) return false;
  if (opens && (c == '(' || c == '[')) {
    if (p.tk == token_kind::ident && !p.traits.paren_keyword) return false;
    if (pc == '!' && c == '[') return false;
  }
  if (pc == '&' && p.created) return false;
  if (created && c == '<' && p.tk == token_kind::ident) return false;
  if (p.created && pc == '<') return false;
  if (created && c == '>' && (p.tk != token_kind::punct || pc == '>')) return false;
  return true;
}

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
