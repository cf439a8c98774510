// What one expansion ends in: output tokens, compile errors at input spans,
// or an abort message. Errors travel as values, never as exceptions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tokens.h"

namespace vorn {

struct compile_error {
  std::string message;
  std::uint32_t span = call_site;
};

struct outcome {
  enum class status { output, compile_errors, abort };

  status state = status::output;
  token_list tokens;                  // output
  std::vector<compile_error> errors;  // compile_errors
  std::string message;                // abort

  static outcome output(token_list ts) {
    outcome o;
    o.tokens = std::move(ts);
    return o;
  }
  static outcome failed(std::vector<compile_error> errors) {
    outcome o;
    o.state = status::compile_errors;
    o.errors = std::move(errors);
    return o;
  }
  static outcome aborted(std::string message) {
    outcome o;
    o.state = status::abort;
    o.message = std::move(message);
    return o;
  }
};

}  // namespace vorn
