// Laying out the printed file: the source copied as it is, except where a
// found item stands, which becomes its expansion laid out over lines and
// indented as the item was, with the user's own trees copied from the file
// and moved with it.
#include "layout.h"

#include <algorithm>
#include <cstring>

#include "call.h"
#include "elements.h"
#include "spacing.h"

namespace expand_tool {

namespace {

// The printed text: a buffer whose appends are inline, since a file of
// many items makes millions of them.
class printed {
 public:
  static constexpr size_t npos = size_t(-1);

  void operator+=(char c) {
    if (size_ == chars_.size()) grow(1);
    chars_[size_++] = c;
  }
  void operator+=(std::string_view s) {
    if (s.size() > chars_.size() - size_) grow(s.size());
    std::memcpy(chars_.data() + size_, s.data(), s.size());
    size_ += s.size();
  }
  void append(size_t n, char c) {
    if (n > chars_.size() - size_) grow(n);
    std::memset(chars_.data() + size_, c, n);
    size_ += n;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return chars_[i]; }
  char back() const { return chars_[size_ - 1]; }
  void pop_back() { --size_; }
  void shrink(size_t n) { size_ = n; }
  const char* data() const { return chars_.data(); }
  std::string_view view() const { return std::string_view(chars_.data(), size_); }
  size_t rfind(char c) const {
    for (size_t i = size_; i > 0; --i)
      if (chars_[i - 1] == c) return i - 1;
    return npos;
  }
  void erase_front(size_t n) {
    std::memmove(chars_.data(), chars_.data() + n, size_ - n);
    size_ -= n;
  }

 private:
  void grow(size_t n) { chars_.resize(std::max(chars_.size() * 2, size_ + n + 4096)); }

  std::vector<char> chars_;
  size_t size_ = 0;
};

std::string_view delimiter_text(char delim) {
  return delim == '(' ? "(" : delim == '[' ? "[" : delim == '{' ? "{" : "";
}

std::string_view closer_text(char delim) {
  return delim == '(' ? ")" : delim == '[' ? "]" : delim == '{' ? "}" : "";
}

text_traits punct_traits(char c) {
  text_traits t;
  t.punct = c;
  return t;
}

// The compiler stops expanding at this depth of macro output (its default
// recursion limit); items nested deeper inside one another are refused.
constexpr int nesting_limit = 128;

class renderer {
 public:
  renderer(const source_file& f, std::vector<found_item>& items, const std::vector<text_cut>& cuts,
           uint32_t flags, FILE* to)
      : f_(f), items_(items), cuts_(cuts), flags_(flags), to_(to) {}

  std::vector<problem> problems;
  bool internal = false;
  int edition = 2021;

  // The source [begin, end) with the items in it replaced and the cuts
  // left out, every line after the first moved by `delta` columns;
  // newlines inside literals are left alone, since blanks there are part
  // of a value. Only items that start after the record `after` are
  // replaced: a blob of an item's own trees starts with the item.
  void source(uint32_t begin, uint32_t end, int delta, int depth, printed& out,
              int64_t after = -1) {
    auto item = std::lower_bound(
        items_.begin(), items_.end(), begin,
        [&](const found_item& it, uint32_t offset) { return f_.extents[it.begin].begin < offset; });
    auto cut =
        std::lower_bound(cuts_.begin(), cuts_.end(), begin,
                         [](const text_cut& c, uint32_t offset) { return c.begin < offset; });
    for (uint32_t i = begin; i < end;) {
      if (cut != cuts_.end() && cut->begin <= i) {
        if (cut->begin == i) i = std::min(cut->end, end);
        ++cut;
        continue;
      }
      if (item != items_.end() && f_.extents[item->begin].begin == i && item->begin > after) {
        found_item& it = *item;
        std::string indent = moved(f_.line_indent(i), delta);
        item_at(it, indent, delta, depth, out);
        i = it.text_end;
        if (it.import) drop_line(out, i, end);
        // Past an item of the file's own level, nothing prints it or the
        // items inside it again: their expansions go.
        for (; item != items_.end() && f_.extents[item->begin].begin < i; ++item)
          if (depth == 0) release(*item);
        if (depth == 0) flush(out);
        continue;
      }
      if (item != items_.end() && f_.extents[item->begin].begin < i) {
        ++item;
        continue;
      }
      char c = f_.text[i++];
      out += c;
      if (c != '\n' || f_.in_literal[i - 1] || delta == 0) continue;
      if (delta > 0) {
        if (i < end && f_.text[i] != '\n' && f_.text[i] != '\r') out.append(delta, ' ');
      } else {
        for (int k = 0; k < -delta && i < end && is_blank(f_.text[i]); ++k) ++i;
      }
    }
  }

