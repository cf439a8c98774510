// Templates prepared ahead of time, by the generator in tools/templates and
// by the tests: a template's text is lexed, and every run of created trees
// in it is printed to source text, as the macro then writes it
// (`template_steps`).
#pragma once

#include "fill.h"

namespace vorn {

struct prepared_template {
  template_text def = {};
  text_buffer source;  // the text that was lexed
  vec<step> steps;
  lex_result lexed;     // the template's tokens
  text_buffer runs;     // the text of the created steps
  text_buffer problem;  // why preparing failed; empty when it worked

  // The steps as the macro's writer takes them; valid while this lives.
  template_steps view() const {
    return template_steps{def, steps.data(), steps.size(), lexed.tokens.data()};
  }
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

// A text without slots, prepared to one run of source text, added to `out`.
void prepare_text(const char* name, const char* source, text_buffer& out, text_buffer& problem);

// The guard naming `attribute` for the targets of `.init_array` that
// `init_array` names, written out whole.
void prepare_guard(text attribute, text init_array, text_buffer& out, text_buffer& problem);

// The section table whose `.init_array` row holds where `rest` does.
void prepare_section_table(text rest, text_buffer& out, text_buffer& problem);

}  // namespace vorn
