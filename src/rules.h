// Rules shared by the expansions: the fragments every expansion emits, the
// function shape checks and the generated-identifier rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "item.h"
#include "tokens.h"

namespace vorn {

struct options {
  bool used_linker = false;  // `#[used(linker)]` on start-up registration statics
};

// The fixed texts of the output.
enum class fixed_text {
  guard,
  section_table,
  compile_error,
  used,
  used_linker,
  startup,
  statics,
  exit
};

// The tokens of a fixed text. Each is lexed once per process, on first use,
// and only read afterwards; lexing them on every call was most of an
// expansion's cost. A text that does not lex is a bug and throws, to be
// caught at the boundary.
const token_list& fixed_tokens(fixed_text which);

// The guard against targets without a known initialiser section, naming
// `attribute` in its message.
token_list unsupported_target_guard(std::string_view attribute);
const token_list& section_table();

// Abort message of the first shape rule that `f` breaks, if any.
std::optional<std::string> validate_item(std::string_view name, const fn_item& f);

// Text of the identifier at `ident` plus `suffix`, lexed back into one
// identifier token at the call site; otherwise the abort message.
std::variant<token, std::string> generated_ident(const token_list& input, std::uint32_t ident,
                                                 std::string_view suffix);

// Pieces that the expansions re-emit; a static has outer attributes only.
token_list outer_attributes(const std::vector<attribute>& attrs, const token_list& input);
// visibility, `const`, `unsafe`, `extern` with the function's own ABI if it
// has one, and a new `fn`, in the order the language accepts.
token_list function_head(const fn_item& f, const token_list& input);

// Pieces for a template, moved in rather than copied.
template <typename... Parts>
std::vector<token_list> pieces(Parts&&... parts) {
  std::vector<token_list> all;
  all.reserve(sizeof...(parts));
  (all.push_back(std::forward<Parts>(parts)), ...);
  return all;
}

// A plain string literal at the call site whose value is `value`.
token string_literal(std::string_view value);

token_list refs_of(range r, const token_list& input);
token_list ref_of(std::uint32_t index);
token_list single(token t);

}  // namespace vorn
