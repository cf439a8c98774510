// Templates as the macro writes them: each one prepared ahead (prepared.h,
// written by tools/templates from the templates' Rust text) into steps, so
// that writing an expansion only splices the slots' pieces between runs of
// ready source text. Groups that hold a slot stay as open and close steps.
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
  range tokens;                              // tokens: records of `template_steps::tokens`
  uint32_t run_offset = 0;                   // created, while it is prepared: where its text starts
};

// A prepared template: its definition and its steps.
struct template_steps {
  template_text def;
  const step* steps;
  uint32_t step_count;
  const token* tokens;  // the short runs' tokens
};

// Appends `message` with `$slot` replaced by `value`.
inline void add_message(text_buffer& out, text message, text slot, text value) {
  for (uint32_t i = 0; i < message.size;) {
    if (message[i] == '$' && message.sub(i + 1, message.size).starts_with(slot)) {
      out.add(value);
      i += 1 + slot.size;
    } else {
      out.add(message[i++]);
    }
  }
}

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
// in the order the template declares its slots, one for each, each with at
// most `piece::max_parts` parts; otherwise nothing is written, the result
// is false and `problem` says why.
bool fill(writer& w, const template_steps& t, const piece* pieces, uint32_t count,
          const token_list& input, text_buffer& problem);
template <uint32_t N>
bool fill(writer& w, const template_steps& t, const piece (&pieces)[N], const token_list& input,
          text_buffer& problem) {
  return fill(w, t, pieces, N, input, problem);
}

// The variants of an expansion's template, one for each combination of the
// options that cut parts of it (`variant_of`).
constexpr uint32_t template_variants = 4;
inline uint32_t variant_of(const options& opts) {
  return (opts.unwind_aborts ? 1u : 0u) | (opts.written_out ? 2u : 0u);
}

// Everything the expansions write that is the same every time, prepared
// ahead (prepared.h).
struct prepared_outputs {
  template_steps startup[template_variants];
  template_steps statics[template_variants];
  template_steps exit[template_variants];
  const token* compile_error;  // the compile-error template's tokens
  uint32_t compile_error_count;
  // The guard naming each attribute and the section table, as source text,
  // without and with the wasm targets (`options::wasm_initialisers`).
  struct target_rules {
    text guard_vorn;
    text guard_dtor;
    text section_table;
  } targets[2];
  text used;
  text used_linker;
  text allow_deprecated;
};
const prepared_outputs& outputs();

// The prepared variant of an expansion for a build with `opts`.
inline const template_steps& template_for(const template_steps (&variants)[template_variants],
                                          const options& opts) {
  return variants[variant_of(opts)];
}

// The guards and the section table for a build with `opts`.
inline const prepared_outputs::target_rules& target_rules_for(const prepared_outputs& fx,
                                                              const options& opts) {
  return fx.targets[opts.wasm_initialisers ? 1 : 0];
}

}  // namespace vorn
