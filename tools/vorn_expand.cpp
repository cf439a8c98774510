// vorn-expand: prints a Rust source file with every item under `#[vorn]` or
// `#[dtor]` replaced by what the attribute writes, through the same core
// the macros use. The rest of the file is copied byte for byte; refused
// items become the compiler error the macro would cause, and are reported
// on stderr as file:line:column. A tool, not part of the crate's build: it
// uses the standard library freely.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "item.h"
#include "tokens.h"
#include "vorn_abi.h"

namespace {

using vorn::extent;
using vorn::next_sibling;
using vorn::token;
using vorn::token_kind;

enum exit_code : int {
  expanded = 0,        // every item expanded
  refused = 1,         // some item was refused; the output says where
  unreadable = 2,      // the input could not be read or does not lex
  usage = 3,           // the command line is wrong
  internal_fault = 4,  // the core reported a fault of its own
};

const char help_text[] =
    "usage: vorn-expand [--edition=YEAR] [--used-linker] [FILE | -]\n"
    "\n"
    "Prints the Rust source FILE (standard input without FILE or with -)\n"
    "with every item that carries #[vorn], #[vorn::vorn], #[dtor] or\n"
    "#[vorn::dtor] replaced by its expansion, in inline modules and\n"
    "function bodies too. The rest of the file is printed unchanged. A\n"
    "refused item is printed as the error the macro gives, which is also\n"
    "written to standard error as FILE:LINE:COLUMN: error: MESSAGE.\n"
    "\n"
    "The attributes are found by name, and #[cfg(...)] on such an item is\n"
    "kept on every item of its expansion; #[cfg_attr(...)] is not evaluated.\n"
    "Items inside macro invocations are not seen. Uses of the crate\n"
    "(use vorn::...; extern crate vorn;) are left out, so that the printed\n"
    "file builds without it.\n"
    "\n"
    "  --edition=YEAR the edition FILE is written in (2015, 2018, 2021,\n"
    "                 2024; default 2021): what the macro writes is read as\n"
    "                 2021 code, and is printed so that it means the same\n"
    "                 in this edition\n"
    "  --used-linker  expand as with the crate feature `used_linker`\n"
    "  -h, --help     print this help\n"
    "\n"
    "Exit status: 0 every item expanded, 1 some item refused, 2 the input\n"
    "cannot be read or does not lex, 3 a wrong command line, 4 an internal\n"
    "error of vorn.\n";

// The compiler stops expanding at this depth of macro output (its default
// recursion limit); items nested deeper inside one another are refused.
constexpr int nesting_limit = 128;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The input as read, and as lexed: a byte-order mark and a `#!` line that
// the compiler skips are blanked for the lexer, so offsets stay the same.
struct source_file {
  std::string name;
  std::string text;
  std::string lexed_text;
  vorn::lex_result lexed;
  vorn::vec<extent> extents;
  std::vector<uint32_t> line_starts;
  std::vector<bool> in_literal;  // bytes inside literal tokens

  const vorn::token_list& ts() const { return lexed.tokens; }

  void prepare_lexing() {
    lexed_text = text;
    size_t skip = 0;
    if (lexed_text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      lexed_text.replace(0, 3, "   ");
      skip = 3;
    }
    // `#!` starts a line the compiler ignores unless `[` follows (an inner
    // attribute); comments and blanks in between are not looked through.
    if (lexed_text.compare(skip, 2, "#!") == 0) {
      size_t next = lexed_text.find_first_not_of(" \t\r\n", skip + 2);
      if (next == std::string::npos || lexed_text[next] != '[') {
        size_t end = lexed_text.find('\n', skip);
        if (end == std::string::npos) end = lexed_text.size();
        for (size_t i = skip; i < end; ++i) lexed_text[i] = ' ';
      }
    }
    line_starts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts.push_back(static_cast<uint32_t>(i + 1));
  }

