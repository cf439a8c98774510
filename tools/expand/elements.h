// What an expansion is laid out from: the core's output records turned
// into tokens, group opens and closes, and blobs of the user's own text
// copied from the file.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "find.h"

namespace expand_tool {

// What spacing needs to know of a token's text, found once for each
// element (for the runs of `lexed_runs`, once for all items).
struct text_traits {
  char punct = 0;              // a punctuation character's, or 0
  bool keyword = false;        // a keyword (`vorn::is_keyword`)
  bool paren_keyword = false;  // a keyword that `(` follows with a blank (`if (`)
};
text_traits ident_traits(std::string_view text);
inline text_traits traits_of(token_kind tk, std::string_view text) {
  if (tk == token_kind::ident) return ident_traits(text);
  text_traits t;
  if (tk == token_kind::punct && text.size() == 1) t.punct = text[0];
  return t;
}

// What a punctuation token does where it stands, which decides its blanks:
// a binary operator stands apart from its operands; a prefix operator, the
// brackets of generic arguments and a closure's bars keep close to what
// they hold. Found from the tokens around it (`assign_roles`, spacing.h).
enum class role : uint8_t {
  plain,
  binary,         // `a + b`, `a -> b`, `x = y`, `a < b`
  prefix,         // `!x`, `-x`, `*x`, `&x`
  angle_open,     // `Vec<`, `::<`, `impl<`
  angle_close,    // `>` of those
  closure_open,   // the first `|` of `|x|`
  closure_close,  // the second `|` of `|x|`, and `||`
  range,          // `..`, `..=`: close to both sides
};

struct element {
  // token: its text, which lies in the file, in the found item's output,
  // in a run of `lexed_runs` or in the `made` texts of `elements`.
  std::string_view text;
  // open, of a group in a run of `lexed_runs`: the group as printed, when
  // that depends on nothing around it.
  const std::string* flat = nullptr;
  uint32_t first = 0;  // blob: the first and the last tree of the file
  uint32_t last = 0;
  uint32_t partner = 0;  // open: its close
  text_traits traits;    // token
  enum class kind : uint8_t { token, open, close, blob } k = kind::token;
  token_kind tk = token_kind::ident;
  bool joint = false;
  bool created = false;
  char delim = 0;             // open, close: '(' '[' '{', or 0 for an invisible group
  bool breaks = false;        // open brace: laid out over lines
  bool lists = false;         // open brace, broken: each of its commas ends a line
  role r = role::plain;       // token
  bool ends_operand = false;  // blob: its last tree ends an operand (`x`, `f()`)
};

// A run of created source text, lexed into elements.
struct lexed_run {
  std::string source;
  vorn::lex_result lexed;
  std::vector<element> elements;
  std::deque<std::string> flats;  // what `flat` of the elements points to
  // What an item takes of the elements: those of a flat group, but for
  // its open and close, go without saying. `prepare` fills it.
  std::vector<element> used;
};

// The runs lexed so far, by their text: the core writes the same few runs
// of its templates for every item, and each is lexed once.
using lexed_runs = std::unordered_map<std::string_view, std::unique_ptr<lexed_run>>;

// The elements of the expanded item `it`, into `es` (emptied first, its
// memory kept for the next item); every open knows its close. Texts made
// for them (string literals) go to `made`, which must outlive them; a run
// lexed for the first time goes through `prepare`, which chooses the
// elements that an item uses. Records the core should not have written
// set `internal`.
void elements(const source_file& f, const found_item& it, lexed_runs& runs,
              std::deque<std::string>& made, const std::function<void(lexed_run&)>& prepare,
              std::vector<element>& es, bool& internal);

}  // namespace expand_tool
