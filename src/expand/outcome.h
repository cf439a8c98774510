// What one expansion ends in: output written to the writer, compile errors
// written there at input spans, an abort message, or an internal error.
// Failures travel as values, never as exceptions.
#pragma once

#include "../base.h"

namespace vorn {

struct options {
  bool used_linker = false;  // `#[used(linker)]` on start-up registration statics
  // The compiler runs every initialiser of a wasm object (1.85 and newer),
  // so the wasm targets with a C runtime get the `.init_array` row.
  bool wasm_initialisers = false;
  // A panic that would unwind out of an `extern "C"` function aborts (1.81
  // and newer), so the functions that the C runtime calls need no guard.
  bool unwind_aborts = false;
  // The output is printed as a file of its own (vorn-expand), not handed to
  // the compiler as a macro's expansion. The compiler reports no lint of
  // the names a macro of another crate makes (`non_snake_case` of
  // `S___rust_vorn___init`), nor `unsafe_op_in_unsafe_fn` in its code; in a
  // file of its own it does, so only there the output allows them. An
  // allow in a macro's output would clash with a user's `forbid`.
  bool written_out = false;
};

struct outcome {
  enum class status : uint8_t { output, compile_errors, abort, internal };

  status state = status::output;
  text_buffer message;  // abort, internal

  static outcome output() { return outcome(); }
  static outcome failed(status s, text message) {
    outcome o;
    o.state = s;
    o.message.add(message);
    return o;
  }
};

}  // namespace vorn
