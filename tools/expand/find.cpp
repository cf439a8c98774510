// Finding the items: each group of the file is walked for runs of outer
// attributes, and a run that holds one of the attributes makes the item
// after it, as the core's item parser delimits it, a found item.
#include "find.h"

#include <algorithm>

#include "expand/checks.h"
#include "parse/item.h"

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

// The records [begin, end) are a path that names one of the macros, with
// arguments in one group or none. Returns the attribute, or -1.
int macro_path(const vorn::token_list& ts, uint32_t begin, uint32_t end,
               const attribute_paths& paths) {
  uint32_t i = begin;
  if (colons_at(ts, i, end)) i += 2;
  std::vector<std::string> path;
  for (std::string name; read_segment(ts, i, end, name);) {
    path.push_back(name);
    if (!colons_at(ts, i, end)) break;
    i += 2;
  }
  if (i > begin && ts[i - 1].is_punct(':')) return -1;  // `::` ends the path
  if (i < end && ts[i].kind == token_kind::group) i = next_sibling(ts, i);
  if (i != end || !paths.names_macro(path)) return -1;
  return path.back() == "dtor" ? VORN_ATTR_DTOR : VORN_ATTR_VORN;
}

// The attribute at `hash` (`#` and its brackets) names one of the macros:
// the attribute, or -1.
int macro_attribute(const vorn::token_list& ts, uint32_t hash, const attribute_paths& paths) {
  uint32_t group = next_sibling(ts, hash);
  return macro_path(ts, group + 1, group + 1 + ts[group].size, paths);
}

// The records [begin, end) are the name `word` and a parenthesis group.
bool call_of(const vorn::token_list& ts, uint32_t begin, uint32_t end, const char* word) {
  return end - begin >= 2 && ts[begin].kind == token_kind::ident && segment(ts[begin]) == word &&
         ts[begin + 1].is_group(vorn::delimiter::parenthesis) && next_sibling(ts, begin + 1) == end;
}

// The first segment of the attribute path in [begin, end), looked for
// through `unsafe(...)`, that names a static's symbol or section
// (`no_mangle`, `export_name`, `link_section`): what the core refuses on a
// static. Null when none does.
const char* symbol_attribute(const vorn::token_list& ts, uint32_t begin, uint32_t end) {
  while (call_of(ts, begin, end, "unsafe")) {
    uint32_t group = begin + 1;
    begin = group + 1;
    end = group + 1 + ts[group].size;
  }
  for (uint32_t i = begin; i < end && ts[i].kind != token_kind::group; i = next_sibling(ts, i)) {
    if (ts[i].kind != token_kind::ident) continue;
    for (const char* name : vorn::texts::static_symbol_attributes)
      if (segment(ts[i]) == name) return name;
  }
  return nullptr;
}

// The comma-separated parts of the group at `group`; false when one
// before the last is empty.
bool parts_of(const vorn::token_list& ts, uint32_t group, std::vector<vorn::range>& parts) {
  uint32_t end = group + 1 + ts[group].size;
  for (uint32_t b = group + 1; b < end;) {
    uint32_t e = b;
    while (e < end && !ts[e].is_punct(',')) e = next_sibling(ts, e);
    if (e == b) return false;
    parts.push_back(vorn::range{b, e});
    b = e < end ? e + 1 : e;
  }
  return true;
}

// What a `#[cfg_attr(predicate, attribute, ...)]` holds, in its own list
// and in the lists of the `cfg_attr`s inside it.
struct cfg_attr_info {
  bool valid = false;  // of that form
  vorn::range predicate;
  std::vector<vorn::range> entries;  // its own list
  int macro_entry = -1;              // the first of `entries` that names one of the macros
  int attribute = -1;                // the first one named, in any list
  int macros = 0;                    // how many of `entries` name one
  bool deep_macro = false;           // one is named in a nested list
  bool any_cfg = false;              // `cfg(...)` in a list
  bool deep_cfg = false;             // in a nested one
  const char* symbol = nullptr;      // a static's symbol attribute in a list
  bool deep_symbol = false;          // in a nested one
};

