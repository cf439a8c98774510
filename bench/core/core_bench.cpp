// Time of one expansion by the core, through its C ABI only: vorn_expand on
// records built as the Rust adapter builds them, then vorn_result_free.
//
// Each case is Rust source text; a small tokenizer below turns it into input
// records once, before timing. It covers what the cases use: identifiers,
// punctuation, numbers, strings, lifetimes and groups.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "abi/vorn_abi.h"

namespace {

struct input {
  std::vector<vorn_node> nodes;
  std::string text;
};

[[noreturn]] void fail(const char* what, size_t at) {
  std::fprintf(stderr, "core_bench: %s at offset %zu\n", what, at);
  std::abort();
}

bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool operator_char(char c) { return c != '\0' && std::strchr("=<>!~+-*/%^&|@.,;:#$?", c); }

// Turns Rust text into records in depth-first order, as the adapter
// flattens a token stream: a group record is followed by its descendants and
// counts them in `size`; a punct is joint when an operator character follows
// at once; a lifetime is a joint `'` and an identifier.
class tokenizer {
 public:
  explicit tokenizer(std::string_view src) : src_(src) {}

  input run() {
    while (skip_space(), pos_ < src_.size()) next();
    if (!open_.empty()) fail("unclosed group", pos_);
    return std::move(out_);
  }

 private:
  char at(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

  void skip_space() {
    while (pos_ < src_.size()) {
      if (std::isspace(static_cast<unsigned char>(src_[pos_]))) {
        ++pos_;
      } else if (src_.compare(pos_, 2, "//") == 0) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  void push(uint8_t kind, std::string_view text, uint8_t spacing = VORN_ALONE,
            uint8_t delimiter = 0) {
    vorn_node n{};
    n.kind = kind;
    n.spacing = spacing;
    n.delimiter = delimiter;
    n.source = static_cast<uint32_t>(out_.nodes.size());  // as the adapter does
    n.text_off = out_.text.size();
    n.text_len = static_cast<uint32_t>(text.size());
    out_.text += text;
    out_.nodes.push_back(n);
  }

  // The length of a string literal starting at `start` (an opening quote).
  size_t string_end(size_t start) const {
    size_t i = start + 1;
    while (i < src_.size() && src_[i] != '"') i += src_[i] == '\\' ? 2 : 1;
    if (i >= src_.size()) fail("unterminated string", start);
    return i + 1;
  }

  void next() {
    const size_t start = pos_;
    const char c = src_[pos_];
    if (c == 'b' && at(pos_ + 1) == '"') {  // byte string
      pos_ = string_end(pos_ + 1);
      push(VORN_LITERAL, src_.substr(start, pos_ - start));
    } else if (ident_start(c)) {
      if (c == 'r' && at(pos_ + 1) == '#' && ident_start(at(pos_ + 2))) pos_ += 2;
      while (ident_char(at(pos_))) ++pos_;
      push(VORN_IDENT, src_.substr(start, pos_ - start));
    } else if (digit(c)) {
      // Digits, suffix and a fraction; `0..3` stays a range.
      while (ident_char(at(pos_)) || (at(pos_) == '.' && digit(at(pos_ + 1)))) ++pos_;
      push(VORN_LITERAL, src_.substr(start, pos_ - start));
    } else if (c == '"') {
      pos_ = string_end(pos_);
      push(VORN_LITERAL, src_.substr(start, pos_ - start));
    } else if (c == '\'') {
      quote();
    } else if (c == '(' || c == '[' || c == '{') {
      open_.push_back(out_.nodes.size());
      push(VORN_GROUP, {}, VORN_ALONE,
           c == '('   ? VORN_PARENTHESIS
           : c == '[' ? VORN_BRACKET
                      : VORN_BRACE);
      ++pos_;
    } else if (c == ')' || c == ']' || c == '}') {
      close(c);
      ++pos_;
    } else if (operator_char(c)) {
      ++pos_;
      push(VORN_PUNCT, src_.substr(start, 1), operator_char(at(pos_)) ? VORN_JOINT : VORN_ALONE);
    } else {
      fail("unexpected character", pos_);
    }
  }

  // A character literal ('x', '\n') or a lifetime ('a).
  void quote() {
    const size_t start = pos_;
    if (at(pos_ + 1) == '\\' || at(pos_ + 2) == '\'') {
      pos_ += at(pos_ + 1) == '\\' ? 2 : 1;
      while (pos_ < src_.size() && src_[pos_] != '\'') ++pos_;
      ++pos_;
      push(VORN_LITERAL, src_.substr(start, pos_ - start));
      return;
    }
    ++pos_;
    push(VORN_PUNCT, "'", VORN_JOINT);
    const size_t name = pos_;
    while (ident_char(at(pos_))) ++pos_;
    if (pos_ == name) fail("lone quote", start);
    push(VORN_IDENT, src_.substr(name, pos_ - name));
  }

  void close(char c) {
    if (open_.empty()) fail("unbalanced close", pos_);
    vorn_node& g = out_.nodes[open_.back()];
    const uint8_t want = c == ')' ? VORN_PARENTHESIS : c == ']' ? VORN_BRACKET : VORN_BRACE;
    if (g.delimiter != want) fail("mismatched close", pos_);
    g.size = static_cast<uint32_t>(out_.nodes.size() - open_.back() - 1);
    open_.pop_back();
  }

  std::string_view src_;
  size_t pos_ = 0;
  input out_;
  std::vector<size_t> open_;
};

// ---------------------------------------------------------------- cases

std::string plain_fn() {
  return R"(fn setup() {
    let mut total = 0u32;
    for i in 0..10 {
        total += i;
    }
    println!("total {}", total);
})";
}

// About 20 attributes, doc comments among them, and a body of about 500
// records.
std::string attributed_fn() {
  std::string s;
  for (int i = 0; i < 8; ++i)
    s += "#[doc = \" Line " + std::to_string(i) + " of the documentation of this function.\"]\n";
  s += R"(#[allow(unused_variables)]
#[allow(unused_mut, dead_code)]
#[allow(clippy::needless_range_loop)]
#[warn(clippy::pedantic)]
#[deny(unsafe_op_in_unsafe_fn)]
#[cfg(not(miri))]
#[cfg_attr(test, allow(unused))]
#[inline(never)]
#[cold]
#[doc(alias = "init")]
#[cfg(any(target_os = "linux", target_os = "macos", windows))]
#[allow(non_snake_case)]
fn register_everything() {
    let table: Vec<u32> = (0..64).collect();
    let offset = 3;
)";
  for (int i = 0; i < 24; ++i) {
    std::string n = std::to_string(i);
    s += "    let value_" + n + " = table.get(" + n + ").copied().unwrap_or(0) * " + n +
         " + offset;\n";
  }
  s += "    std::hint::black_box(value_0 + value_23);\n}\n";
  return s;
}

// A type of about 100 records with nested generics, and an initialiser.
std::string long_static() {
  return R"(static REGISTRY: std::collections::HashMap<&'static str, std::vec::Vec<(u32,
    Option<Box<dyn Fn(&str, usize) -> Result<std::collections::BTreeMap<String, Vec<(u8, i64)>>,
        Box<dyn std::error::Error + Send + Sync>> + Send + Sync>>,
    std::sync::Arc<std::sync::Mutex<Vec<Option<&'static [u8]>>>>)>> = {
    let mut map = std::collections::HashMap::new();
    map.insert("first", Vec::new());
    map.insert("second", Vec::with_capacity(4));
    map
};)";
}

