// Item model and parser. Pieces of an item are ranges of sibling records of
// the input stream, so re-emitting a piece re-emits the host's own trees.
#pragma once

#include "../tokens/tokens.h"

namespace vorn {

constexpr uint32_t no_token = u32_max;

enum class item_kind : uint8_t {
  constant,
  enumeration,
  extern_crate,
  function,
  foreign_block,
  implementation,
  macro_invocation,
  module,
  static_item,
  structure,
  trait,
  trait_alias,
  type_alias,
  union_item,
  use_declaration,
  unmodelled,
};

const char* item_kind_name(item_kind k);

// One attribute, read from a run of attributes with `read_attribute`.
struct attribute {
  bool inner = false;
  // `#`, the optional `!` and the bracket group, as siblings of one stream.
  range tokens;
  uint32_t group = no_token;  // the bracket group, the last of `tokens`
  // The path's records, `::` included, looked up through invisible groups
  // and through `unsafe(...)`: siblings of whichever stream holds them.
  range path;
};

// The attribute that starts at `at` of a run of attributes that the parser
// accepted.
attribute read_attribute(const token_list& ts, uint32_t at);

enum class visibility_kind : uint8_t { inherited, pub, restricted };

struct visibility {
  visibility_kind kind = visibility_kind::inherited;
  range tokens;
};

struct fn_item {
  range outer_attrs;  // the attributes in front of the item
  range inner_attrs;  // the body's inner attributes, inside the body
  visibility vis;
  uint32_t const_kw = no_token;
  uint32_t async_kw = no_token;
  uint32_t unsafe_kw = no_token;
  uint32_t safe_kw = no_token;  // only valid in `unsafe extern` blocks
  uint32_t extern_kw = no_token;
  uint32_t abi_name = no_token;  // string literal after `extern`
  uint32_t fn_kw = no_token;
  uint32_t ident = no_token;
  range generics;              // `<...>`, possibly empty
  range where_clause;          // `where` and its predicates, possibly empty
  uint32_t params = no_token;  // the parenthesis group
  uint32_t param_count = 0;    // the variadic marker is not counted
  bool variadic = false;
  range return_type;         // `->` and the type; empty when absent
  uint32_t body = no_token;  // brace group, or the invisible group around it
  range statements;          // the body's records after its inner attributes
};

struct static_item {
  range attrs;
  visibility vis;
  uint32_t static_kw = no_token;
  uint32_t mut_kw = no_token;
  uint32_t ident = no_token;
  range type;
  range expr;
};

struct parse_error {
  const char* message = nullptr;
  uint32_t span = call_site;  // the input record at which parsing failed
};

struct item {
  item_kind kind = item_kind::unmodelled;
  uint32_t keyword = no_token;  // the record after the attributes and visibility
  fn_item fn;                   // kind == function
  static_item stat;             // kind == static_item
};

struct parse_result {
  bool ok = false;
  item value;
  parse_error error;  // when not ok
};

// The whole stream must form exactly one item.
parse_result parse_item(const token_list& input);
// The item that starts the siblings `r` of `input`, which may go on after
// it (a tool that finds items in a whole file needs to know where each one
// ends): when it parses, `item_end` is the sibling after it. Running out of
// `r` blames `end_span`, which the caller finds once for all the items of
// `r`: found here, it would cost a walk to the end of `r` for each one.
parse_result parse_item_prefix(const token_list& input, range r, uint32_t end_span,
                               uint32_t& item_end);
parse_result parse_fn_item(const token_list& input);

}  // namespace vorn
