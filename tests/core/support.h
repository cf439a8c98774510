// Helpers for core tests: items written as Rust text, lexed, marked as if
// the host had sent them, and results described as one line of text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "expand.h"
#include "item.h"
#include "tokens.h"

namespace vorn::testing {

inline token_list input_of(const std::string& source) {
  lex_result r = lex(source);
  EXPECT_TRUE(r.ok) << source << ": " << r.error.message;
  mark_as_input(r.tokens);
  return std::move(r.tokens);
}

inline std::string print_range(const token_list& ts, range r) {
  token_list part(ts.begin() + r.begin, ts.begin() + r.end);
  for (token& t : part) t.span = call_site;
  return print(part);
}

inline std::string print_one(const token_list& ts, std::uint32_t i) {
  return print_range(ts, range{i, next_sibling(ts, i)});
}

// Result of one entry point as text: the printed output, "abort: ...", or
// "error: <message> at <token>" for each compile error.
inline std::string run(outcome (*entry)(const token_list&, const options&),
                       const std::string& source, options opts = {}) {
  token_list input = input_of(source);
  outcome o = entry(input, opts);
  switch (o.state) {
    case outcome::status::output: return print(o.tokens, &input);
    case outcome::status::abort: return "abort: " + o.message;
    case outcome::status::compile_errors: break;
  }
  std::string out;
  for (const compile_error& e : o.errors) {
    if (!out.empty()) out += "; ";
    out += "error: " + e.message + " at " +
           (e.span == call_site ? std::string("call site") : print_one(input, e.span));
  }
  return out;
}

// The printed form of Rust text, for comparing an output with what it
// should be token for token, spacing included.
inline std::string printed(const std::string& source) {
  lex_result r = lex(source);
  EXPECT_TRUE(r.ok) << r.error.message;
  return print(r.tokens);
}

}  // namespace vorn::testing
