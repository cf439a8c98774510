// What one expansion ends in: output written to the writer, compile errors
// written there at input spans, an abort message, or an internal error.
// Failures travel as values, never as exceptions.
#pragma once

#include "base.h"

namespace vorn {

struct options {
  bool used_linker = false;  // `#[used(linker)]` on start-up registration statics
  // The compiler runs every initialiser of a wasm object (1.85 and newer),
  // so the wasm targets with a C runtime get the `.init_array` row.
  bool wasm_initialisers = false;
  // A panic that would unwind out of an `extern "C"` function aborts (1.81
  // and newer), so the functions that the C runtime calls need no guard.
  bool unwind_aborts = false;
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
