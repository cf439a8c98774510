// The three expansions and the two attribute entry points. Each writes its
// output to `w` and says how it ended.
#pragma once

#include "../abi/writer.h"
#include "../parse/item.h"
#include "checks.h"
#include "outcome.h"
#include "pieces.h"

namespace vorn {

outcome expand_startup(const fn_item& f, const token_list& input, const options& opts, writer& w);
outcome expand_static(const static_item& s, const token_list& input, const options& opts,
                      writer& w);
outcome expand_exit(const fn_item& f, const token_list& input, const options& opts, writer& w);

// Entry points; the attribute's own arguments never reach them.
outcome expand_vorn(const token_list& input, const options& opts, writer& w);
outcome expand_dtor(const token_list& input, const options& opts, writer& w);

// Refuses the item: `::core::compile_error!` with `message` at the record
// `at`, then the item unchanged.
outcome refuse(text message, uint32_t at, const token_list& input, writer& w);
outcome refuse(const refusal& r, const token_list& input, writer& w);

// Writes `pieces` into the template `t`; the outcome of a finished
// expansion, or an internal error when the pieces do not fit.
outcome write_template(writer& w, const template_steps& t, const piece* pieces, uint32_t count,
                       const token_list& input);
template <uint32_t N>
outcome write_template(writer& w, const template_steps& t, const piece (&pieces)[N],
                       const token_list& input) {
  return write_template(w, t, pieces, N, input);
}

}  // namespace vorn
