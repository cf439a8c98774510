// Helpers for core tests: items written as Rust text, lexed, marked as if
// the host had sent them, and results described as one line of text.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "abi/writer.h"
#include "expand/expand.h"
#include "parse/item.h"
#include "records.h"
#include "tokens/tokens.h"

namespace vorn::testing {

// Tokens refer to their text, so the tests' texts stay alive until the end.
inline text keep(const std::string& s) {
  static std::deque<std::string> kept;
  kept.push_back(s);
  return text(kept.back().data(), static_cast<uint32_t>(kept.back().size()));
}

inline std::string str(text t) { return std::string(t.data, t.size); }

inline lex_result lexed(const std::string& source, lex_mode mode = lex_mode::source) {
  lex_result r = lex(keep(source), mode);
  EXPECT_TRUE(r.ok) << source << ": " << str(r.error.message.view());
  return r;
}

inline std::string printed(const token_list& ts, uint32_t begin, uint32_t end) {
  text_buffer out;
  print(ts, begin, end, out);
  return str(out.view());
}

inline std::string printed(const token_list& ts) { return printed(ts, 0, ts.size()); }

// The printed form of Rust text, for comparing an output with what it
// should be token for token, spacing included.
inline std::string printed(const std::string& source) { return printed(lexed(source).tokens); }

// Rust text as the host would send it: every record bears its own index
// as its span.
inline lex_result input_of(const std::string& source) {
  lex_result r = lexed(source);
  for (uint32_t i = 0; i < r.tokens.size(); ++i) r.tokens[i].span = i;
  return r;
}

inline std::string print_range(const token_list& ts, range r) {
  return printed(ts, r.begin, r.end);
}

inline std::string print_one(const token_list& ts, uint32_t i) {
  return printed(ts, i, next_sibling(ts, i));
}

// The stream the host rebuilds from the output records: runs of created
// text lexed, input trees copied in, groups closed (`records.h`). Records
// that the adapter would refuse fail the test.
inline const token_list& rebuilt(const writer& w, const token_list& input) {
  static std::deque<std::unique_ptr<abi_records::rebuilt>> kept;
  text all = w.all_text();
  kept.push_back(
      abi_records::rebuild(w.nodes().data(), w.nodes().size(), all.data, all.size, input));
  EXPECT_EQ(kept.back()->problem, "");
  return kept.back()->tokens;
}

using entry_point = outcome (*)(const token_list&, const options&, writer&);

// Result of one entry point as text: the printed output, "abort: ...", or
// "error: <message> at <token>" for each compile error.
inline std::string run(entry_point entry, const std::string& source, options opts = {}) {
  lex_result input = input_of(source);
  writer w;
  outcome o = entry(input.tokens, opts, w);
  w.finish();
  switch (o.state) {
    case outcome::status::output: {
      return printed(rebuilt(w, input.tokens));
    }
    case outcome::status::abort: return "abort: " + str(o.message.view());
    case outcome::status::internal: return "internal: " + str(o.message.view());
    case outcome::status::compile_errors: break;
  }
  std::string out;
  text all = w.all_text();
  for (const vorn_node& n : w.nodes()) {
    if (n.kind != VORN_STRING) continue;
    if (!out.empty()) out += "; ";
    out += "error: " + std::string(all.data + n.text_off, n.text_len) + " at " +
           (n.source == call_site ? std::string("call site") : print_one(input.tokens, n.source));
  }
  return out;
}

}  // namespace vorn::testing
