// Handing a found item to the core through the C ABI, as the compiler
// hands it to the macro, and keeping the core's answer with the item.
#pragma once

#include "find.h"

namespace expand_tool {

// Expands `it` with the core's `flags` (VORN_FLAG_*).
void expand(const source_file& f, found_item& it, uint32_t flags);

// Frees what the expansion of `it` holds but its status and message.
void release(found_item& it);

}  // namespace expand_tool
