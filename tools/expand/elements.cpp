// Turning the core's output records into elements: runs of created
// source text are lexed, and input trees that follow one another in the
// file become one blob of the user's text, comments and all.
#include "elements.h"

#include <utility>

#include "vorn_abi.h"

namespace expand_tool {

namespace {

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
      e.text = str(t.spelling);
      e.tk = t.kind;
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

}  // namespace

std::vector<element> elements(const source_file& f, const found_item& it, bool& internal) {
  std::vector<element> es;
  const vorn::token_list& ts = f.ts();
  for (size_t k = 0; k < it.nodes.size();) {
    const vorn_node& n = it.nodes[k];
    std::string t = it.text.substr(n.text_off, n.text_len);
    element e;
    e.created = true;
    switch (n.kind) {
      case VORN_SOURCE: {
        vorn::lex_result r = vorn::lex(vorn::text(t.data(), uint32_t(t.size())));
        if (!r.ok) internal = true;
        // The run's text goes away with `t`: the elements copy it.
        add_tokens(r.tokens, 0, r.tokens.size(), true, es);
        ++k;
        continue;
      }
      case VORN_IDENT:
      case VORN_PUNCT:
        e.text = t;
        e.tk = n.kind == VORN_IDENT ? token_kind::ident : token_kind::punct;
        e.joint = n.spacing == VORN_JOINT;
        break;
      case VORN_STRING: {
        vorn::text_buffer b;
        vorn::add_string_literal(b, vorn::text(t.data(), uint32_t(t.size())));
        e.text = str(b.view());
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
          if (it.nodes[k].source >= it.map.size()) {
            internal = true;
            ++k;
            continue;
          }
          while (run_end < j && it.nodes[run_end].source < it.map.size() &&
                 tree_at(run_end) == next_sibling(ts, tree_at(run_end - 1)))
            ++run_end;
          uint32_t first = tree_at(k), last = tree_at(run_end - 1);
          if (copyable(f, first, last)) {
            element b;
            b.k = element::kind::blob;
            b.first = first;
            b.last = last;
            es.push_back(b);
          } else {
            add_tokens(ts, first, next_sibling(ts, last), false, es);
          }
          k = run_end;
        }
        continue;
      }
      default: internal = true; break;
    }
    es.push_back(e);
    ++k;
  }
  // Groups know their close, and colons their spacing within `::`.
  std::vector<size_t> open;
  for (size_t k = 0; k < es.size(); ++k) {
    if (es[k].k == element::kind::open) open.push_back(k);
    if (es[k].k == element::kind::close && !open.empty()) {
      es[open.back()].partner = uint32_t(k);
      es[k].delim = es[open.back()].delim;
      open.pop_back();
    }
  }
  return es;
}

}  // namespace expand_tool
