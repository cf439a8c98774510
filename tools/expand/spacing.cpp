// Spacing of created tokens, decided from the token before and the one
// after: paths, calls, macro invocations and punctuation are written
// together, everything else apart; and the spellings of 2021 code that
// read differently in the user's edition.
#include "spacing.h"

#include "tokens/tokens.h"

namespace expand_tool {

// The compiler reads what the macro creates as code of the macro's own
// edition (2021), whatever the user's crate is written in; printed into
// the user's file, a few of its spellings must change to mean the same:
// a rooted `::core` does not name the crate in 2015, and 2024 wants
// foreign blocks and `link_section` marked unsafe.
bool respelled(const std::vector<element>& es, size_t k, const seen& prev, int edition,
               respelling& r) {
  auto text_at = [&](size_t at) {
    return at < es.size() && es[at].k == element::kind::token ? es[at].text : std::string_view();
  };
  const element& e = es[k];
  if (edition == 2015 && same(e.text, ":") && e.joint && same(text_at(k + 1), ":") &&
      same(text_at(k + 2), "core") &&
      !(prev.any && prev.tk == token_kind::ident && !prev.traits.keyword)) {
    r = respelling{};  // `core` alone names the crate from anywhere in 2015
    r.taken = 1;
    r.after = prev;
    return true;
  }
  if (edition < 2024) return false;
  if (same(e.text, "extern") && k + 2 < es.size() && es[k + 1].tk == token_kind::literal &&
      es[k + 2].k == element::kind::open && es[k + 2].delim == '{' && !same(prev.text, "unsafe")) {
    r = respelling{true, blank_between(prev, e.tk, e.text, e.traits, true, false, false),
                   "unsafe extern", 0, seen{true, token_kind::ident, "extern", false, false, true}};
    return true;
  }
  if (same(e.text, "link_section") && same(text_at(k + 1), "=") && k + 2 < es.size() &&
      es[k + 2].tk == token_kind::literal) {
    r = respelling{true, blank_between(prev, e.tk, e.text, e.traits, true, false, false),
                   "unsafe(link_section = " + std::string(es[k + 2].text) + ")", 2,
                   seen{true, token_kind::punct, ")", false, false, true}};
    return true;
  }
  return false;
}

}  // namespace expand_tool