 private:
  // Writes what is printed so far, but for its last line, which the next
  // item may look back at (for its indentation, or to drop it), when it
  // has grown large: a file of many items then need not be held whole.
  void flush(printed& out) {
    if (out.size() < (size_t(1) << 20)) return;
    size_t line = out.rfind('\n');
    if (line == printed::npos) return;
    fwrite(out.data(), 1, line, to_);
    out.erase_front(line);
  }

 public:
  void finish(printed& out) { fwrite(out.data(), 1, out.size(), to_); }

 private:
  // What was left of the line of an item that printed nothing goes too,
  // when the item stood alone on it.
  void drop_line(printed& out, uint32_t& i, uint32_t end) const {
    size_t kept = out.size();
    while (kept > 0 && is_blank(out[kept - 1])) --kept;
    if (kept > 0 && out[kept - 1] != '\n') return;
    uint32_t k = i;
    while (k < end && (is_blank(f_.text[k]) || f_.text[k] == '\r')) ++k;
    if (k < end && f_.text[k] != '\n') return;
    out.shrink(kept);
    i = k < end ? k + 1 : k;
  }

  static std::string moved(std::string indent, int delta) {
    if (delta > 0) return indent + std::string(delta, ' ');
    indent.resize(indent.size() > size_t(-delta) ? indent.size() + delta : 0);
    return indent;
  }

  void report(found_item& it) {
    if (it.reported) return;
    it.reported = true;
    problems.push_back(problem{it.error_at, it.message});
    if (it.status == VORN_INTERNAL) internal = true;
  }

  // A refused item: the error the compiler shows, where the item stood,
  // under the item's `cfg`s.
  void refusal(found_item& it, const std::string& cfgs, const std::string& indent, printed& out) {
    vorn::text_buffer b;
    vorn::add_string_literal(b, vorn::text(it.message.data(), uint32_t(it.message.size())));
    out += "// vorn-expand: " + f_.position(it.error_at) + ": error: " + it.message + "\n" + indent;
    if (!cfgs.empty()) out += cfgs + "\n" + indent;
    out += "::core::compile_error!(" + str(b.view()) + ");";
  }

  // The file's text of the sibling records [begin, end).
  std::string_view text_of(uint32_t begin, uint32_t end) const {
    uint32_t last = begin;
    for (uint32_t i = begin; i < end; i = next_sibling(f_.ts(), i)) last = i;
    return std::string_view(f_.text).substr(f_.extents[begin].begin,
                                            f_.extents[last].end - f_.extents[begin].begin);
  }

  // The `cfg`s that every item of the expansion of `it` goes under.
  std::string cfgs_of(const found_item& it) const {
    std::string cfgs;
    auto add = [&](std::string_view cfg) {
      if (!cfgs.empty()) cfgs += ' ';
      cfgs += cfg;
    };
    for (uint32_t c : it.cfgs) add(text_of(c, next_sibling(f_.ts(), next_sibling(f_.ts(), c))));
    if (it.in_cfg_attr) {
      add("#[cfg(" + std::string(text_of(it.predicate.begin, it.predicate.end)) + ")]");
      for (vorn::range e : it.lifted_cfgs) add("#[" + std::string(text_of(e.begin, e.end)) + "]");
    }
    return cfgs;
  }

  void item_at(found_item& it, const std::string& indent, int delta, int depth, printed& out) {
    if (it.import) return;
    if (!it.expanded) expand(f_, it, flags_);
    if (depth >= nesting_limit) {
      it.status = VORN_ABORT;
      it.message = "recursion limit reached while expanding `#[" +
                   std::string(attribute_name(it.attribute)) + "]`";
    }
    std::string cfgs = cfgs_of(it);
    if (it.status == VORN_ABORT || it.status == VORN_INTERNAL) {
      report(it);
      refusal(it, cfgs, indent, out);
    } else {
      if (it.status == VORN_COMPILE_ERRORS) {
        report(it);
        out += "// vorn-expand: " + f_.position(it.error_at) + ": error: " + it.message + "\n" +
               indent;
      }
      // Each depth of items inside items has buffers of its own.
      std::deque<std::string>& made = made_[size_t(depth)];
      made.clear();
      std::vector<element>& es = elements_[size_t(depth)];
      elements(
          f_, it, runs_, made, [&](lexed_run& run) { flatten(run); }, es, internal);
      layout(es, cfgs, indent, depth, out);
    }
    if (it.in_cfg_attr) unless(it, indent, delta, depth, out);
  }

