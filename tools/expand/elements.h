// What an expansion is laid out from: the core's output records turned
// into tokens, group opens and closes, and blobs of the user's own text
// copied from the file.
#pragma once

#include <string>
#include <vector>

#include "find.h"

namespace expand_tool {

struct element {
  enum class kind : uint8_t { token, open, close, blob } k = kind::token;
  std::string text;  // token
  token_kind tk = token_kind::ident;
  bool joint = false;
  bool created = false;
  char delim = 0;      // open, close: '(' '[' '{', or 0 for an invisible group
  uint32_t first = 0;  // blob: the first and the last tree of the file
  uint32_t last = 0;
  uint32_t partner = 0;  // open: its close
};

// The elements of the expanded item `it`; every open knows its close.
// Records the core should not have written set `internal`.
std::vector<element> elements(const source_file& f, const found_item& it, bool& internal);

}  // namespace expand_tool
