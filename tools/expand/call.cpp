// The item as records of the C ABI, the attribute and its `cfg`s left
// out, and the core's answer kept for laying it out.
#include "call.h"

#include <algorithm>
#include <utility>

namespace expand_tool {

// Hands the item to the core as the compiler would: without the attribute
// itself and, since the compiler evaluates them first, without `cfg`; an
// attribute's `cfg_attr` gives way to the other entries of its list, each
// an attribute of its own.
void expand(const source_file& f, found_item& it, uint32_t flags) {
  const vorn::token_list& ts = f.ts();
  std::vector<vorn_node> in;
  std::string text;
  in.reserve(it.end - it.begin);
  it.map.reserve(it.end - it.begin);
  it.made.reserve(it.end - it.begin);
  std::vector<uint32_t> skipped;
  skipped.push_back(it.attribute_at);
  skipped.insert(skipped.end(), it.cfgs.begin(), it.cfgs.end());
  auto add = [&](const token& t, uint32_t record, found_item::made_record made) {
    vorn_node n{};
    n.kind = t.kind == token_kind::ident     ? VORN_IDENT
             : t.kind == token_kind::punct   ? VORN_PUNCT
             : t.kind == token_kind::literal ? VORN_LITERAL
                                             : VORN_GROUP;
    n.spacing = t.space == vorn::spacing::joint ? VORN_JOINT : VORN_ALONE;
    n.delimiter = static_cast<uint8_t>(t.delim);
    n.size = t.size;  // the file's, less what is skipped below
    n.text_off = text.size();
    n.text_len = t.spelling.size;
    text.append(t.spelling.data, t.spelling.size);
    in.push_back(n);
    it.map.push_back(record);
    it.made.push_back(made);
  };
  // The records of a group end where its last descendant does.
  std::vector<std::pair<uint32_t, uint32_t>> open;  // (index in `in`, end in the file)
  for (uint32_t i = it.begin; i < it.end;) {
    while (!open.empty() && open.back().second <= i) {
      in[open.back().first].size = static_cast<uint32_t>(in.size() - open.back().first - 1);
      open.pop_back();
    }
    if (open.empty() && it.in_cfg_attr && i == it.attribute_at) {
      for (size_t k = 0; k < it.lifted.size(); ++k) {
        vorn::range e = it.lifted[k];
        token hash;
        hash.kind = token_kind::punct;
        hash.spelling = vorn::text("#");
        add(hash, e.begin, {int32_t(k), false});
        token brackets;
        brackets.kind = token_kind::group;
        brackets.delim = vorn::delimiter::bracket;
        brackets.size = e.end - e.begin;
        add(brackets, e.begin, {int32_t(k), true});
        for (uint32_t r = e.begin; r < e.end; ++r) add(ts[r], r, {});
      }
    }
    if (open.empty() && std::find(skipped.begin(), skipped.end(), i) != skipped.end()) {
      i = next_sibling(ts, next_sibling(ts, i));
      continue;
    }
    if (ts[i].kind == token_kind::group) open.emplace_back(in.size(), next_sibling(ts, i));
    add(ts[i], i, {});
    ++i;
  }
  for (; !open.empty(); open.pop_back())
    in[open.back().first].size = static_cast<uint32_t>(in.size() - open.back().first - 1);

  it.expanded = true;
  vorn_result r;
  vorn_expand(it.attribute, flags, in.data(), in.size(), text.data(), text.size(), &r);
  it.status = r.status;
  it.nodes.assign(r.nodes, r.nodes + r.node_count);
  it.text.assign(r.text ? r.text : "", r.text_len);
  it.message.assign(r.message ? r.message : "", r.message_len);
  it.error_at = f.extents[it.in_cfg_attr ? it.entry_at : it.attribute_at].begin;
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

void release(found_item& it) {
  std::vector<uint32_t>().swap(it.map);
  std::vector<found_item::made_record>().swap(it.made);
  std::vector<vorn_node>().swap(it.nodes);
  std::string().swap(it.text);
}

}  // namespace expand_tool
