// libFuzzer target: any text that lexes goes through the C ABI as if the
// host had sent it, under both attributes; the result must be well formed.
#include <cstdlib>
#include <string>
#include <vector>

#include "tokens.h"
#include "vorn_abi.h"

namespace {

std::vector<vorn_node> to_nodes(const vorn::token_list& ts, std::string& text) {
  std::vector<vorn_node> nodes;
  for (const vorn::token& t : ts) {
    vorn_node n{};
    n.kind = t.kind == vorn::token_kind::ident     ? VORN_IDENT
             : t.kind == vorn::token_kind::punct   ? VORN_PUNCT
             : t.kind == vorn::token_kind::literal ? VORN_LITERAL
                                                   : VORN_GROUP;
    n.spacing = t.space == vorn::spacing::joint ? VORN_JOINT : VORN_ALONE;
    n.delimiter = static_cast<uint8_t>(t.delim);
    n.size = t.size;
    n.text_off = text.size();
    n.text_len = t.spelling.size;
    text.append(t.spelling.data, t.spelling.size);
    nodes.push_back(n);
  }
  return nodes;
}

void check(const vorn_result& r, size_t input_count) {
  if (r.status == VORN_INTERNAL) std::abort();
  long depth = 0;
  for (size_t i = 0; i < r.node_count; ++i) {
    const vorn_node& n = r.nodes[i];
    if (n.kind == VORN_GROUP) ++depth;
    if (n.kind == VORN_CLOSE && --depth < 0) std::abort();
    if (n.source != VORN_CALL_SITE && n.source >= input_count) std::abort();
    if (n.text_off + n.text_len > r.text_len) std::abort();
    if (n.kind == VORN_SOURCE &&
        !vorn::lex(vorn::text(r.text + n.text_off, static_cast<uint32_t>(n.text_len))).ok)
      std::abort();
  }
  if (depth != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  vorn::lex_result lexed =
      vorn::lex(vorn::text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)));
  if (!lexed.ok) return 0;
  std::string text;
  std::vector<vorn_node> nodes = to_nodes(lexed.tokens, text);
  for (uint8_t attribute : {VORN_ATTR_VORN, VORN_ATTR_DTOR}) {
    vorn_result r;
    vorn_expand(attribute, 0, nodes.data(), nodes.size(), text.data(), text.size(), &r);
    check(r, nodes.size());
    vorn_result_free(&r);
  }
  return 0;
}
