// Rules shared by the expansions: the function shape checks, the
// generated-identifier rule, and the pieces that more than one expansion
// re-emits the same way.
#pragma once

#include "item.h"
#include "template.h"
#include "tokens.h"

namespace vorn {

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
// The text of the identifier at `ident` plus `suffix`, added to `name` when
// it is one identifier that is not a keyword: always for an identifier
// token with a suffix of ASCII identifier characters; otherwise false, with
// the abort message added to `message`.
bool generated_ident(const token_list& input, uint32_t ident, text suffix, text_buffer& name,
                     text_buffer& message);

// False, with the refusal in `r` at its bracket group, for the first
// attribute of a static's `attrs` whose path has a segment that names the
// static's symbol or section (`no_mangle`, `export_name`, `link_section`),
// raw (`r#no_mangle`) or not.
bool check_static_attributes(const token_list& input, range attrs, refusal& r);
// The `head` slot: the function's qualifiers as written (visibility,
// `const`, `unsafe` or `safe`, `extern` with its ABI if it has one) and a
// new `fn`.
piece function_head(const fn_item& f);
// The `safety` slot of a registration that calls `f`: `unsafe` when `f` is.
piece call_safety(const fn_item& f);
// The `allow_deprecated` slot: the allow, for an item whose `attrs` make it
// `#[deprecated]` in a macro's output (a written-out one allows it anyway).
piece allow_deprecated(const fixed_outputs& fx, const options& opts, const token_list& input,
                       range attrs);
// The `name` slot: the item's name made anew at the call site, raw where
// it is a keyword of the edition that made tokens carry (a name of 2015).
piece name_anew(const token_list& input, uint32_t ident, text_buffer& storage);

}  // namespace vorn
