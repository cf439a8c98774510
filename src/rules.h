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
// `attribute`) and the record that breaks it in `r`, if it breaks one: the
// parameter list, or the return type's first record after `->`.
bool validate_item(text attribute, const fn_item& f, refusal& r);

// The text of the identifier at `ident` plus `suffix`, added to `name` when
// it is one identifier that is not a keyword: always for an identifier
// token with a suffix of ASCII identifier characters; otherwise false, with
// the abort message added to `message`.
bool generated_ident(const token_list& input, uint32_t ident, text suffix, text_buffer& name,
                     text_buffer& message);

// The bracket group of the first attribute of `attrs` whose path has a
// segment `no_mangle`, raw (`r#no_mangle`) or not; `no_token` if none has.
uint32_t no_mangle_attribute(const token_list& input, range attrs);

// The `head` slot: the function's qualifiers as written (visibility,
// `const`, `unsafe` or `safe`, `extern` with its ABI if it has one) and a
// new `fn`; `async` is left out.
piece function_head(const fn_item& f);

// The `no_unwind` slot, or with `end` the `no_unwind_end` slot: the guard
// around a call from the C runtime, or nothing where the compiler aborts a
// panic out of an `extern "C"` function on its own.
piece no_unwind(const fixed_outputs& fx, const options& opts, bool end);

}  // namespace vorn
