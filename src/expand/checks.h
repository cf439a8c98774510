// Every refusal of an item that parsed: the checks, in the order the
// entry points and the expansions run them, and their messages. A refused
// item comes back as written after a compile error at the token that
// causes the refusal (`refuse` in expand.h).
#pragma once

#include "../parse/item.h"
#include "../tokens/tokens.h"

namespace vorn {

namespace texts {

// The refusals' messages; `$attribute` is the attribute's name.
inline constexpr const char* not_fn_or_static = "#[vorn] items must be functions or static globals";
inline constexpr const char* no_parameters = "#[$attribute] methods may not have parameters";
inline constexpr const char* no_return_type = "#[$attribute] methods must not have return types";
inline constexpr const char* no_async = "#[$attribute] methods must not be async";
inline constexpr const char* no_generics = "#[$attribute] methods must not have generic parameters";
inline constexpr const char* no_where_clause = "#[$attribute] methods must not have where clauses";
inline constexpr const char* static_mutable =
    "#[vorn]-annotated static objects must not be mutable";
// `$name`: the attribute the static may not carry.
inline constexpr const char* static_attribute =
    "#[vorn]-annotated static objects do not support #[$name]";
// The attributes that would place or name the symbol of a static: under
// `#[vorn]` they would land on the handle, not on the value.
inline constexpr const char* static_symbol_attributes[] = {"no_mangle", "export_name",
                                                           "link_section"};
}  // namespace texts

// Why an item is refused: the message, and the input record that causes
// it, where the compiler reports it.
struct refusal {
  text_buffer message;
  uint32_t at = call_site;
};

// False, with the message of the first shape rule that `f` breaks (naming
// `attribute`) and the record that breaks it in `r`, if it breaks one:
// `async`, generic parameters, parameters (a C-variadic `...` among them),
// a return type (its first record after `->`) or a `where` clause. What the
// expansion would drop or change is refused, never dropped.
bool check_function_shape(text attribute, const fn_item& f, refusal& r);

// False, with the refusal in `r`, for a static that is `mut` (at `mut`),
// or that carries an attribute whose path has a segment that names the
// static's symbol or section (`no_mangle`, `export_name`, `link_section`,
// raw or not; at the attribute's bracket group): on the handle, these
// would name or place the wrong object.
bool check_static(const token_list& input, const static_item& s, refusal& r);

}  // namespace vorn
