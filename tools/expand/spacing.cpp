// Spacing of created tokens, decided from the token before and the one
// after: paths, calls, macro invocations, prefix operators and generic
// arguments are written together, binary operators and everything else
// apart; what each operator is, from the tokens around it; and the
// spellings of 2021 code that read differently in the user's edition.
#include "spacing.h"

#include "tokens/tokens.h"

namespace expand_tool {

namespace {

// The operators of more than one character, the longer first.
constexpr std::string_view long_operators[] = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};

bool is_punct(const element& e) {
  return e.k == element::kind::token && e.tk == token_kind::punct && e.text.size() == 1;
}

// Binary operators after which the `<` of generic arguments cannot still
// be open: `a < b && c > d` compares twice.
bool ends_comparison(std::string_view op) {
  return op == "=>" || op == "==" || op == "!=" || op == "<=" || op == ">=" || op == "&&" ||
         op == "||";
}

}  // namespace

bool ends_operand(token_kind tk, std::string_view text, const text_traits& t) {
  if (tk == token_kind::literal) return true;
  if (tk == token_kind::ident)
    return !t.keyword || same(text, "self") || same(text, "Self") || same(text, "true") ||
           same(text, "false");
  return same(text, "?");
}

// One walk, which keeps for each open group the `<`s that may open generic
// arguments there. A `<` does after `::`, after a keyword (`impl<`) and
// where no operand stands before it (`<T as Trait>::f`); after a name it
// does when a `>` closes it before anything that generic arguments cannot
// hold (`;`, a brace, a comparison) and is not followed by a value, as in
// `a < b, c > d`; otherwise it compares. The others follow from the token
// before: `-`, `*`, `&`, `!` and `|` are prefix operators or a closure's
// bars where no operand stands before them; a `}` ends none, since a
// statement may start after it, but for `|`, `||` and `&&`, which rather
// go on (`S { .. } | T` in a match arm).
void assign_roles(std::vector<element>& es) {
  constexpr size_t none = size_t(-1);
  struct angle {
    size_t at;
    bool sure;  // no comparison can stand there
  };
  struct level {
    size_t angles;   // where its `<`s start in `angles`
    size_t closure;  // an open closure's first bar, or `none`
  };
  std::vector<angle> angles;
  std::vector<level> levels(1, level{0, none});
  // What the token before is.
  bool operand = false;  // it ends an operand
  bool name = false;     // ... and is a name
  bool keyword = false;  // a keyword that ends no operand (`impl`, `as`)
  bool colons = false;   // `::`
  bool hash = false;     // `#`
  bool brace = false;    // `}`
  auto compare = [&]() { angles.resize(levels.back().angles); };
  for (size_t k = 0; k < es.size();) {
    element& e = es[k];
    if (e.k != element::kind::token || e.tk != token_kind::punct || e.text.size() != 1) {
      if (e.k == element::kind::open) {
        if (e.delim == '{') compare();
        levels.push_back(level{angles.size(), none});
        operand = false;
      } else if (e.k == element::kind::close) {
        compare();
        if (levels.size() > 1) levels.pop_back();
        operand = e.delim != '{';
      } else if (e.k == element::kind::blob) {
        operand = e.ends_operand;
      } else {
        e.r = role::plain;
        operand = ends_operand(e.tk, e.text, e.traits);
      }
      bool word = e.k == element::kind::token && e.tk == token_kind::ident;
      name = operand && (word || e.k == element::kind::blob);
      keyword = word && !operand;
      brace = e.k == element::kind::close && e.delim == '{';
      colons = hash = false;
      ++k;
      continue;
    }
    // The longest operator that the joint characters from here spell.
    char chars[3];
    size_t count = 0;
    for (size_t j = k; j < es.size() && count < 3 && is_punct(es[j]); ++j) {
      chars[count++] = es[j].text[0];
      if (!es[j].joint) break;
    }
    size_t n = 1;
    for (std::string_view op : long_operators) {
      if (op.size() <= count && std::string_view(chars, op.size()) == op) {
        n = op.size();
        break;
      }
    }
    // Where generic arguments are open, a `>` closes them without the `=`
    // joined to it (`Vec<u8>=`), and a `>>` closes two.
    size_t open_angles = angles.size() - levels.back().angles;
    if (chars[0] == '>' && open_angles > 0) n = n > 1 && chars[1] == '>' && open_angles > 1 ? 2 : 1;
    std::string_view op(chars, n);
    const element* after = k + n < es.size() ? &es[k + n] : nullptr;
    role r = role::plain;
    bool ends = false;  // the operator ends an operand
    if (op[0] == '>' && open_angles > 0) {
      bool value_after = after && after->k == element::kind::token &&
                         after->tk != token_kind::punct &&
                         ends_operand(after->tk, after->text, after->traits);
      if (angles.back().sure || !value_after) {
        for (size_t i = 0; i < n; ++i) {
          es[angles.back().at].r = role::angle_open;
          angles.pop_back();
        }
        r = role::angle_close;
        ends = true;
      } else {
        r = role::binary;
      }
    } else if (op == "<" || op == "<<") {
      r = role::binary;
      bool sure = !operand || colons || keyword;
      if (sure || (n == 1 && name)) {
        for (size_t i = 0; i < n; ++i) angles.push_back(angle{k + i, sure});
      }
    } else if (op == "-" || op == "*" || op == "&" || op == "&&") {
      r = operand || (brace && op == "&&") ? role::binary : role::prefix;
    } else if (op == "!") {
      // A macro's `!`, an inner attribute's, or the never type (`-> !`).
      bool never = !after || after->k == element::kind::close ||
                   (after->k == element::kind::open && after->delim == '{') ||
                   (is_punct(*after) &&
                    (after->text[0] == ';' || after->text[0] == ',' || after->text[0] == '='));
      r = name || hash || never ? role::plain : role::prefix;
    } else if (op == "|") {
      if (levels.back().closure != none) {
        r = role::closure_close;
        levels.back().closure = none;
      } else if (operand || brace) {
        r = role::binary;
      } else {
        r = role::closure_open;
        levels.back().closure = k;
      }
    } else if (op == "||" && !operand && !brace) {
      r = role::closure_open;  // and its second bar closes
    } else if (op[0] == '.' && op.size() > 1) {
      r = role::range;
    } else if (op == "?") {
      ends = true;
    } else if (op == ";") {
      levels.back().closure = none;
    } else if (op.size() > 1 ? op != "::" && op[0] != '.'
                             : std::string_view("=+/%^>").find(op[0]) != std::string_view::npos) {
      r = role::binary;  // and compound assignments, `->`, `=>`, comparisons
    }
    if ((r == role::binary && ends_comparison(op)) || op == ";") compare();
    for (size_t i = 0; i < n; ++i) es[k + i].r = r;
    if (op == "||" && r == role::closure_open) es[k + 1].r = role::closure_close;
    operand = ends;
    name = keyword = brace = false;
    colons = op == "::";
    hash = op == "#";
    k += n;
  }
}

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
    r = respelling{true, blank_between(prev, e.tk, e.traits, false, false), "unsafe extern", 0,
                   seen{true, token_kind::ident, "extern", false, false}};
    return true;
  }
  if (same(e.text, "link_section") && same(text_at(k + 1), "=") && k + 2 < es.size() &&
      es[k + 2].tk == token_kind::literal) {
    r = respelling{true, blank_between(prev, e.tk, e.traits, false, false),
                   "unsafe(link_section = " + std::string(es[k + 2].text) + ")", 2,
                   seen{true, token_kind::punct, ")", false, false}};
    return true;
  }
  return false;
}

}  // namespace expand_tool
