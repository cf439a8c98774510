// Turning the core's output records into elements: runs of created
// source text are lexed, and input trees that follow one another in the
// file become one blob of the user's text, comments and all.
#include "elements.h"

#include <cstring>
#include <utility>

#include "abi/vorn_abi.h"
#include "spacing.h"

namespace expand_tool {

namespace {

bool is_keyword_before_paren(std::string_view s) {
  static const std::string_view words[] = {"if",  "while", "match", "for",  "in",    "return",
                                           "as",  "else",  "move",  "loop", "where", "impl",
                                           "dyn", "mut",   "ref",   "let",  "const", "static"};
  for (std::string_view w : words)
    if (s == w) return true;
  return false;
}

void add_tokens(const vorn::token_list& ts, uint32_t begin, uint32_t end, bool created,
                std::vector<element>& out) {
  std::vector<std::pair<uint32_t, char>> ends;
  for (uint32_t i = begin;; ++i) {
    while (!ends.empty() && ends.back().first <= i) {
      element e;
      e.k = element::kind::close;
      e.delim = ends.back().second;
      out.push_back(e);
      ends.pop_back();
    }
    if (i >= end) break;
    const token& t = ts[i];
    element e;
    e.created = created;
    if (t.kind == token_kind::group) {
      e.k = element::kind::open;
      e.delim = t.delim == vorn::delimiter::parenthesis ? '('
                : t.delim == vorn::delimiter::bracket   ? '['
                : t.delim == vorn::delimiter::brace     ? '{'
                                                        : 0;
      ends.emplace_back(i + 1 + t.size, e.delim);
    } else {
      e.text = std::string_view(t.spelling.data, t.spelling.size);
      e.tk = t.kind;
      e.traits = traits_of(e.tk, e.text);
      e.joint = t.space == vorn::spacing::joint;
    }
    out.push_back(e);
  }
}

// Sibling trees [first, last] whose text the file holds: none made by the
// lexer, and none split from a piece of source that became several
// records (`'` and `a`, a doc comment's `#` and brackets) without the
// rest of it.
bool copyable(const source_file& f, uint32_t first, uint32_t last) {
  const vorn::token_list& ts = f.ts();
  uint32_t after = next_sibling(ts, last);
  for (uint32_t i = first; i < after; ++i)
    if (!f.source_backed(i)) return false;
  if (first > 0 && ts[first - 1].kind != token_kind::group &&
      f.extents[first - 1].begin == f.extents[first].begin)
    return false;
  return !(after < ts.size() && f.extents[after].begin == f.extents[after - 1].begin);
}

// The sibling trees [first, last] of the file: one blob of its text when
// it holds them, tokens otherwise.
void add_trees(const source_file& f, uint32_t first, uint32_t last, std::vector<element>& es) {
  if (copyable(f, first, last)) {
    element b;
    b.k = element::kind::blob;
    b.first = first;
    b.last = last;
    const token& t = f.ts()[last];
    std::string_view text(t.spelling.data, t.spelling.size);
    b.ends_operand = t.kind == token_kind::group
                         ? t.delim != vorn::delimiter::brace
                         : ends_operand(t.kind, text, traits_of(t.kind, text));
    es.push_back(b);
  } else {
    add_tokens(f.ts(), first, next_sibling(f.ts(), last), false, es);
  }
}

// The `#` (or with `brackets`, the bracket group) of an attribute made of
// the `cfg_attr` entry `entry`.
void lifted(const source_file& f, vorn::range entry, bool brackets, std::vector<element>& es) {
  element e;
  if (!brackets) {
    e.text = "#";
    e.tk = token_kind::punct;
    e.traits = traits_of(e.tk, e.text);
    es.push_back(e);
    return;
  }
  e.k = element::kind::open;
  e.delim = '[';
  es.push_back(e);
  uint32_t last = entry.begin;
  for (uint32_t i = entry.begin; i < entry.end; i = next_sibling(f.ts(), i)) last = i;
  add_trees(f, entry.begin, last, es);
  e.k = element::kind::close;
  es.push_back(e);
}

}  // namespace

text_traits ident_traits(std::string_view text) {
  text_traits t;
  t.keyword = vorn::is_keyword(vorn::text(text.data(), uint32_t(text.size())));
  t.paren_keyword = t.keyword && is_keyword_before_paren(text);
  return t;
}

void elements(const source_file& f, const found_item& it, lexed_runs& runs,
              std::deque<std::string>& made, const std::function<void(lexed_run&)>& prepare,
              std::vector<element>& es, bool& internal) {
  es.clear();
  const vorn::token_list& ts = f.ts();
  for (size_t k = 0; k < it.nodes.size();) {
    const vorn_node& n = it.nodes[k];
    std::string_view t = n.text_off + n.text_len <= it.text.size()
                             ? std::string_view(it.text).substr(n.text_off, n.text_len)
                             : std::string_view();
    element e;
    e.created = true;
    switch (n.kind) {
      case VORN_SOURCE: {
        auto found = runs.find(t);
        if (found == runs.end()) {
          // The run keeps the text that its tokens refer to.
          auto run = std::make_unique<lexed_run>();
          run->source = std::string(t);
          run->lexed = vorn::lex(vorn::text(run->source.data(), uint32_t(run->source.size())));
          if (run->lexed.ok) {
            add_tokens(run->lexed.tokens, 0, run->lexed.tokens.size(), true, run->elements);
            assign_roles(run->elements);
            prepare(*run);
          }
          std::string_view key = run->source;
          found = runs.emplace(key, std::move(run)).first;
        }
        const lexed_run& run = *found->second;
        if (!run.lexed.ok) internal = true;
        es.insert(es.end(), run.used.begin(), run.used.end());
        ++k;
        continue;
      }
      case VORN_IDENT:
      case VORN_PUNCT:
        e.text = t;
        e.tk = n.kind == VORN_IDENT ? token_kind::ident : token_kind::punct;
        e.traits = traits_of(e.tk, e.text);
        e.joint = n.spacing == VORN_JOINT;
        break;
      case VORN_STRING: {
        vorn::text_buffer b;
        vorn::add_string_literal(b, vorn::text(t.data(), uint32_t(t.size())));
        made.push_back(str(b.view()));
        e.text = made.back();
        e.tk = token_kind::literal;
        break;
      }
      case VORN_GROUP:
        e.k = element::kind::open;
        e.delim = n.delimiter == VORN_PARENTHESIS ? '('
                  : n.delimiter == VORN_BRACKET   ? '['
                  : n.delimiter == VORN_BRACE     ? '{'
                                                  : 0;
        break;
      case VORN_CLOSE: e.k = element::kind::close; break;
      case VORN_REF: {
        // Trees that follow one another in the file become one blob of the
        // user's text, comments and all, when the file holds their text.
        size_t j = k;
        while (j < it.nodes.size() && it.nodes[j].kind == VORN_REF) ++j;
        while (k < j) {
          size_t run_end = k + 1;
          auto tree_at = [&](size_t at) { return it.map[it.nodes[at].source]; };
          auto made_at = [&](size_t at) { return it.made[it.nodes[at].source]; };
          if (it.nodes[k].source >= it.map.size()) {
            internal = true;
            ++k;
            continue;
          }
          if (made_at(k).entry >= 0) {
            lifted(f, it.lifted[size_t(made_at(k).entry)], made_at(k).brackets, es);
            ++k;
            continue;
          }
          while (run_end < j && it.nodes[run_end].source < it.map.size() &&
                 made_at(run_end).entry < 0 &&
                 tree_at(run_end) == next_sibling(ts, tree_at(run_end - 1)))
            ++run_end;
          add_trees(f, tree_at(k), tree_at(run_end - 1), es);
          k = run_end;
        }
        continue;
      }
      default: internal = true; break;
    }
    es.push_back(e);
    ++k;
  }
  // Groups know their close, and braces whether they go over lines: when
  // they hold statements, items or attributes, or a group that does, or
  // text of the user's that spans lines anywhere inside; and a brace that
  // holds match arms, or ends in a comma (an enum's variants, a struct's
  // fields), has a line for each of them. In a created attribute, a
  // parenthesis that holds a long list (a `cfg` of many targets) has a line
  // for each of its entries, as rustfmt lays it out.
  assign_roles(es);
  struct group {
    size_t at;
    bool breaks;
    bool lines;  // holds text of the user's that spans lines
    bool lists;
    bool in_attribute = false;  // inside the brackets of a created `#[...]`
    size_t width = 0;           // about what it prints on one line
    int commas = 0;             // at its own level
  };
  const size_t long_list = 70;
  std::vector<group> open;
  for (size_t k = 0; k < es.size(); ++k) {
    element& e = es[k];
    if (!open.empty() && es[open.back().at].delim == '{') {
      bool statement =
          e.k == element::kind::token && (e.traits.punct == ';' || e.traits.punct == '#');
      if (statement || (e.k == element::kind::open && e.delim == '{')) open.back().breaks = true;
      bool arm = e.k == element::kind::token && e.traits.punct == '>' && k > 0 &&
                 es[k - 1].k == element::kind::token && es[k - 1].traits.punct == '=' &&
                 es[k - 1].joint;
      bool last_comma = e.k == element::kind::close && k > 0 &&
                        es[k - 1].k == element::kind::token && es[k - 1].traits.punct == ',';
      if (arm || last_comma) open.back().breaks = open.back().lists = true;
    }
    if (e.k == element::kind::blob && !open.empty()) {
      const char* text = f.text.data();
      uint32_t b = f.extents[e.first].begin, end = f.extents[e.last].end;
      if (std::memchr(text + b, '\n', end - b)) open.back().lines = true;
      open.back().width += long_list;  // the user's text is never broken here
    }
    if (e.k == element::kind::token && !open.empty()) {
      open.back().width += e.text.size() + 1;
      if (e.traits.punct == ',') ++open.back().commas;
    }
    if (e.k == element::kind::open) {
      bool attribute = e.delim == '[' && e.created && k > 0 &&
                       es[k - 1].k == element::kind::token && es[k - 1].traits.punct == '#';
      group g{k, false, false, false};
      g.in_attribute = attribute || (!open.empty() && open.back().in_attribute);
      if (e.flat) g.width = e.flat->size();
      open.push_back(g);
    }
    if (e.k == element::kind::close && !open.empty()) {
      group g = open.back();
      open.pop_back();
      es[g.at].partner = uint32_t(k);
      bool list = es[g.at].delim == '(' && g.in_attribute && g.commas > 0 && g.width > long_list;
      es[g.at].breaks = (es[g.at].delim == '{' && (g.breaks || g.lines)) || list;
      es[g.at].lists = g.lists || list;
      e.delim = es[g.at].delim;
      if (!open.empty()) {
        open.back().lines = open.back().lines || g.lines;
        open.back().width += g.width + 2;
      }
    }
  }
  // The blocks of one `if … else` chain go over lines together.
  std::vector<std::pair<size_t, size_t>> chained;  // the braces before and after an `else`
  open.clear();
  for (size_t k = 0; k < es.size(); ++k) {
    if (es[k].k == element::kind::open) open.push_back(group{k, false, false, false});
    if (es[k].k == element::kind::close && !open.empty()) {
      size_t block = open.back().at;
      open.pop_back();
      if (es[block].delim != '{' || k + 1 >= es.size() || es[k + 1].k != element::kind::token ||
          es[k + 1].text != "else")
        continue;
      size_t j = k + 2;
      while (j < es.size() && es[j].k != element::kind::close &&
             !(es[j].k == element::kind::open && es[j].delim == '{'))
        j = es[j].k == element::kind::open ? es[j].partner + 1 : j + 1;
      if (j < es.size() && es[j].k == element::kind::open) chained.emplace_back(block, j);
    }
  }
  for (auto [before, after] : chained) es[after].breaks = es[after].breaks || es[before].breaks;
  for (auto c = chained.rbegin(); c != chained.rend(); ++c)
    es[c->first].breaks = es[c->first].breaks || es[c->second].breaks;
}

}  // namespace expand_tool