std::string exit_fn() {
  return R"(fn flush_logs() {
    use std::io::Write;
    let _ = std::io::stderr().flush();
    eprintln!("exiting after {} records", 42);
})";
}

struct bench_case {
  const char* name;
  uint8_t attribute;
  input in;
};

void expand_case(benchmark::State& state, const bench_case* c) {
  for (auto _ : state) {
    vorn_result r;
    vorn_expand(c->attribute, 0, c->in.nodes.data(), c->in.nodes.size(), c->in.text.data(),
                c->in.text.size(), &r);
    benchmark::DoNotOptimize(r.node_count);
    vorn_result_free(&r);
  }
  state.counters["records"] = static_cast<double>(c->in.nodes.size());
}

// Expands once outside timing; a case the core does not accept would time
// an error path, so it stops the benchmark.
void check(const bench_case& c) {
  vorn_result r;
  vorn_expand(c.attribute, 0, c.in.nodes.data(), c.in.nodes.size(), c.in.text.data(),
              c.in.text.size(), &r);
  if (r.status != VORN_OK) {
    std::fprintf(stderr, "core_bench: case %s: status %d: %.*s\n", c.name,
                 static_cast<int>(r.status), static_cast<int>(r.message_len),
                 r.message ? r.message : "");
    std::abort();
  }
  vorn_result_free(&r);
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<bench_case> cases;
  cases.push_back({"plain_fn", VORN_ATTR_VORN, tokenizer(plain_fn()).run()});
  cases.push_back({"attributed_fn", VORN_ATTR_VORN, tokenizer(attributed_fn()).run()});
  cases.push_back({"long_static", VORN_ATTR_VORN, tokenizer(long_static()).run()});
  cases.push_back({"exit_fn", VORN_ATTR_DTOR, tokenizer(exit_fn()).run()});
  for (const bench_case& c : cases) {
    check(c);
    benchmark::RegisterBenchmark(c.name, expand_case, &c);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
