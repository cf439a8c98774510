// Rules shared by the expansions: the function shape checks, the
// generated-identifier rule, and the pieces that more than one expansion
// re-emits the same way.
#pragma once

#include "item.h"
#include "template.h"
#include "tokens.h"

namespace vorn {

// False, with the message of the first shape rule that `f` breaks (naming
// `attribute`) added to `message`, if it breaks one.
bool validate_item(text attribute, const fn_item& f, text_buffer& message);

// The text of the identifier at `ident` plus `suffix`, added to `name` when
// it is one identifier that is not a keyword: always for an identifier
// token with a suffix of ASCII identifier characters; otherwise false, with
// the abort message added to `message`.
bool generated_ident(const token_list& input, uint32_t ident, text suffix, text_buffer& name,
                     text_buffer& message);

// Whether a path of the attributes `attrs` has a segment `no_mangle`, raw
// (`r#no_mangle`) or not.
bool has_no_mangle(const token_list& input, range attrs);

// The `head` slot: visibility, `const`, `unsafe` or `safe`, `extern` with the
// function's own ABI if it has one, and a new `fn`, in the order the
// language accepts.
piece function_head(const fn_item& f);

}  // namespace vorn
