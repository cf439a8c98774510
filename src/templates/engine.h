// Templates prepared for output: a template's text is lexed once, and every
// run of created trees in it is printed to source text ahead of time, so
// that writing an expansion only splices the slots' pieces between ready
// runs. Groups that hold a slot stay as open and close steps.
#pragma once

#include "../abi/writer.h"
#include "../expand/outcome.h"
#include "../tokens/tokens.h"
#include "texts.h"

namespace vorn {

// `tokens`: a short run between slots, written as tokens of its own: the
// host makes a token for little, where lexing text costs it a source file
// of its own each time.
enum class step_kind : uint8_t { created, tokens, open, close, slot };

struct step {
  step_kind kind = step_kind::created;
  delimiter delim = delimiter::parenthesis;  // open
  uint32_t slot = 0;                         // slot: index among the declared slots
  text created;                              // created: ready source text
  range tokens;                              // tokens: records of the lexed template
};

struct prepared_template {
  template_text def = {};
  text_buffer source;  // the text that was lexed
  vec<step> steps;
  lex_result lexed;     // the template's tokens
  text_buffer runs;     // the text of the created steps
  text_buffer problem;  // why preparing failed; empty when it worked
};

// The text of a template for a build with `opts`, appended to `out`: its
// guard against unwinding (`texts::no_unwind`) kept unless the compiler
// aborts such a panic itself, and what only a written-out file needs
// (`texts::written_out`) kept only for one. The markers themselves go.
void template_source(text source, const options& opts, text_buffer& out);

// Lexes and prepares `def` for a build with `opts`. Every slot of its text
// must be declared and every declared slot used in the text with all of it
// kept; otherwise, and for a text that does not lex or a run that would end
// in joint punctuation, `problem` says what is wrong.
prepared_template prepare(const template_text& def, const options& opts = options());

// Appends `message` with `$slot` replaced by `value`.
void add_message(text_buffer& out, text message, text slot, text value);

// One piece of a slot: created text, a created identifier or string
// literal, or a run of input trees.
struct part {
  enum class kind : uint8_t { created, ident, string, trees };
  kind what = kind::trees;
  text created;               // created, ident, string
  uint32_t span = call_site;  // ident, string
  range trees;
};

// What fills one slot, named after it; up to `max_parts` parts in a row.
struct piece {
  explicit piece(const char* slot_name = nullptr) : slot(slot_name) {}

  const char* slot;
  static constexpr uint8_t max_parts = 5;
  part parts[max_parts];
  uint8_t count = 0;
  bool overflowed = false;  // more parts were added than it holds

  // Created text that is the same in every expansion: the host lexes each
  // distinct run once and shares it.
  piece& add_created(text t);
  // An identifier made for this expansion, sent as a token of its own so
  // that the runs of created text around it stay the same every time.
  piece& add_ident(text t, uint32_t span = call_site);
  // A plain string literal whose value is `value`, made for this expansion.
  piece& add_string(text value);
  piece& add_trees(range r);
  piece& add_tree(uint32_t index) { return add_trees(range{index, index + 1}); }
};

// Writes the template with each slot replaced by its piece. The pieces come
// in the order the template declares its slots, one for each; otherwise
// nothing is written, the result is false and `problem` says why.
bool fill(writer& w, const prepared_template& t, const piece* pieces, uint32_t count,
          const token_list& input, text_buffer& problem);
template <uint32_t N>
bool fill(writer& w, const prepared_template& t, const piece (&pieces)[N], const token_list& input,
          text_buffer& problem) {
  return fill(w, t, pieces, N, input, problem);
}

// The fixed outputs, prepared on first use and only read afterwards; null
// when there was no memory to prepare them.
// The variants of an expansion's template, one for each combination of the
// options that cut parts of it (`variant_of`).
constexpr uint32_t template_variants = 4;
inline uint32_t variant_of(const options& opts) {
  return (opts.unwind_aborts ? 1u : 0u) | (opts.written_out ? 2u : 0u);
}

struct fixed_outputs {
  prepared_template startup[template_variants];
  prepared_template statics[template_variants];
  prepared_template exit[template_variants];
  prepared_template compile_error;
  // The guard naming each attribute and the section table, as source text,
  // without and with the wasm targets (`options::wasm_initialisers`).
  struct target_rules {
    text_buffer guard_vorn;
    text_buffer guard_dtor;
    text_buffer section_table;
  } targets[2];
  text_buffer used;
  text_buffer used_linker;
  text_buffer allow_deprecated;
  text_buffer problem;  // empty when everything was prepared
};
const fixed_outputs* fixed();

// The prepared variant of an expansion for a build with `opts`.
inline const prepared_template& template_for(const prepared_template (&variants)[template_variants],
                                             const options& opts) {
  return variants[variant_of(opts)];
}

// The guards and the section table for a build with `opts`.
const fixed_outputs::target_rules& target_rules_for(const fixed_outputs& fx, const options& opts);

}  // namespace vorn