  // 1-based line and column, the column in characters as the compiler
  // counts them.
  std::string position(uint32_t offset) const {
    size_t line =
        std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
    uint32_t column = 1;
    for (uint32_t i = line_starts[line - 1]; i < offset && i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return name + ":" + std::to_string(line) + ":" + std::to_string(column);
  }

  // The blanks that start the line holding `offset`.
  std::string line_indent(uint32_t offset) const {
    size_t line =
        std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
    uint32_t i = line_starts[line - 1];
    uint32_t begin = i;
    while (i < offset && is_blank(text[i])) ++i;
    return text.substr(begin, i - begin);
  }

  // A record of the attribute that a doc comment became.
  bool is_doc_comment(uint32_t i) const {
    const extent& e = extents[i];
    return e.end > e.begin + 1 && lexed_text[e.begin] == '/' &&
           (lexed_text[e.begin + 1] == '/' || lexed_text[e.begin + 1] == '*');
  }

  // Whether the record's text is the source at its extent, as opposed to
  // text the lexer made (a doc comment's attribute).
  bool source_backed(uint32_t i) const {
    const token& t = ts()[i];
    const extent& e = extents[i];
    if (is_doc_comment(i)) return true;
    if (t.kind == token_kind::group) {
      char c = lexed_text[e.begin];
      return c == '(' || c == '[' || c == '{';
    }
    const char* base = lexed_text.data();
    return t.spelling.data >= base && t.spelling.data + t.spelling.size <= base + lexed_text.size();
  }
};

std::string str(vorn::text t) { return std::string(t.data, t.size); }

// One item that carries one of the attributes, and what the core made of
// it.
struct found_item {
  uint32_t begin = 0;  // records [begin, end) of the file
  uint32_t end = 0;
  uint32_t text_end = 0;      // the offset after its last tree
  bool import = false;        // a use of the crate, left out
  uint32_t attribute_at = 0;  // the `#` of the attribute
  uint8_t attribute = VORN_ATTR_VORN;
  std::vector<uint32_t> cfgs;  // the `#` of each `#[cfg(...)]` in front

