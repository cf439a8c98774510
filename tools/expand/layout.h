// Printing the file with every found item replaced by its expansion, laid
// out for reading, and every use of the crate left out.
#pragma once

#include <string>
#include <vector>

#include "find.h"

namespace expand_tool {

// Appends the printed file to `out`, without the text of `cuts`, and the
// refused items to `problems`; false when the core's output could not be
// laid out (an internal error).
bool print_file(const source_file& f, std::vector<found_item>& items,
                const std::vector<text_cut>& cuts, int edition, std::string& out,
                std::vector<problem>& problems);

}  // namespace expand_tool
