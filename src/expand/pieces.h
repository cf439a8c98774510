// What more than one expansion writes the same way: the generated-identifier
// rule, and the pieces of slots they share.
#pragma once

#include "../parse/item.h"
#include "../templates/fill.h"
#include "../tokens/tokens.h"

namespace vorn {

// The text of the identifier at `ident` plus `suffix`, added to `name` when
// it is one identifier that is not a keyword: always for an identifier
// token with a suffix of ASCII identifier characters; otherwise false, with
// the abort message added to `message`.
bool generated_ident(const token_list& input, uint32_t ident, text suffix, text_buffer& name,
                     text_buffer& message);

// The `head` slot: the function's qualifiers as written (visibility,
// `const`, `unsafe` or `safe`, `extern` with its ABI if it has one) and a
// new `fn`.
piece function_head(const fn_item& f);
// The `safety` slot of a registration that calls `f`: `unsafe` when `f` is.
piece call_safety(const fn_item& f);
// The `allow_deprecated` slot: the allow, for an item whose `attrs` make it
// `#[deprecated]` in a macro's output (a written-out one allows it anyway).
piece allow_deprecated(const prepared_outputs& fx, const options& opts, const token_list& input,
                       range attrs);
// The `name` slot: the item's name made anew at the call site, raw where
// it is a keyword of the edition that made tokens carry (a name of 2015).
piece name_anew(const token_list& input, uint32_t ident, text_buffer& storage);

}  // namespace vorn