  int32_t status = VORN_OK;
  std::vector<uint32_t> map;  // index in the core's input -> record of the file
  std::vector<vorn_node> nodes;
  std::string text;
  std::string message;    // abort or internal; the compile error's message
  uint32_t error_at = 0;  // offset of what the message blames
  bool reported = false;
};

const char* attribute_name(uint8_t attribute) {
  return attribute == VORN_ATTR_DTOR ? "dtor" : "vorn";
}

// The attribute at `hash` (`#` and its brackets) names one of the macros:
// `vorn`, `dtor`, `vorn::vorn` or `vorn::dtor`, optionally rooted, with
// arguments in one group or none. Returns the attribute, or -1.
int macro_attribute(const vorn::token_list& ts, uint32_t hash) {
  uint32_t group = next_sibling(ts, hash);
  uint32_t i = group + 1;
  uint32_t end = group + 1 + ts[group].size;
  auto colons = [&](uint32_t at) {
    return at + 1 < end && ts[at].is_punct(':') && ts[at].space == vorn::spacing::joint &&
           ts[at + 1].is_punct(':');
  };
  if (colons(i)) i += 2;
  std::vector<std::string> path;
  while (i < end && ts[i].kind == token_kind::ident) {
    path.push_back(str(ts[i].spelling));
    ++i;
    if (!colons(i)) break;
    i += 2;
  }
  if (i < end && ts[i].kind == token_kind::group) i = next_sibling(ts, i);
  if (i != end || path.empty() || path.size() > 2) return -1;
  if (path.size() == 2 && path[0] != "vorn") return -1;
  if (path.back() == "vorn") return VORN_ATTR_VORN;
  if (path.back() == "dtor") return VORN_ATTR_DTOR;
  return -1;
}

bool is_cfg(const vorn::token_list& ts, uint32_t hash) {
  uint32_t group = next_sibling(ts, hash);
  return ts[group].size >= 2 && ts[group + 1].is_ident("cfg") &&
         ts[group + 2].is_group(vorn::delimiter::parenthesis) &&
         next_sibling(ts, group + 2) == group + 1 + ts[group].size;
}

// A sibling `i` that follows `!` or `! name`: the group of a macro
// invocation or definition, whose contents are not items yet.
bool is_macro_group(const vorn::token_list& ts, uint32_t prev, uint32_t prev2) {
  if (prev == UINT32_MAX) return false;
  if (ts[prev].is_punct('!')) return true;
  return ts[prev].kind == token_kind::ident && prev2 != UINT32_MAX && ts[prev2].is_punct('!');
}

// `use vorn…;` or `extern crate vorn…;` at `i`, after a visibility: the
// crate exports the two macros only, so with them expanded the printed
// file no longer needs it.
bool names_vorn(const vorn::token_list& ts, uint32_t i, uint32_t end) {
  auto at = [&](uint32_t k) -> const token* { return k < end ? &ts[k] : nullptr; };
  if (at(i) && at(i)->is_ident("pub")) {
    i = next_sibling(ts, i);
    if (at(i) && at(i)->is_group(vorn::delimiter::parenthesis)) i = next_sibling(ts, i);
  }
  if (!at(i)) return false;
  if (at(i)->is_ident("extern")) {
    return at(i + 1) && at(i + 1)->is_ident("crate") && at(i + 2) && at(i + 2)->is_ident("vorn");
  }
  if (!at(i)->is_ident("use")) return false;
  ++i;
  if (at(i) && at(i)->is_punct(':') && at(i + 1) && at(i + 1)->is_punct(':')) i += 2;
  if (!at(i) || !at(i)->is_ident("vorn")) return false;
  const token* after = at(i + 1);
  return after && (after->is_punct(':') || after->is_punct(';') || after->is_ident("as"));
}

struct problem {
  uint32_t offset;
  std::string message;
};

// Finds the items, with an explicit list of groups to visit instead of
// recursion; an attribute that stands on no item is a problem.
void find_items(const source_file& f, std::vector<found_item>& items,
                std::vector<problem>& problems) {
  const vorn::token_list& ts = f.ts();
  std::vector<vorn::range> pending{vorn::range{0, ts.size()}};
  while (!pending.empty()) {
    vorn::range r = pending.back();
    pending.pop_back();
    uint32_t run = UINT32_MAX;  // where the current run of attributes starts
    int attribute = -1;
    uint32_t attribute_at = 0;
    std::vector<uint32_t> cfgs;
    uint32_t prev = UINT32_MAX, prev2 = UINT32_MAX;
    for (uint32_t i = r.begin; i < r.end;) {
      const token& t = ts[i];
      uint32_t next = next_sibling(ts, i);
      bool inner = t.is_punct('#') && next < r.end && ts[next].is_punct('!');
      uint32_t bracket = inner ? next_sibling(ts, next) : next;
      if (t.is_punct('#') && bracket < r.end && ts[bracket].is_group(vorn::delimiter::bracket)) {
        if (!inner) {
          if (run == UINT32_MAX) run = i;
          int a = macro_attribute(ts, i);
          if (attribute < 0 && a >= 0) {
            attribute = a;
            attribute_at = i;
          } else if (is_cfg(ts, i)) {
            cfgs.push_back(i);
          }
        }
        prev2 = UINT32_MAX;
        prev = UINT32_MAX;
        i = next_sibling(ts, bracket);
        continue;
      }
      if (attribute >= 0) {
        uint32_t item_end = 0;
        vorn::parse_result parsed = vorn::parse_item_prefix(ts, vorn::range{run, r.end}, item_end);
        if (parsed.ok) {
          found_item it;
          it.begin = run;
          it.end = item_end;
          for (uint32_t k = run; k < item_end; k = next_sibling(ts, k))
            it.text_end = f.extents[k].end;
          it.attribute_at = attribute_at;
          it.attribute = static_cast<uint8_t>(attribute);
          it.cfgs = cfgs;
          items.push_back(std::move(it));
        } else {
          uint32_t at = parsed.error.span == vorn::call_site ? attribute_at : parsed.error.span;
          problems.push_back(problem{f.extents[at].begin,
                                     std::string(parsed.error.message) + " after #[" +
                                         attribute_name(static_cast<uint8_t>(attribute)) + "]"});
        }
      }
      if (attribute < 0 && names_vorn(ts, i, r.end)) {
        uint32_t begin = run == UINT32_MAX ? i : run;
        uint32_t item_end = 0;
        if (vorn::parse_item_prefix(ts, vorn::range{begin, r.end}, item_end).ok) {
          found_item it;
          it.import = true;
          it.begin = begin;
          it.end = item_end;
          for (uint32_t k = begin; k < item_end; k = next_sibling(ts, k))
            it.text_end = f.extents[k].end;
          items.push_back(std::move(it));
        }
      }
      run = UINT32_MAX;
      attribute = -1;
      cfgs.clear();
      if (t.kind == token_kind::group && t.size > 0 && !is_macro_group(ts, prev, prev2))
        pending.push_back(vorn::range{i + 1, next});
      prev2 = prev;
      prev = i;
      i = next;
    }
    // Attributes at the end of a group stand on nothing.
    if (attribute >= 0)
      problems.push_back(problem{f.extents[attribute_at].begin,
                                 std::string("expected an item after #[") +
                                     attribute_name(static_cast<uint8_t>(attribute)) + "]"});
  }
  std::sort(items.begin(), items.end(),
            [](const found_item& a, const found_item& b) { return a.begin < b.begin; });
}

// Hands the item to the core as the compiler would: without the attribute
// itself and, since the compiler evaluates them first, without `cfg`.
void expand(const source_file& f, found_item& it, uint32_t flags) {
  const vorn::token_list& ts = f.ts();
  std::vector<vorn_node> in;
  std::string text;
  std::vector<uint32_t> skipped;
  skipped.push_back(it.attribute_at);
  skipped.insert(skipped.end(), it.cfgs.begin(), it.cfgs.end());
  // The records of a group end where its last descendant does.
  std::vector<std::pair<uint32_t, uint32_t>> open;  // (index in `in`, end in the file)
  for (uint32_t i = it.begin; i < it.end;) {
    while (!open.empty() && open.back().second <= i) {
      in[open.back().first].size = static_cast<uint32_t>(in.size() - open.back().first - 1);
      open.pop_back();
    }
    if (open.empty() && std::find(skipped.begin(), skipped.end(), i) != skipped.end()) {
      i = next_sibling(ts, next_sibling(ts, i));
      continue;
    }
    const token& t = ts[i];
    vorn_node n{};
    n.kind = t.kind == token_kind::ident     ? VORN_IDENT
             : t.kind == token_kind::punct   ? VORN_PUNCT
             : t.kind == token_kind::literal ? VORN_LITERAL
                                             : VORN_GROUP;
    n.spacing = t.space == vorn::spacing::joint ? VORN_JOINT : VORN_ALONE;
    n.delimiter = static_cast<uint8_t>(t.delim);
    n.text_off = text.size();
    n.text_len = t.spelling.size;
    text.append(t.spelling.data, t.spelling.size);
    if (t.kind == token_kind::group) open.emplace_back(in.size(), next_sibling(ts, i));
    in.push_back(n);
    it.map.push_back(i);
    ++i;
  }
  for (; !open.empty(); open.pop_back())
    in[open.back().first].size = static_cast<uint32_t>(in.size() - open.back().first - 1);

  vorn_result r;
  vorn_expand(it.attribute, flags, in.data(), in.size(), text.data(), text.size(), &r);
  it.status = r.status;
  it.nodes.assign(r.nodes, r.nodes + r.node_count);
  it.text.assign(r.text ? r.text : "", r.text_len);
  it.message.assign(r.message ? r.message : "", r.message_len);
  it.error_at = f.extents[it.attribute_at].begin;
  vorn_result_free(&r);
  if (it.status == VORN_COMPILE_ERRORS) {
    for (const vorn_node& n : it.nodes) {
      if (n.kind != VORN_STRING) continue;
      it.message = it.text.substr(n.text_off, n.text_len);
      if (n.source < it.map.size()) it.error_at = f.extents[it.map[n.source]].begin;
      break;
    }
  }
}

// What the expansion is laid out from: tokens, groups, and blobs of the
// user's own source.
struct element {
  enum class kind : uint8_t { token, open, close, blob } k = kind::token;
  std::string text;  // token
  token_kind tk = token_kind::ident;
  bool joint = false;
  bool created = false;
  char delim = 0;      // open, close: '(' '[' '{', or 0 for an invisible group
  uint32_t first = 0;  // blob: the first and the last tree of the file
  uint32_t last = 0;
  uint32_t partner = 0;  // open: its close
};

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

class renderer {
 public:
  renderer(const source_file& f, std::vector<found_item>& items) : f_(f), items_(items) {}

