// Item model and parser. Pieces of an item are ranges of sibling records of
// the input stream, so re-emitting a piece re-emits the host's own trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tokens.h"

namespace vorn {

constexpr std::uint32_t no_token = UINT32_MAX;

enum class item_kind : std::uint8_t {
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

struct attribute {
  bool inner = false;
  // `#`, the optional `!` and the bracket group, as siblings of one stream.
  range tokens;
  // Path segments as written (`r#` kept), looked up through invisible groups.
  std::vector<std::string> path;
};

enum class visibility_kind : std::uint8_t { inherited, pub, restricted };

struct visibility {
  visibility_kind kind = visibility_kind::inherited;
  range tokens;
};

struct fn_item {
  std::vector<attribute> attrs;  // outer attributes, then the body's inner ones
  visibility vis;
  std::uint32_t const_kw = no_token;
  std::uint32_t async_kw = no_token;
  std::uint32_t unsafe_kw = no_token;
  std::uint32_t extern_kw = no_token;
  std::uint32_t abi_name = no_token;  // string literal after `extern`
  std::uint32_t fn_kw = no_token;
  std::uint32_t ident = no_token;
  range generics;                   // `<...>`, possibly empty
  range where_clause;               // `where` and its predicates, possibly empty
  std::uint32_t params = no_token;  // the parenthesis group
  std::uint32_t param_count = 0;    // the variadic marker is not counted
  bool variadic = false;
  range return_type;              // `->` and the type; empty when absent
  std::uint32_t body = no_token;  // brace group, or the invisible group around it
  range statements;               // the body's records after its inner attributes
};

struct static_item {
  std::vector<attribute> attrs;
  visibility vis;
  std::uint32_t static_kw = no_token;
  std::uint32_t mut_kw = no_token;
  std::uint32_t ident = no_token;
  range type;
  range expr;
};

struct parse_error {
  std::string message;
  std::uint32_t span = call_site;  // the input record at which parsing failed
};

struct item {
  item_kind kind = item_kind::unmodelled;
  fn_item fn;        // kind == function
  static_item stat;  // kind == static_item
};

struct parse_result {
  std::optional<item> value;
  std::vector<parse_error> errors;
};

// The whole stream must form exactly one item.
parse_result parse_item(const token_list& input);
parse_result parse_fn_item(const token_list& input);

}  // namespace vorn