  // The item of a `cfg_attr`'s attribute where the predicate does not
  // hold: as written, with the items inside it expanded, less the
  // `cfg_attr` (and its line, when it stood alone on one).
  void unless(found_item& it, const std::string& indent, int delta, int depth, printed& out) {
    const std::string& text = f_.text;
    uint32_t begin = f_.extents[it.begin].begin;
    uint32_t cut_begin = f_.extents[it.attribute_at].begin;
    uint32_t cut_end = f_.extents[next_sibling(f_.ts(), it.attribute_at)].end;
    while (cut_end < it.text_end && is_blank(text[cut_end])) ++cut_end;
    uint32_t eol = cut_end;
    if (eol < it.text_end && text[eol] == '\r') ++eol;
    bool line_ends = eol < it.text_end && text[eol] == '\n';
    if (cut_begin == begin && line_ends) {
      // The next line starts where the attribute did.
      cut_end = eol + 1;
      while (cut_end < it.text_end && is_blank(text[cut_end])) ++cut_end;
    } else if (cut_begin > begin && line_ends) {
      uint32_t line = cut_begin;
      while (line > begin && is_blank(text[line - 1])) --line;
      cut_begin = line;
      // Alone on its line: from the end of the line before, with a CR
      // there kept, to the end of its own, less its CR.
      if (line > begin && text[line - 1] == '\n') {
        cut_begin = line - 1;
        cut_end = eol;
      }
    }
    out += "\n" + indent + "#[cfg(not(" +
           std::string(text_of(it.predicate.begin, it.predicate.end)) + "))]\n" + indent;
    source(begin, cut_begin, delta, depth + 1, out, it.begin);
    source(cut_end, it.text_end, delta, depth + 1, out, it.begin);
  }

  // Lays out, once for every item that the run goes into, each group of
  // the run in parentheses or brackets that holds no braces: within such
  // a group nothing starts a line, and what it prints depends on its own
  // tokens alone (the guard's `cfg` and the section table are most of what
  // an expansion creates).
  static constexpr size_t long_flat = 70;
  void flatten(lexed_run& run) {
    std::vector<element>& es = run.elements;
    std::vector<size_t> partner(es.size(), 0), open;
    for (size_t k = 0; k < es.size(); ++k) {
      if (es[k].k == element::kind::open) open.push_back(k);
      if (es[k].k == element::kind::close && !open.empty()) {
        partner[open.back()] = k;
        open.pop_back();
      }
    }
    for (size_t k = 0; k < es.size(); ++k) {
      if (es[k].k != element::kind::open || (es[k].delim != '(' && es[k].delim != '[') ||
          partner[k] <= k + 1)
        continue;
      bool braces = false;
      for (size_t i = k + 1; i < partner[k]; ++i)
        braces =
            braces || (es[i].k == element::kind::open && es[i].delim != '(' && es[i].delim != '[');
      if (braces) continue;
      std::vector<element> group(es.begin() + long(k), es.begin() + long(partner[k]) + 1);
      for (element& e : group) {
        e.flat = nullptr;
        if (e.k == element::kind::open) e.partner = uint32_t(partner[&e - group.data() + k] - k);
      }
      printed text;
      layout(group, std::string(), std::string(), 0, text);
      // A long one is laid out where it goes, over lines.
      if (text.size() > long_flat) continue;
      run.flats.emplace_back(text.view());
      es[k].flat = &run.flats.back();
    }
    // What goes into the items: a flat group's open and close alone.
    for (size_t k = 0; k < es.size(); ++k) {
      run.used.push_back(es[k]);
      if (es[k].flat) k = partner[k] - 1;
    }
  }