  std::vector<problem> problems;
  bool internal = false;
  int edition = 2021;

  // The source [begin, end) with the items in it replaced, every line after
  // the first moved by `delta` columns; newlines inside literals are left
  // alone, since blanks there are part of a value. Only items that start
  // after the record `after` are replaced: a blob of an item's own trees
  // starts with the item.
  void source(uint32_t begin, uint32_t end, int delta, int depth, std::string& out,
              int64_t after = -1) {
    auto item = std::lower_bound(
        items_.begin(), items_.end(), begin,
        [&](const found_item& it, uint32_t offset) { return f_.extents[it.begin].begin < offset; });
    for (uint32_t i = begin; i < end;) {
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
    std::vector<element> es = elements(it);
    layout(it, es, indent, depth, out);
  }

  std::vector<element> elements(const found_item& it) {
    std::vector<element> es;
    const vorn::token_list& ts = f_.ts();
    std::vector<vorn::lex_result> runs;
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
            if (copyable(first, last)) {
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

  // Sibling trees [first, last] whose text the file holds: none made by the
  // lexer, and none split from a piece of source that became several
  // records (`'` and `a`, a doc comment's `#` and brackets) without the
  // rest of it.
  bool copyable(uint32_t first, uint32_t last) const {
    const vorn::token_list& ts = f_.ts();
    uint32_t after = next_sibling(ts, last);
    for (uint32_t i = first; i < after; ++i)
      if (!f_.source_backed(i)) return false;
    if (first > 0 && ts[first - 1].kind != token_kind::group &&
        f_.extents[first - 1].begin == f_.extents[first].begin)
      return false;
    return !(after < ts.size() && f_.extents[after].begin == f_.extents[after - 1].begin);
  }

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

  static bool is_keyword_before_paren(const std::string& s) {
    static const char* const words[] = {"if",  "while", "match", "for",  "in",    "return",
                                        "as",  "else",  "move",  "loop", "where", "impl",
                                        "dyn", "mut",   "ref",   "let",  "const", "static"};
    for (const char* w : words)
      if (s == w) return true;
    return false;
  }

  // Whether a blank goes between `p` and a token `text` of kind `tk`.
  static bool blank_between(const seen& p, token_kind tk, const std::string& text, bool created,
                            bool opens, bool next_is_colon) {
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
  // foreign blocks and `link_section` marked unsafe. Returns true when it printed the element at `k` (and moved `k`
  // past what it printed with it).
  template <typename Start>
  bool respelled(const std::vector<element>& es, size_t& k, seen& prev, std::string& out,
                 Start& start) {
    auto text_at = [&](size_t at) {
      return at < es.size() && es[at].k == element::kind::token ? es[at].text : std::string();
    };
    const element& e = es[k];
    if (edition == 2015 && e.text == ":" && e.joint && text_at(k + 1) == ":" &&
        text_at(k + 2) == "core" &&
        !(prev.any && prev.tk == token_kind::ident &&
          !vorn::is_keyword(vorn::text(prev.text.c_str())))) {
      ++k;  // `core` alone names the crate from anywhere in 2015
      return true;
    }
    if (edition < 2024) return false;
    if (e.text == "extern" && k + 2 < es.size() && es[k + 1].tk == token_kind::literal &&
        es[k + 2].k == element::kind::open && es[k + 2].delim == '{' && prev.text != "unsafe") {
      start(blank_between(prev, e.tk, e.text, true, false, false));
      out += "unsafe extern";
      prev = seen{true, token_kind::ident, "extern", false, false, true};
      return true;
    }
    if (e.text == "link_section" && text_at(k + 1) == "=" && k + 2 < es.size() &&
        es[k + 2].tk == token_kind::literal) {
      start(blank_between(prev, e.tk, e.text, true, false, false));
      out += "unsafe(link_section = " + es[k + 2].text + ")";
      k += 2;
      prev = seen{true, token_kind::punct, ")", false, false, true};
      return true;
    }
    return false;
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
          if (e.created && respelled(es, k, prev, out, start)) break;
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
};

bool read_all(FILE* in, std::string& out) {
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  return !ferror(in);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t flags = 0;
  int edition = 2021;
  const char* path = nullptr;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!options_done && (a == "-h" || a == "--help")) {
      fputs(help_text, stdout);
      return expanded;
    } else if (!options_done && a == "--used-linker") {
      flags |= VORN_FLAG_USED_LINKER;
    } else if (!options_done && a.compare(0, 10, "--edition=") == 0) {
      std::string e = a.substr(10);
      if (e != "2015" && e != "2018" && e != "2021" && e != "2024") {
        fprintf(stderr, "vorn-expand: unknown edition %s\n(see vorn-expand --help)\n", e.c_str());
        return usage;
      }
      edition = std::stoi(e);
    } else if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "vorn-expand: unknown option %s\n(see vorn-expand --help)\n", a.c_str());
      return usage;
    } else if (path) {
      fprintf(stderr, "vorn-expand: one input file at most\n(see vorn-expand --help)\n");
      return usage;
    } else {
      path = argv[i];
    }
  }

  source_file f;
  bool from_stdin = !path || std::string(path) == "-";
  f.name = from_stdin ? "<stdin>" : path;
  FILE* in = from_stdin ? stdin : fopen(path, "rb");
  if (!in) {
    fprintf(stderr, "vorn-expand: cannot open %s\n", f.name.c_str());
    return unreadable;
  }
  bool read = read_all(in, f.text);
  if (!from_stdin) fclose(in);
  if (!read) {
    fprintf(stderr, "vorn-expand: cannot read %s\n", f.name.c_str());
    return unreadable;
  }
  if (f.text.size() >= UINT32_MAX / 2) {
    fprintf(stderr, "vorn-expand: %s is too large\n", f.name.c_str());
    return unreadable;
  }
  f.prepare_lexing();
  f.lexed = vorn::lex(vorn::text(f.lexed_text.data(), uint32_t(f.lexed_text.size())),
                      vorn::lex_mode::file, &f.extents);
  if (!f.lexed.ok) {
    fprintf(stderr, "%s: error: %s\n", f.position(f.lexed.error.offset).c_str(),
            str(f.lexed.error.message.view()).c_str());
    return unreadable;
  }
  // Spans are record indices, as the compiler's trees would be.
  for (uint32_t i = 0; i < f.lexed.tokens.size(); ++i) f.lexed.tokens[i].span = i;
  f.in_literal.assign(f.text.size(), false);
  for (uint32_t i = 0; i < f.lexed.tokens.size(); ++i) {
    const extent& e = f.extents[i];
    if (f.lexed.tokens[i].kind == token_kind::literal && f.lexed_text[e.begin] != '/')
      for (uint32_t k = e.begin; k < e.end; ++k) f.in_literal[k] = true;
  }

  std::vector<found_item> items;
  std::vector<problem> problems;
  find_items(f, items, problems);
  for (found_item& it : items)
    if (!it.import) expand(f, it, flags);

  renderer r(f, items);
  r.edition = edition;
  std::string out;
  r.source(0, uint32_t(f.text.size()), 0, 0, out);
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);

  problems.insert(problems.end(), r.problems.begin(), r.problems.end());
  std::stable_sort(problems.begin(), problems.end(),
                   [](const problem& a, const problem& b) { return a.offset < b.offset; });
  for (const problem& p : problems)
    fprintf(stderr, "%s: error: %s\n", f.position(p.offset).c_str(), p.message.c_str());
  if (r.internal) return internal_fault;
  return problems.empty() ? expanded : refused;
}