// The `cfg_attr` at `hash`, its nested lists walked with a stack.
cfg_attr_info read_cfg_attr(const vorn::token_list& ts, uint32_t hash,
                            const attribute_paths& paths) {
  cfg_attr_info info;
  uint32_t bracket = next_sibling(ts, hash);
  uint32_t inside = bracket + 1, inside_end = bracket + 1 + ts[bracket].size;
  if (!call_of(ts, inside, inside_end, "cfg_attr")) return info;
  std::vector<vorn::range> parts;
  if (!parts_of(ts, inside + 1, parts) || parts.empty()) return info;
  info.valid = true;
  info.predicate = parts[0];
  info.entries.assign(parts.begin() + 1, parts.end());
  struct list {
    std::vector<vorn::range> entries;
    bool nested;
  };
  std::vector<list> pending{list{info.entries, false}};
  while (!pending.empty()) {
    list l = std::move(pending.back());
    pending.pop_back();
    for (size_t k = 0; k < l.entries.size(); ++k) {
      vorn::range e = l.entries[k];
      int a = macro_path(ts, e.begin, e.end, paths);
      if (a >= 0) {
        if (info.attribute < 0) info.attribute = a;
        if (l.nested) {
          info.deep_macro = true;
        } else if (info.macros++ == 0) {
          info.macro_entry = int(k);
        }
      } else if (call_of(ts, e.begin, e.end, "cfg")) {
        info.any_cfg = true;
        info.deep_cfg = info.deep_cfg || l.nested;
      } else if (call_of(ts, e.begin, e.end, "cfg_attr")) {
        std::vector<vorn::range> nested;
        parts_of(ts, e.begin + 1, nested);
        if (!nested.empty()) nested.erase(nested.begin());
        pending.push_back(list{std::move(nested), true});
      } else if (const char* symbol = symbol_attribute(ts, e.begin, e.end)) {
        if (!info.symbol) info.symbol = symbol;
        info.deep_symbol = info.deep_symbol || l.nested;
      }
    }
  }
  return info;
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

// The outer attributes in front of an item.
struct attribute_run {
  uint32_t begin;                          // the first one's `#`
  const std::vector<uint32_t>& macros;     // the `#` of those that name one of the macros
  const std::vector<uint32_t>& cfg_attrs;  // and of the `cfg_attr`s
  const std::vector<uint32_t>& cfgs;       // and of the `cfg`s
};

// The macro that the attribute at `hash` names, itself or in a
// `cfg_attr`: the first one.
uint8_t macro_named(const source_file& f, const attribute_paths& paths, uint32_t hash) {
  int a = macro_attribute(f.ts(), hash, paths);
  if (a < 0) a = read_cfg_attr(f.ts(), hash, paths).attribute;
  return static_cast<uint8_t>(a);
}

std::string attribute_text(uint8_t attribute) {
  return std::string("#[") + attribute_name(attribute) + "]";
}

// Makes `it` of the item after `attrs`, which name one of the macros, when
// it parses and can be expanded: the compiler takes the `cfg_attr`s apart
// before the macro sees the item, and the tool can when the attribute is
// an entry of one's own list, beside no other; what the core treats
// apart (a `cfg`, a static's `no_mangle`) must not be hidden in another.
// An item that is not expanded, or an attribute left for the compiler,
// sets `unexpanded`.
bool item_under(const source_file& f, const attribute_paths& paths, const attribute_run& attrs,
                uint32_t end, uint32_t end_span, found_item& it, bool& unexpanded,
                std::vector<problem>& problems) {
  const vorn::token_list& ts = f.ts();
  uint32_t first = attrs.macros[0];
  int plain = macro_attribute(ts, first, paths);
  cfg_attr_info info;
  if (plain < 0) info = read_cfg_attr(ts, first, paths);
  uint8_t attribute = static_cast<uint8_t>(plain >= 0 ? plain : info.attribute);
  std::string name = attribute_text(attribute);
  uint32_t item_end = 0;
  vorn::parse_result parsed =
      vorn::parse_item_prefix(ts, vorn::range{attrs.begin, end}, end_span, item_end);
  if (!parsed.ok) {
    uint32_t at = parsed.error.span == vorn::call_site ? first : parsed.error.span;
    problems.push_back(
        problem{f.extents[at].begin, std::string(parsed.error.message) + " after " + name});
    unexpanded = true;
    return false;
  }
  auto refuse = [&](uint32_t at, const std::string& why) {
    problems.push_back(problem{
        f.extents[at].begin, why + "; the item stays as written, with the imports of vorn", true});
    unexpanded = true;
    return false;
  };
  bool is_static = parsed.value.kind == vorn::item_kind::static_item;
  std::string past = name + " is not expanded past ";
  for (uint32_t c : attrs.cfg_attrs) {
    if (c == first) continue;
    cfg_attr_info other = read_cfg_attr(ts, c, paths);
    if (other.any_cfg) return refuse(c, past + "a `cfg` under `cfg_attr`");
    if (other.symbol && is_static)
      return refuse(c, past + "a `" + other.symbol + "` under `cfg_attr`");
  }
  if (plain < 0) {
    if (attrs.macros.size() > 1 || info.macros > 1)
      return refuse(first,
                    name + " under `cfg_attr` beside another #[vorn] or #[dtor] is not expanded");
    if (info.macros == 0 || info.deep_macro)
      return refuse(first, name + " in a `cfg_attr` inside another is not expanded");
    if (info.deep_cfg) return refuse(first, past + "a `cfg` under a nested `cfg_attr`");
    if (info.deep_symbol && is_static)
      return refuse(first, past + "a `" + info.symbol + "` under a nested `cfg_attr`");
  }
  it.begin = attrs.begin;
  it.end = item_end;
  for (uint32_t k = attrs.begin; k < item_end; k = next_sibling(ts, k))
    it.text_end = f.extents[k].end;
  it.attribute_at = first;
  it.attribute = attribute;
  it.cfgs = attrs.cfgs;
  if (plain < 0) {
    it.in_cfg_attr = true;
    it.predicate = info.predicate;
    for (size_t k = 0; k < info.entries.size(); ++k) {
      vorn::range e = info.entries[k];
      if (int(k) == info.macro_entry) {
        it.entry_at = e.begin;
      } else if (call_of(ts, e.begin, e.end, "cfg")) {
        it.lifted_cfgs.push_back(e);
      } else {
        it.lifted.push_back(e);
      }
    }
  }
  // The macro copies the attributes after it onto the item it writes, and
  // the compiler expands those there: as it would have after the macro.
  for (size_t k = 1; k < attrs.macros.size(); ++k) {
    uint32_t later = attrs.macros[k];
    problems.push_back(problem{f.extents[later].begin,
                               attribute_text(macro_named(f, paths, later)) + " after " + name +
                                   " is left for the compiler to expand, with the imports of vorn",
                               true});
    unexpanded = true;
  }
  return true;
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
  bool unexpanded = false;  // some attribute stays in the printed file
  while (!pending.empty()) {
    vorn::range r = pending.back();
    pending.pop_back();
    // An item that runs past the end of the group is blamed on its last
    // record, as the compiler does.
    uint32_t end_span = vorn::call_site;
    for (uint32_t i = r.begin; i < r.end; i = next_sibling(ts, i)) end_span = ts[i].span;
    uint32_t scanned = 0;             // where the walk for the last import stopped
    uint32_t run = UINT32_MAX;        // where the current run of attributes starts
    std::vector<uint32_t> macros;     // the `#` of each attribute that names one of the macros
    std::vector<uint32_t> cfg_attrs;  // and of each `cfg_attr`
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
          if (macro_attribute(ts, i, paths) >= 0) {
            macros.push_back(i);
          } else if (is_cfg(ts, i)) {
            cfgs.push_back(i);
          } else {
            cfg_attr_info info = read_cfg_attr(ts, i, paths);
            if (info.valid) cfg_attrs.push_back(i);
            if (info.attribute >= 0) macros.push_back(i);
          }
        }
        prev2 = UINT32_MAX;
        prev = UINT32_MAX;
        i = next_sibling(ts, bracket);
        continue;
      }
      if (!macros.empty()) {
        found_item it;
        attribute_run attrs{run, macros, cfg_attrs, cfgs};
        if (item_under(f, paths, attrs, r.end, end_span, it, unexpanded, problems))
          items.push_back(std::move(it));
      }
      // A walk that starts inside the last one's stretch would stop where
      // it did: each record is walked once.
      if (macros.empty() && i >= scanned &&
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
      macros.clear();
      cfg_attrs.clear();
      cfgs.clear();
      if (t.kind == token_kind::group && t.size > 0 && !is_macro_group(ts, prev, prev2))
        pending.push_back(vorn::range{i + 1, next});
      prev2 = prev;
      prev = i;
      i = next;
    }
    // Attributes at the end of a group stand on nothing.
    if (!macros.empty()) {
      problems.push_back(problem{f.extents[macros[0]].begin,
                                 std::string("expected an item after #[") +
                                     attribute_name(macro_named(f, paths, macros[0])) + "]"});
      unexpanded = true;
    }
  }
  // An item under a `cfg_attr` is printed twice, once expanded and once as
  // written, and so is every item inside it: one under a `cfg_attr` in
  // there would double the text again, and so on for each level. It stays
  // as written, for the compiler to expand.
  std::sort(items.begin(), items.end(),
            [](const found_item& a, const found_item& b) { return a.begin < b.begin; });
  uint32_t twice_until = 0;  // the end of the last item under a `cfg_attr`
  std::vector<found_item> kept;
  for (found_item& it : items) {
    if (it.in_cfg_attr && it.begin < twice_until) {
      problems.push_back(problem{f.extents[it.attribute_at].begin,
                                 attribute_text(it.attribute) +
                                     " under `cfg_attr` inside an item under another is not "
                                     "expanded; the item stays as written, with the imports "
                                     "of vorn",
                                 true});
      unexpanded = true;
      continue;
    }
    if (it.in_cfg_attr) twice_until = it.end;
    kept.push_back(std::move(it));
  }
  items = std::move(kept);
  // An attribute left in the printed file needs the crate: no import goes.
  if (unexpanded) {
    items.erase(
        std::remove_if(items.begin(), items.end(), [](const found_item& it) { return it.import; }),
        items.end());
    cuts.clear();
  }
  // The groups were visited in no order.
  std::sort(cuts.begin(), cuts.end(),
            [](const text_cut& a, const text_cut& b) { return a.begin < b.begin; });
}

}  // namespace expand_tool
