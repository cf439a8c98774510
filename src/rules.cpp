/*
 * Refuses functions of the wrong shape, derives new identifiers, searches attributes and builds a
 * function's head. Refusals return false and append to the caller's message. The head holds record
 * indices, so it must be filled with the token list `f` was parsed from.
 */
#include "rules.h"

namespace vorn {

bool validate_item(text attribute, const fn_item& f, text_buffer& message) {
  // The first broken rule wins: a `pub` function with parameters reports only its visibility.
  const char* broken = f.vis.kind != visibility_kind::inherited ? texts::no_visibility
                       : f.param_count > 0                      ? texts::no_parameters
                       : !f.return_type.empty()                 ? texts::no_return_type
                                                                : nullptr;
  if (!broken) return true;
  add_message(message, broken, "attribute", attribute);
  return false;
}

bool generated_ident(const token_list& input, uint32_t ident, text suffix, text_buffer& name,
                     text_buffer& message) {
  // `name` may already hold text: with "ab" in it, `foo` plus `_x` starts at 2, and only `foo_x`
  // is lexed.
  uint32_t start = name.size();
  name.add(input[ident].spelling).add(suffix);
  text made = name.view().sub(start, name.size());
  lex_result r = lex(made);
  text_buffer problem;
  if (!r.ok) {
    problem.add(r.error.message.view());
  } else if (r.tokens.size() != 1 || r.tokens[0].kind != token_kind::ident) {
    problem.add("expected exactly one identifier");
  } else if (is_keyword(r.tokens[0].spelling)) {
    problem.add("expected identifier, found keyword `").add(r.tokens[0].spelling).add("`");
  } else {
    return true;
  }
  // The parser's description in its debugging form.
  text_buffer description;
  description.add("Error(\"").add(problem.view()).add("\")");
  add_message(message, texts::bad_identifier, "description", description.view());
  return false;
}

bool has_no_mangle(const token_list& input, range attrs) {
  for (uint32_t at = attrs.begin; at < attrs.end;) {
    attribute a = read_attribute(input, at);
    // Any path segment can match, not just the last.
    for (uint32_t i = a.path.begin; i < a.path.end; i = next_sibling(input, i))
      if (input[i].is_ident(texts::no_mangle)) return true;
    at = a.tokens.end;
  }
  return false;
}

piece function_head(const fn_item& f) {
  piece p("head");
  p.add_trees(f.vis.tokens);
  if (f.const_kw != no_token) p.add_tree(f.const_kw);
  if (f.unsafe_kw != no_token) p.add_tree(f.unsafe_kw);
  if (f.abi_name != no_token) {
    // The end is exclusive, so + 1 keeps the ABI string: records 4 and 5 give [4, 6).
    p.add_trees(range{f.extern_kw, f.abi_name + 1});
  } else {
    p.add_ident("extern");
  }
  p.add_ident("fn");
  return p;
}

}  // namespace vorn