  void layout(const std::vector<element>& es, const std::string& cfgs, const std::string& base,
              int depth, printed& out) {
    struct level {
      char delim;
      bool broken;
      bool attribute;
      bool lists;  // its commas end lines
      bool arm;    // a brace after `=>`
    };
    std::vector<level> levels;
    size_t broken = 0;       // of the levels
    bool line_start = true;  // the caller has indented the first line
    bool first_line = true;
    bool item_start = true;
    seen prev;
    auto push = [&](level l) {
      levels.push_back(l);
      broken += l.broken ? 1 : 0;
    };
    auto pop = [&]() {
      broken -= levels.back().broken ? 1 : 0;
      levels.pop_back();
    };
    auto indent = [&]() {
      out += base;
      out.append(4 * broken, ' ');
    };
    auto statement_level = [&]() {
      return levels.empty() || (levels.back().delim == '{' && levels.back().broken);
    };
    // Whether a bracket here holds an attribute of an item or statement.
    auto attribute_start = [&]() {
      return prev.any && (prev.traits.punct == '#' || prev.traits.punct == '!') &&
             statement_level();
    };
    auto newline = [&]() {
      if (line_start) return;
      out += '\n';
      line_start = true;
      first_line = false;
    };
    auto start = [&](bool blank) {
      if (line_start) {
        if (!first_line) indent();
        first_line = false;
        line_start = false;
        if (item_start && levels.empty() && !cfgs.empty()) {
          out += cfgs;
          out += '\n';
          indent();
        }
      } else if (blank) {
        out += ' ';
      }
      item_start = false;
    };
    // After an item or statement (not after one of its attributes), the
    // next line starts another item, which the `cfg`s in front apply to;
    // a block that what follows goes on with (`} else {`, `} as u32`,
    // `} == 0`) ends none.
    auto ends_statement = [&](size_t k, bool ends_item = true) {
      if (!statement_level()) return;
      size_t n = k + 1;
      if (n < es.size()) {
        const element& e = es[n];
        if (e.k == element::kind::close) return;
        if (e.k == element::kind::token) {
          char c = e.traits.punct;
          if (c == ';' || c == ',' || c == '.' || c == '?' || e.r == role::binary) return;
          if (same(e.text, "else") || same(e.text, "as")) return;
        }
      }
      newline();
      if (levels.empty() && ends_item) item_start = true;
    };
    // Among match arms, only an arm's block ends the arm: a brace of its
    // pattern (`S { .. } | T`, `S { a } if a > 0`) does not.
    auto after_arrow = [&]() { return prev.r == role::binary && prev.traits.punct == '>'; };
    auto ends_block = [&](size_t k, bool arm) {
      if (levels.empty() || !levels.back().lists || arm) ends_statement(k);
    };
    const size_t count = es.size();
    for (size_t k = 0; k < count; ++k) {
      const element& e = es[k];
      switch (e.k) {
        case element::kind::open: {
          if (e.delim == 0) {
            push(level{0, false, false, false, false});
            break;
          }
          if (e.flat) {  // as the close below leaves it
            bool attribute = e.delim == '[' && attribute_start();
            start(blank_between(prev, token_kind::punct, punct_traits(e.delim), true, false));
            out += *e.flat;
            k = e.partner;
            prev = seen{true, token_kind::punct, closer_text(e.delim), false, false};
            if (attribute) ends_statement(k, false);
            break;
          }
          if (e.partner == k + 1) {  // empty
            bool arm = after_arrow();
            start(blank_between(prev, token_kind::punct, punct_traits(e.delim), true, false));
            out += e.delim;
            out += closer_text(e.delim);
            prev = seen{true, token_kind::punct, closer_text(e.delim), false, false};
            ++k;
            if (e.delim == '{') ends_block(k, arm);
            break;
          }
          bool attribute = e.delim == '[' && attribute_start();
          bool arm = after_arrow();
          start(blank_between(prev, token_kind::punct, punct_traits(e.delim), true, false));
          out += e.delim;
          bool breaking = e.breaks;
          push(level{e.delim, breaking, attribute, breaking && e.lists, arm});
          prev = seen{true, token_kind::punct, delimiter_text(e.delim), false, true};
          if (breaking) {
            newline();
          } else if (e.delim == '{') {
            out += ' ';
          }
          break;
        }
        case element::kind::close: {
          if (levels.empty()) {
            internal = true;
            break;
          }
          level l = levels.back();
          if (l.delim == 0) {
            pop();
            break;
          }
          if (l.broken) {
            newline();
            pop();
            start(false);
          } else {
            pop();
            if (l.delim == '{') out += ' ';
          }
          out += closer_text(l.delim);
          prev = seen{true, token_kind::punct, closer_text(l.delim), false, false};
          if (l.attribute) ends_statement(k, false);
          if (l.delim == '{') ends_block(k, l.arm);
          break;
        }
        case element::kind::token: {
          if (e.created && (edition == 2015 || edition >= 2024)) {
            respelling rs;
            if (respelled(es, k, prev, edition, rs)) {
              if (rs.printed) {
                start(rs.blank);
                out += rs.text;
              }
              k += rs.taken;
              prev = rs.after;
              break;
            }
          }
          const element* next = k + 1 < count ? &es[k + 1] : nullptr;
          bool next_colon = next && next->k == element::kind::token && next->traits.punct == ':';
          bool opens = next && next->k == element::kind::open;
          start(blank_between(prev, e.tk, e.traits, opens, next_colon && e.joint, e.r));
          out += e.text;
          seen s(e, false);
          s.path_colons = e.traits.punct == ':' && prev.traits.punct == ':' && prev.joint;
          s.bang_of_macro =
              e.traits.punct == '!' && e.r == role::plain && prev.tk == token_kind::ident && opens;
          prev = s;
          if (e.traits.punct == ';') ends_statement(k);
          if (e.traits.punct == ',' && !levels.empty() && levels.back().lists) newline();
          break;
        }
        case element::kind::blob: {
          const vorn::token_list& ts = f_.ts();
          const token& first = ts[e.first];
          std::string_view first_text =
              first.kind == token_kind::group
                  ? std::string_view(f_.text).substr(f_.extents[e.first].begin, 1)
                  : std::string_view(first.spelling.data, first.spelling.size);
          token_kind first_kind = first.kind == token_kind::group ? token_kind::punct : first.kind;
          start(blank_between(prev, first_kind, traits_of(first_kind, first_text),
                              first.kind == token_kind::group, false));
          uint32_t begin = f_.extents[e.first].begin;
          uint32_t end = f_.extents[e.last].end;
          size_t line = out.rfind('\n');
          line = line == printed::npos ? 0 : line + 1;
          size_t blanks = line;
          while (blanks < out.size() && is_blank(out[blanks])) ++blanks;
          int delta = int(blanks - line) - int(f_.line_indent(begin).size());
          source(begin, end, delta, depth + 1, out, e.first);
          const token& last = ts[e.last];
          prev = seen{true, last.kind == token_kind::group ? token_kind::punct : last.kind,
                      last.kind == token_kind::group
                          ? closer_text(last.delim == vorn::delimiter::parenthesis ? '('
                                        : last.delim == vorn::delimiter::bracket   ? '['
                                                                                   : '{')
                          : std::string_view(last.spelling.data, last.spelling.size),
                      last.space == vorn::spacing::joint, false};
          bool attributes = first.is_punct('#') && last.is_group(vorn::delimiter::bracket);
          if (attributes || (last.is_group(vorn::delimiter::brace))) ends_statement(k, !attributes);
          // Nothing may follow a line comment on its line.
          if (f_.is_doc_comment(e.last) && f_.text[f_.extents[e.last].begin + 1] == '/') newline();
          break;
        }
      }
    }
    // What follows the item in the file ends its last line.
    if (line_start && !out.empty() && out.back() == '\n') out.pop_back();
  }

  const source_file& f_;
  std::vector<found_item>& items_;
  const std::vector<text_cut>& cuts_;
  uint32_t flags_;
  FILE* to_;
  lexed_runs runs_;
  std::vector<std::vector<element>> elements_ = std::vector<std::vector<element>>(nesting_limit);
  std::vector<std::deque<std::string>> made_ = std::vector<std::deque<std::string>>(nesting_limit);
};

}  // namespace

bool print_file(const source_file& f, std::vector<found_item>& items,
                const std::vector<text_cut>& cuts, int edition, uint32_t flags, FILE* to,
                std::vector<problem>& problems) {
  renderer r(f, items, cuts, flags, to);
  r.edition = edition;
  printed out;
  r.source(0, uint32_t(f.text.size()), 0, 0, out);
  r.finish(out);
  problems.insert(problems.end(), r.problems.begin(), r.problems.end());
  return !r.internal;
}

}  // namespace expand_tool
