// Finding the items: each group of the file is walked for runs of outer
// attributes, and a run that holds one of the attributes makes the item
// after it, as the core's item parser delimits it, a found item.
#include "find.h"

#include <algorithm>

#include "item.h"

namespace expand_tool {

const char* attribute_name(uint8_t attribute) {
  return attribute == VORN_ATTR_DTOR ? "dtor" : "vorn";
}

namespace {

// An identifier as a path segment: a raw one is the same name.
std::string segment(const token& t) {
  std::string name = str(t.spelling);
  return name.compare(0, 2, "r#") == 0 ? name.substr(2) : name;
}

bool colons_at(const vorn::token_list& ts, uint32_t at, uint32_t end) {
  return at + 1 < end && ts[at].is_punct(':') && ts[at].space == vorn::spacing::joint &&
         ts[at + 1].is_punct(':');
}

// The path segment at `i` (`$crate` is one identifier of the file's);
// moves `i` past it. False when no segment starts there.
bool read_segment(const vorn::token_list& ts, uint32_t& i, uint32_t end, std::string& out) {
  if (i >= end || ts[i].kind != token_kind::ident) return false;
  out = segment(ts[i]);
  ++i;
  return true;
}

// The attribute at `hash` (`#` and its brackets) is a path that names one
// of the macros, with arguments in one group or none. Returns the
// attribute, or -1.
int macro_attribute(const vorn::token_list& ts, uint32_t hash, const attribute_paths& paths) {
  uint32_t group = next_sibling(ts, hash);
  uint32_t i = group + 1;
  uint32_t end = group + 1 + ts[group].size;
  if (colons_at(ts, i, end)) i += 2;
  std::vector<std::string> path;
  for (std::string name; read_segment(ts, i, end, name);) {
    path.push_back(name);
    if (!colons_at(ts, i, end)) break;
    i += 2;
  }
  if (i > group + 1 && ts[i - 1].is_punct(':')) return -1;  // `::` ends the path
  if (i < end && ts[i].kind == token_kind::group) i = next_sibling(ts, i);
  if (i != end || !paths.names_macro(path)) return -1;
  return path.back() == "dtor" ? VORN_ATTR_DTOR : VORN_ATTR_VORN;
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

// Use trees nested deeper than this are left as they are.
constexpr int use_depth_limit = 64;

// Which imports the printed file no longer needs: those of the crate
// (`vorn`, `vorn::…`), which exports the two macros only, and those of
// the attributes through another path, whose items the printed file has
// expanded. A re-export goes too: a crate that uses the attributes through
// it is expanded with `--also`, and no longer needs it either.
struct use_tree {
  const source_file& f;
  const attribute_paths& paths;
  std::vector<text_cut>& cuts;

  bool names_vorn(const std::vector<std::string>& path) const {
    return !path.empty() && (path[0] == "vorn" || (path.size() > 1 && paths.names_macro(path)));
  }

  // Whether every import of the tree in records [b, e) below `path` goes;
  // when only some of a group's do, cuts leave those out.
  bool goes(uint32_t b, uint32_t e, std::vector<std::string> path, int depth) {
    const vorn::token_list& ts = f.ts();
    uint32_t i = b;
    if (colons_at(ts, i, e)) i += 2;
    for (std::string name;;) {
      // A glob imports from a module, which the attributes are not: only
      // the crate's goes.
      if (i < e && ts[i].is_punct('*')) return i + 1 == e && !path.empty() && path[0] == "vorn";
      if (i < e && ts[i].is_group(vorn::delimiter::brace)) {
        if (next_sibling(ts, i) != e) return false;
        if (!path.empty() && path[0] == "vorn") return true;
        return depth < use_depth_limit && group_goes(i, path, depth + 1);
      }
      if (!read_segment(ts, i, e, name)) return false;
      path.push_back(name);
      if (!colons_at(ts, i, e)) break;
      i += 2;
    }
    if (i + 1 < e && ts[i].is_ident("as")) i += 2;
    if (i != e) return false;
    if (path.size() > 1 && path.back() == "self") path.pop_back();
    return names_vorn(path);
  }

  bool group_goes(uint32_t group, const std::vector<std::string>& path, int depth) {
    const vorn::token_list& ts = f.ts();
    struct child {
      uint32_t begin, end;  // records
      bool goes;
    };
    std::vector<child> children;
    uint32_t end = group + 1 + ts[group].size;
    for (uint32_t b = group + 1; b < end;) {
      uint32_t e = b;
      while (e < end && !ts[e].is_punct(',')) e = next_sibling(ts, e);
      if (e > b) children.push_back(child{b, e, goes(b, e, path, depth)});
      b = e < end ? e + 1 : e;
    }
    size_t last_kept = children.size();
    for (size_t k = 0; k < children.size(); ++k)
      if (!children[k].goes) last_kept = k;
    if (last_kept == children.size()) return !children.empty();
    auto text_begin = [&](const child& c) { return f.extents[c.begin].begin; };
    auto text_end = [&](const child& c) {
      uint32_t last = c.begin;
      for (uint32_t k = c.begin; k < c.end; k = next_sibling(ts, k)) last = k;
      return f.extents[last].end;
    };
    // A child before the last kept one goes with the comma and blanks
    // after it; those after it go with the comma in front of them.
    for (size_t k = 0; k < last_kept; ++k)
      if (children[k].goes)
        cuts.push_back(text_cut{text_begin(children[k]), text_begin(children[k + 1])});
    if (last_kept + 1 < children.size())
      cuts.push_back(text_cut{text_end(children[last_kept]), text_end(children.back())});
    return false;
  }
};

// Where the `use` or `extern crate` item at `i` (after its attributes)
// ends: the record after its `;`, or 0 when no such item starts there.
// Only what an import holds is walked (names, `::`, `*`, brace groups), so
// a `use` that starts no item (`impl Trait + use<'a>`) ends the walk at
// once instead of at the end of the group. `reached`: where the walk
// stopped, the `;` included.
uint32_t import_end(const vorn::token_list& ts, uint32_t i, uint32_t end, uint32_t& reached) {
  reached = i + 1;
  if (ts[i].is_ident("pub")) {
    i = next_sibling(ts, i);
    if (i < end && ts[i].is_group(vorn::delimiter::parenthesis)) i = next_sibling(ts, i);
  }
  if (i < end && ts[i].is_ident("extern")) {
    if (i + 1 >= end || !ts[i + 1].is_ident("crate")) return 0;
    ++i;
  } else if (i >= end || !ts[i].is_ident("use")) {
    return 0;
  }
  for (i = next_sibling(ts, i); i < end; i = next_sibling(ts, i)) {
    reached = next_sibling(ts, i);
    const token& t = ts[i];
    if (t.is_punct(';')) return reached;
    if (t.kind != token_kind::ident && !t.is_punct(':') && !t.is_punct('*') &&
        !t.is_group(vorn::delimiter::brace))
      return 0;
  }
  return 0;
}

// Whether the `use` or `extern crate` item at `i` (after its attributes),
// which ends before `end`, is one that the printed file no longer needs as
// a whole; a `use` that it needs in part gets cuts.
bool unneeded_import(const source_file& f, const attribute_paths& paths, uint32_t i, uint32_t end,
                     std::vector<text_cut>& cuts) {
  const vorn::token_list& ts = f.ts();
  if (ts[i].is_ident("pub")) {
    i = next_sibling(ts, i);
    if (ts[i].is_group(vorn::delimiter::parenthesis)) i = next_sibling(ts, i);
  }
  if (ts[i].is_ident("extern")) return i + 2 < end && ts[i + 2].is_ident("vorn");
  use_tree tree{f, paths, cuts};
  return tree.goes(i + 1, end - 1, {}, 0);
}

}  // namespace

bool attribute_paths::add_prefix(const std::string& path) {
  if (path.size() >= UINT32_MAX) return false;
  vorn::lex_result lexed = vorn::lex(vorn::text(path.data(), uint32_t(path.size())));
  if (!lexed.ok) return false;
  const vorn::token_list& ts = lexed.tokens;
  uint32_t i = 0;
  if (colons_at(ts, i, ts.size())) i += 2;
  std::vector<std::string> segments;
  while (i < ts.size() && ts[i].kind == token_kind::ident) {
    segments.push_back(segment(ts[i++]));
    if (!colons_at(ts, i, ts.size())) break;
    i += 2;
  }
  if (segments.empty() || i != ts.size() || ts[i - 1].is_punct(':')) return false;
  prefixes.push_back(segments);
  return true;
}

bool attribute_paths::names_macro(const std::vector<std::string>& segments) const {
  if (segments.empty() || (segments.back() != "vorn" && segments.back() != "dtor")) return false;
  if (segments.size() == 1) return true;
  for (const char* start : {"crate", "self", "super", "$crate", "vorn"})
    if (segments[0] == start) return true;
  for (const std::vector<std::string>& p : prefixes)
    if (segments.size() > p.size() && std::equal(p.begin(), p.end(), segments.begin())) return true;
  return false;
}

// Finds the items, with an explicit list of groups to visit instead of
// recursion; an attribute that stands on no item is a problem.
void find_items(const source_file& f, const attribute_paths& paths, std::vector<found_item>& items,
                std::vector<text_cut>& cuts, std::vector<problem>& problems) {
  const vorn::token_list& ts = f.ts();
  std::vector<vorn::range> pending{vorn::range{0, ts.size()}};
  while (!pending.empty()) {
    vorn::range r = pending.back();
    pending.pop_back();
    // An item that runs past the end of the group is blamed on its last
    // record, as the compiler does.
    uint32_t end_span = vorn::call_site;
    for (uint32_t i = r.begin; i < r.end; i = next_sibling(ts, i)) end_span = ts[i].span;
    uint32_t scanned = 0;       // where the walk for the last import stopped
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
          int a = macro_attribute(ts, i, paths);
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
        vorn::parse_result parsed =
            vorn::parse_item_prefix(ts, vorn::range{run, r.end}, end_span, item_end);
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
      // A walk that starts inside the last one's stretch would stop where
      // it did: each record is walked once.
      if (attribute < 0 && i >= scanned &&
          (t.is_ident("use") || t.is_ident("extern") || t.is_ident("pub"))) {
        uint32_t begin = run == UINT32_MAX ? i : run;
        uint32_t item_end = import_end(ts, i, r.end, scanned);
        if (item_end != 0 && unneeded_import(f, paths, i, item_end, cuts)) {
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
  // The groups were visited in no order.
  std::sort(cuts.begin(), cuts.end(),
            [](const text_cut& a, const text_cut& b) { return a.begin < b.begin; });
}

}  // namespace expand_tool
