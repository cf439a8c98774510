// The item as records of the C ABI, the attribute and its `cfg`s left
// out, and the core's answer kept for laying it out.
#include "call.h"

#include <algorithm>
#include <utility>

namespace expand_tool {

// Hands the item to the core as the compiler would: without the attribute
// itself and, since the compiler evaluates them first, without `cfg`.
void expand(const source_file& f, found_item& it, uint32_t flags) {
  const vorn::token_list& ts = f.ts();
  std::vector<vorn_node> in;
  std::string text;
  in.reserve(it.end - it.begin);
  it.map.reserve(it.end - it.begin);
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

  it.expanded = true;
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

void release(found_item& it) {
  std::vector<uint32_t>().swap(it.map);
  std::vector<vorn_node>().swap(it.nodes);
  std::string().swap(it.text);
}

}  // namespace expand_tool
