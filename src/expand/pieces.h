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

// A name that an expansion makes from the item's: the slot it fills, the
// suffix it adds, and whether only the guard against unwinding uses it.
struct made_name {
  const char* slot;
  const char* suffix;
  bool guard_only = false;
};

// The names an expansion makes, each the item's name and its suffix
// (`generated_ident`), all in one buffer, and the pieces of their slots.
class made_names {
 public:
  static constexpr uint32_t most = 16;

  // Makes every name of `names` that a build with `opts` writes (the
  // guard's only where the compiler does not abort an unwinding panic
  // itself); false, with the abort message added to `message`, when one
  // is not an identifier.
  template <uint32_t N>
  bool make(const token_list& input, uint32_t ident, const made_name (&names)[N],
            const options& opts, text_buffer& message) {
    static_assert(N <= most, "made_names holds at most `most` names");
    return make(input, ident, names, N, opts, message);
  }
  // The piece of the slot `slot` with its made name at `span`; empty for a
  // name the build does not write.
  piece operator()(const char* slot, uint32_t span = call_site) const;

 private:
  bool make(const token_list& input, uint32_t ident, const made_name* names, uint32_t count,
            const options& opts, text_buffer& message);
  const made_name* names_ = nullptr;
  uint32_t count_ = 0;
  text_buffer text_;
  uint32_t ends_[most] = {};  // where each name ends in `text_`
};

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
