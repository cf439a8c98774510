// Spacing of created tokens, decided from the token before and the one
// after: paths, calls, macro invocations and punctuation are written
// together, everything else apart; and the spellings of 2021 code that
// read differently in the user's edition.
#include "spacing.h"

#include "tokens.h"

namespace expand_tool {

namespace {

bool is_keyword_before_paren(const std::string& s) {
  static const char* const words[] = {"if",  "while", "match", "for",  "in",    "return",
                                      "as",  "else",  "move",  "loop", "where", "impl",
                                      "dyn", "mut",   "ref",   "let",  "const", "static"};
  for (const char* w : words)
    if (s == w) return true;
  return false;
}

}  // namespace

bool blank_between(const seen& p, token_kind tk, const std::string& text, bool created, bool opens,
                   bool next_is_colon) {
  if (!p.any || p.opener) return false;
  if (p.tk == token_kind::punct && p.joint) return false;
  bool punct = tk == token_kind::punct;
  auto is = [&](const char* s) { return text == s; };
  if (punct && (is(",") || is(";"))) return false;
  if (p.path_colons || (p.tk == token_kind::punct && p.text == "#")) return false;
  if (p.tk == token_kind::punct && p.text == ".") return false;
  if (punct && is(".") && p.tk != token_kind::literal) return false;
  bool path_word = p.tk == token_kind::ident &&
                   (!vorn::is_keyword(vorn::text(p.text.c_str())) || p.text == "self" ||
                    p.text == "super" || p.text == "crate" || p.text == "Self");
  if (punct && is(":")) {
    if (next_is_colon) return !(path_word || p.text == ">");
    return p.tk == token_kind::punct;
  }
  if (p.created && p.text == "*" && (is("const") || is("mut"))) return false;
  if (p.bang_of_macro) return false;
  if (punct && is("!") && p.tk == token_kind::ident && opens) return false;
  if (opens && (is("(") || is("["))) {
    if (p.tk == token_kind::ident && !is_keyword_before_paren(p.text)) return false;
    if (p.tk == token_kind::punct && p.text == "!" && is("[")) return false;
  }
  if (p.tk == token_kind::punct && p.text == "&" && p.created) return false;
  if (created && punct && is("<") && p.tk == token_kind::ident) return false;
  if (p.created && p.tk == token_kind::punct && p.text == "<") return false;
  if (created && punct && is(">") && (p.tk != token_kind::punct || p.text == ">")) return false;
  return true;
}

// The compiler reads what the macro creates as code of the macro's own
// edition (2021), whatever the user's crate is written in; printed into
// the user's file, a few of its spellings must change to mean the same:
// a rooted `::core` does not name the crate in 2015, and 2024 wants
// foreign blocks and `link_section` marked unsafe.
bool respelled(const std::vector<element>& es, size_t k, const seen& prev, int edition,
               respelling& r) {
  auto text_at = [&](size_t at) {
    return at < es.size() && es[at].k == element::kind::token ? es[at].text : std::string();
  };
  const element& e = es[k];
  if (edition == 2015 && e.text == ":" && e.joint && text_at(k + 1) == ":" &&
      text_at(k + 2) == "core" &&
      !(prev.any && prev.tk == token_kind::ident &&
        !vorn::is_keyword(vorn::text(prev.text.c_str())))) {
    r = respelling{};  // `core` alone names the crate from anywhere in 2015
    r.taken = 1;
    r.after = prev;
    return true;
  }
  if (edition < 2024) return false;
  if (e.text == "extern" && k + 2 < es.size() && es[k + 1].tk == token_kind::literal &&
      es[k + 2].k == element::kind::open && es[k + 2].delim == '{' && prev.text != "unsafe") {
    r = respelling{true, blank_between(prev, e.tk, e.text, true, false, false), "unsafe extern", 0,
                   seen{true, token_kind::ident, "extern", false, false, true}};
    return true;
  }
  if (e.text == "link_section" && text_at(k + 1) == "=" && k + 2 < es.size() &&
      es[k + 2].tk == token_kind::literal) {
    r = respelling{true, blank_between(prev, e.tk, e.text, true, false, false),
                   "unsafe(link_section = " + es[k + 2].text + ")", 2,
                   seen{true, token_kind::punct, ")", false, false, true}};
    return true;
  }
  return false;
}

}  // namespace expand_tool
