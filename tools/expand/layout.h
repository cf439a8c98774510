// Printing the file with every found item replaced by its expansion, laid
// out for reading, and every use of the crate left out.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "find.h"

namespace expand_tool {

// Writes the printed file to `to`, with the items expanded by the core's
// `flags` (VORN_FLAG_*) as it reaches them and without the text of `cuts`,
// and adds the refused items to `problems`; false when the core's output
// could not be laid out (an internal error).
bool print_file(const source_file& f, std::vector<found_item>& items,
                const std::vector<text_cut>& cuts, int edition, uint32_t flags, FILE* to,
                std::vector<problem>& problems);

}  // namespace expand_tool
