// The three expansions and the two attribute entry points.
#pragma once

#include "item.h"
#include "outcome.h"
#include "rules.h"

namespace vorn {

outcome expand_startup(const fn_item& f, const token_list& input, const options& opts);
outcome expand_static(const static_item& s, const token_list& input);
outcome expand_exit(const fn_item& f, const token_list& input);

// Entry points; the attribute's own arguments never reach them.
outcome vorn(const token_list& input, const options& opts);
outcome dtor(const token_list& input, const options& opts);

}  // namespace vorn
