// Laying out the printed file: the source copied as it is, except where a
// found item stands, which becomes its expansion laid out over lines and
// indented as the item was, with the user's own trees copied from the file
// and moved with it.
#include "layout.h"

#include <algorithm>

#include "elements.h"
#include "spacing.h"

namespace expand_tool {

namespace {

// The compiler stops expanding at this depth of macro output (its default
// recursion limit); items nested deeper inside one another are refused.
constexpr int nesting_limit = 128;

class renderer {
 public:
  renderer(const source_file& f, std::vector<found_item>& items, const std::vector<text_cut>& cuts)
      : f_(f), items_(items), cuts_(cuts) {}

  std::vector<problem> problems;
  bool internal = false;
  int edition = 2021;

  // The source [begin, end) with the items in it replaced and the cuts
  // left out, every line after the first moved by `delta` columns;
  // newlines inside literals are left alone, since blanks there are part
  // of a value. Only items that start after the record `after` are
  // replaced: a blob of an item's own trees starts with the item.
  void source(uint32_t begin, uint32_t end, int delta, int depth, std::string& out,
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
        item_at(it, indent, depth, out);
        i = it.text_end;
        if (it.import) drop_line(out, i, end);
        while (item != items_.end() && f_.extents[item->begin].begin < i) ++item;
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
  // What was left of the line of an item that printed nothing goes too,
  // when the item stood alone on it.
  void drop_line(std::string& out, uint32_t& i, uint32_t end) const {
    size_t kept = out.size();
    while (kept > 0 && is_blank(out[kept - 1])) --kept;
    if (kept > 0 && out[kept - 1] != '\n') return;
    uint32_t k = i;
    while (k < end && (is_blank(f_.text[k]) || f_.text[k] == '\r')) ++k;
    if (k < end && f_.text[k] != '\n') return;
    out.resize(kept);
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

  // A refused item: the error the compiler shows, where the item stood.
  void refusal(found_item& it, const std::string& indent, std::string& out) {
    vorn::text_buffer b;
    vorn::add_string_literal(b, vorn::text(it.message.data(), uint32_t(it.message.size())));
    out += "// vorn-expand: " + f_.position(it.error_at) + ": error: " + it.message + "\n" +
           indent + "::core::compile_error!(" + str(b.view()) + ");";
  }

  void item_at(found_item& it, const std::string& indent, int depth, std::string& out) {
    if (it.import) return;
    if (depth >= nesting_limit) {
      it.status = VORN_ABORT;
      it.message = "recursion limit reached while expanding `#[" +
                   std::string(attribute_name(it.attribute)) + "]`";
    }
    if (it.status == VORN_ABORT || it.status == VORN_INTERNAL) {
      report(it);
      refusal(it, indent, out);
      return;
    }
    if (it.status == VORN_COMPILE_ERRORS) {
      report(it);
      out +=
          "// vorn-expand: " + f_.position(it.error_at) + ": error: " + it.message + "\n" + indent;
    }
    std::vector<element> es = elements(f_, it, internal);
    layout(it, es, indent, depth, out);
  }

  void layout(found_item& it, const std::vector<element>& es, const std::string& base, int depth,
              std::string& out) {
    struct level {
      char delim;
      bool broken;
      bool attribute;
    };
    std::vector<level> levels;
    std::string cfgs;
    for (uint32_t c : it.cfgs) {
      uint32_t end = f_.extents[next_sibling(f_.ts(), c)].end;
      cfgs += f_.text.substr(f_.extents[c].begin, end - f_.extents[c].begin);
    }
    bool line_start = true;  // the caller has indented the first line
    bool first_line = true;
    bool item_start = true;
    seen prev;
    auto indent = [&]() {
      size_t broken = 0;
      for (const level& l : levels) broken += l.broken ? 1 : 0;
      return base + std::string(4 * broken, ' ');
    };
    auto statement_level = [&]() {
      return levels.empty() || (levels.back().delim == '{' && levels.back().broken);
    };
    auto newline = [&]() {
      if (line_start) return;
      out += '\n';
      line_start = true;
      first_line = false;
    };
    auto start = [&](bool blank) {
      if (line_start) {
        if (!first_line) out += indent();
        first_line = false;
        line_start = false;
        if (item_start && levels.empty() && !cfgs.empty()) {
          out += cfgs + "\n" + indent();
        }
      } else if (blank) {
        out += ' ';
      }
      item_start = false;
    };
    // After an item or statement (not after one of its attributes), the
    // next line starts another item, which the `cfg`s in front apply to.
    auto ends_statement = [&](size_t k, bool ends_item = true) {
      if (!statement_level()) return;
      size_t n = k + 1;
      if (n < es.size()) {
        const element& e = es[n];
        if (e.k == element::kind::close) return;
        if (e.k == element::kind::token && e.tk == token_kind::punct &&
            (e.text == ";" || e.text == "," || e.text == "." || e.text == "?"))
          return;
      }
      newline();
      if (levels.empty() && ends_item) item_start = true;
    };
    for (size_t k = 0; k < es.size(); ++k) {
      const element& e = es[k];
      switch (e.k) {
        case element::kind::open: {
          if (e.delim == 0) {
            levels.push_back(level{0, false, false});
            break;
          }
          if (e.partner == k + 1) {  // empty
            start(blank_between(prev, token_kind::punct, std::string(1, e.delim), e.created, true,
                                false));
            out += e.delim;
            out += e.delim == '(' ? ')' : e.delim == '[' ? ']' : '}';
            prev = seen{true, token_kind::punct, ")", false, false, e.created};
            ++k;
            if (e.delim == '{') ends_statement(k);
            break;
          }
          bool attribute = e.delim == '[' && prev.any && prev.tk == token_kind::punct &&
                           (prev.text == "#" || prev.text == "!") && statement_level();
          start(blank_between(prev, token_kind::punct, std::string(1, e.delim), e.created, true,
                              false));
          out += e.delim;
          bool broken = e.delim == '{' && breaks(es, k);
          levels.push_back(level{e.delim, broken, attribute});
          prev = seen{true, token_kind::punct, std::string(1, e.delim), false, true, e.created};
          if (broken) {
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
            levels.pop_back();
            break;
          }
          if (l.broken) {
            newline();
            levels.pop_back();
            start(false);
          } else {
            levels.pop_back();
            if (l.delim == '{') out += ' ';
          }
          out += l.delim == '(' ? ')' : l.delim == '[' ? ']' : '}';
          prev = seen{true, token_kind::punct, ")", false, false, false};
          if (l.attribute || l.delim == '{') ends_statement(k, !l.attribute);
          break;
        }
        case element::kind::token: {
          respelling rs;
          if (e.created && respelled(es, k, prev, edition, rs)) {
            if (rs.printed) {
              start(rs.blank);
              out += rs.text;
            }
            k += rs.taken;
            prev = rs.after;
            break;
          }
          bool next_colon =
              k + 1 < es.size() && es[k + 1].k == element::kind::token && es[k + 1].text == ":";
          bool opens = k + 1 < es.size() && es[k + 1].k == element::kind::open;
          start(blank_between(prev, e.tk, e.text, e.created, opens, next_colon && e.joint));
          out += e.text;
          seen s{true, e.tk, e.text, e.joint, false, e.created};
          s.path_colons =
              e.text == ":" && prev.tk == token_kind::punct && prev.text == ":" && prev.joint;
          s.bang_of_macro = e.text == "!" && prev.tk == token_kind::ident && opens;
          prev = s;
          if (e.tk == token_kind::punct && e.text == ";") ends_statement(k);
          break;
        }
        case element::kind::blob: {
          const vorn::token_list& ts = f_.ts();
          const token& first = ts[e.first];
          std::string first_text = first.kind == token_kind::group
                                       ? std::string(1, f_.text[f_.extents[e.first].begin])
                                       : str(first.spelling);
          start(blank_between(prev,
                              first.kind == token_kind::group ? token_kind::punct : first.kind,
                              first_text, false, first.kind == token_kind::group, false));
          uint32_t begin = f_.extents[e.first].begin;
          uint32_t end = f_.extents[e.last].end;
          size_t line = out.rfind('\n');
          line = line == std::string::npos ? 0 : line + 1;
          size_t blanks = line;
          while (blanks < out.size() && is_blank(out[blanks])) ++blanks;
          int delta = int(blanks - line) - int(f_.line_indent(begin).size());
          source(begin, end, delta, depth + 1, out, e.first);
          const token& last = ts[e.last];
          prev = seen{true,
                      last.kind == token_kind::group ? token_kind::punct : last.kind,
                      last.kind == token_kind::group ? ")" : str(last.spelling),
                      last.space == vorn::spacing::joint,
                      false,
                      false};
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

  // A brace group is laid out over lines when it holds statements, items
  // or attributes, or text of the user's that spans lines.
  bool breaks(const std::vector<element>& es, size_t open) const {
    int depth = 0;
    for (size_t k = open + 1; k < es[open].partner; ++k) {
      const element& e = es[k];
      if (e.k == element::kind::open) {
        if (depth == 0 && e.delim == '{') return true;
        ++depth;
      } else if (e.k == element::kind::close) {
        --depth;
      } else if (depth == 0 && e.k == element::kind::token && e.tk == token_kind::punct &&
                 (e.text == ";" || e.text == "#")) {
        return true;
      } else if (e.k == element::kind::blob) {
        uint32_t b = f_.extents[e.first].begin, end = f_.extents[e.last].end;
        if (f_.text.find('\n', b) < end) return true;
      }
    }
    return false;
  }

  const source_file& f_;
  std::vector<found_item>& items_;
  const std::vector<text_cut>& cuts_;
};

}  // namespace

bool print_file(const source_file& f, std::vector<found_item>& items,
                const std::vector<text_cut>& cuts, int edition, std::string& out,
                std::vector<problem>& problems) {
  renderer r(f, items, cuts);
  r.edition = edition;
  r.source(0, uint32_t(f.text.size()), 0, 0, out);
  problems.insert(problems.end(), r.problems.begin(), r.problems.end());
  return !r.internal;
}

}  // namespace expand_tool
