/*
 * Decides whether a parsed item may be expanded. Each check stops at the first rule broken and
 * leaves a message and the record to blame, which `refuse` turns into a compile error.
 */
#include "checks.h"

#include "../templates/fill.h"

namespace vorn {

bool check_function_shape(text attribute, const fn_item& f, refusal& r) {
  const char* broken = nullptr;
  // In the order of the function's tokens. `<>` holds no parameter.
  if (f.async_kw != no_token) {
    broken = texts::no_async;
    r.at = f.async_kw;
  } else if (f.generics.end - f.generics.begin > 2) {
    // The brackets count as records: `<T>` spans three and is refused, `<>` spans two and passes.
    broken = texts::no_generics;
    r.at = f.generics.begin;
  } else if (f.param_count > 0 || f.variadic) {
    broken = texts::no_parameters;
    r.at = f.params;
  } else if (!f.return_type.empty()) {
    broken = texts::no_return_type;
    r.at = f.return_type.begin + 2;  // after the two records of `->`
  } else if (!f.where_clause.empty()) {
    broken = texts::no_where_clause;
    r.at = f.where_clause.begin;
  }
  if (!broken) return true;
  add_message(r.message, broken, "attribute", attribute);
  return false;
}

bool check_static(const token_list& input, const static_item& s, refusal& r) {
  if (s.mut_kw != no_token) {
    r.message.add(texts::static_mutable);
    r.at = s.mut_kw;
    return false;
  }
  for (uint32_t at = s.attrs.begin; at < s.attrs.end;) {
    // The path is read through an `unsafe(...)` wrapper, so `#[unsafe(no_mangle)]` is caught as
    // `no_mangle`.
    attribute a = read_attribute(input, at);
    for (uint32_t i = a.path.begin; i < a.path.end; i = next_sibling(input, i)) {
      for (const char* name : texts::static_symbol_attributes) {
        if (!names(input[i], name)) continue;
        add_message(r.message, texts::static_attribute, "name", name);
        r.at = a.group;
        return false;
      }
    }
    // The end of one attribute's bracket group is where the next one's `#` stands.
    at = a.tokens.end;
  }
  return true;
}

}  // namespace vorn
