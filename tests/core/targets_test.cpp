// The target guard and the section table of the expansions, evaluated for
// every target the Rust compiler knows (`rustc --print target-list`, each
// with its `rustc --print cfg --target T`), for compilers with and without
// the wasm initialisers: on each target either the guard holds, or exactly
// one row does. The guard and the rows
// are read from the expansions' own output. Needs `rustc` on PATH (or in
// RUSTC); without it the test is skipped, except under CI.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_SANITIZED 1
#endif
#endif

namespace vorn {
namespace {

using testing::run;

// The printed output as words: identifiers, string literals (quotes kept)
// and single punctuation characters.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalnum(c) || c == '_') {
      std::size_t j = i;
      while (j < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
        ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      out.push_back(text.substr(i, j + 1 - i));
      i = j + 1;
    } else {
      out.push_back(std::string(1, text[i]));
      ++i;
    }
  }
  return out;
}

// A cfg predicate: `any(..)`, `all(..)`, `not(..)`, `name` or
// `key = "value"`.
struct predicate {
  std::string op;  // "any", "all", "not", or empty for an option
  std::string key, value;
  bool has_value = false;
  std::vector<predicate> args;
};

using cfg_set = std::set<std::string>;  // `name` and `key="value"`

bool holds(const predicate& p, const cfg_set& cfg) {
  if (p.op == "any") {
    for (const predicate& a : p.args)
      if (holds(a, cfg)) return true;
    return false;
  }
  if (p.op == "all") {
    for (const predicate& a : p.args)
      if (!holds(a, cfg)) return false;
    return true;
  }
  if (p.op == "not") return !holds(p.args.at(0), cfg);
  return cfg.count(p.has_value ? p.key + "=" + p.value : p.key) > 0;
}

struct parser {
  const std::vector<std::string>& w;
  std::size_t i;

  bool at(const char* word) const { return i < w.size() && w[i] == word; }
  void expect(const char* word) {
    if (!at(word))
      throw std::runtime_error(std::string("expected `") + word + "` at word " + std::to_string(i));
    ++i;
  }

  predicate parse() {
    predicate p;
    const std::string& name = w.at(i++);
    if ((name == "any" || name == "all" || name == "not") && at("(")) {
      p.op = name;
      expect("(");
      while (!at(")")) {
        p.args.push_back(parse());
        if (at(",")) ++i;
      }
      expect(")");
      if (p.op == "not" && p.args.size() != 1)
        throw std::runtime_error("not() takes one predicate");
      return p;
    }
    p.key = name;
    if (at("=")) {
      ++i;
      p.value = w.at(i++);
      p.has_value = true;
    }
    return p;
  }
};

struct row {
  predicate when;
  std::string section;  // quoted
};

// What one expansion says about targets: the guard's predicate (the `cfg`
// on its `compile_error!`), and each table (the `link_section` rows on one
// registration `static`).
struct target_rules {
  std::vector<predicate> guards;
  std::vector<std::vector<row>> tables;
};

target_rules rules_of(const std::string& output) {
  const std::vector<std::string> w = words(output);
  target_rules rules;
  std::vector<row> attached;  // link_section rows of the attributes just read
  for (std::size_t i = 0; i < w.size();) {
    if (w[i] == "#" && i + 2 < w.size() && w[i + 1] == "[") {
      parser p{w, i + 2};
      if (w[i + 2] == "cfg" && w[i + 3] == "(") {
        p.i = i + 4;
        predicate when = p.parse();
        p.expect(")");
        p.expect("]");
        // `compile_error!`, by any path (`::core::compile_error!`).
        std::size_t k = p.i;
        while (k < w.size() && (w[k] == ":" || w[k] == "::" || w[k] == "core")) ++k;
        if (k < w.size() && w[k] == "compile_error") rules.guards.push_back(when);
      } else if (w[i + 2] == "cfg_attr" && w[i + 3] == "(") {
        p.i = i + 4;
        predicate when = p.parse();
        p.expect(",");
        if (p.at("link_section")) {
          p.expect("link_section");
          p.expect("=");
          attached.push_back(row{when, w.at(p.i++)});
        }
        while (!p.at("]")) ++p.i;
        p.expect("]");
      } else {
        int depth = 0;
        p.i = i + 1;
        do {
          if (w[p.i] == "[") ++depth;
          if (w[p.i] == "]") --depth;
          ++p.i;
        } while (depth > 0);
      }
      i = p.i;
      continue;
    }
    if (w[i] == "static" && !attached.empty()) rules.tables.push_back(attached);
    attached.clear();
    ++i;
  }
  return rules;
}

// Output of a shell command, or nothing if it fails.
std::optional<std::string> command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) out.push_back(text.substr(start, end - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string rustc() {
  const char* from_env = std::getenv("RUSTC");
  return from_env && *from_env ? from_env : "rustc";
}

bool plain_name(const std::string& target) {
  for (char c : target)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  return !target.empty();
}

// Every built-in target and its cfg set, asking the compiler in parallel.
std::map<std::string, std::optional<cfg_set>> target_cfgs(const std::vector<std::string>& targets) {
  std::vector<std::optional<cfg_set>> cfgs(targets.size());
  unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < workers; ++k)
    threads.emplace_back([&, k] {
      for (std::size_t t = k; t < targets.size(); t += workers) {
        if (!plain_name(targets[t])) continue;
        auto out = command_output(rustc() + " --print cfg --target " + targets[t] + " 2>/dev/null");
        if (!out) continue;
        cfg_set cfg;
        for (const std::string& line : lines(*out)) cfg.insert(line);
        cfgs[t] = std::move(cfg);
      }
    });
  for (std::thread& t : threads) t.join();
  std::map<std::string, std::optional<cfg_set>> all;
  for (std::size_t t = 0; t < targets.size(); ++t) all[targets[t]] = std::move(cfgs[t]);
  return all;
}

const std::string init_array = "\".init_array\"";
const std::string mach_o = "\"__DATA,__mod_init_func\"";
const std::string crt = "\".CRT$XCU\"";
const std::string ctors = "\".ctors\"";

// What some targets must get, without and with the wasm systems: a
// section, or the guard (empty). Targets the compiler does not know are
// not looked up.
const std::map<std::string, std::pair<std::string, std::string>> known = {
    {"x86_64-unknown-linux-gnu", {init_array, init_array}},
    {"x86_64-unknown-linux-musl", {init_array, init_array}},
    {"aarch64-linux-android", {init_array, init_array}},
    {"x86_64-unknown-freebsd", {init_array, init_array}},
    {"x86_64-unknown-illumos", {init_array, init_array}},
    {"x86_64-unknown-fuchsia", {init_array, init_array}},
    {"x86_64-pc-solaris", {init_array, init_array}},
    {"x86_64-unknown-hurd-gnu", {init_array, init_array}},
    {"x86_64-unknown-redox", {init_array, init_array}},
    {"aarch64-apple-darwin", {mach_o, mach_o}},
    {"aarch64-apple-ios", {mach_o, mach_o}},
    {"aarch64-apple-tvos", {mach_o, mach_o}},
    {"aarch64-apple-watchos", {mach_o, mach_o}},
    {"aarch64-apple-visionos", {mach_o, mach_o}},
    {"x86_64-pc-windows-gnu", {crt, crt}},
    {"x86_64-pc-windows-msvc", {crt, crt}},
    {"x86_64-pc-cygwin", {ctors, ctors}},
    // Only compilers that run every initialiser of a wasm object.
    {"wasm32-wasip1", {"", init_array}},
    {"wasm32-unknown-emscripten", {"", init_array}},
    {"wasm32-wali-linux-musl", {"", init_array}},
    // No C runtime, or no initialiser run that could be checked.
    {"x86_64-unknown-linux-none", {"", ""}},
    {"wasm32-unknown-unknown", {"", ""}},
    {"wasm64-unknown-unknown", {"", ""}},
    {"thumbv7em-none-eabi", {"", ""}},
    {"x86_64-fortanix-unknown-sgx", {"", ""}},
    {"aarch64-unknown-nto-qnx710", {"", ""}},
    {"x86_64-wrs-vxworks", {"", ""}},
    {"x86_64-unknown-hermit", {"", ""}},
    {"powerpc64-ibm-aix", {"", ""}},
    {"riscv32imc-esp-espidf", {"", ""}},
    {"x86_64-unknown-uefi", {"", ""}},
    {"armv6k-nintendo-3ds", {"", ""}},
};

TEST(Targets, GuardOrExactlyOneSectionRowOnEveryTarget) {
#ifdef VORN_SANITIZED
  GTEST_SKIP() << "evaluated once, in the plain build";
#endif
  auto list = command_output(rustc() + " --print target-list 2>/dev/null");
  if (!list) {
    if (std::getenv("CI")) FAIL() << "no rustc to list the targets";
    GTEST_SKIP() << "no rustc to list the targets";
  }
  const std::vector<std::string> targets = lines(*list);
  ASSERT_GT(targets.size(), 100u);

  std::map<std::string, std::optional<cfg_set>> cfgs = target_cfgs(targets);
  // A compiler may list targets it cannot describe (one built without
  // that target's backend): those are skipped, the rest must be checked.
  std::size_t described = 0;
  for (const auto& [target, cfg] : cfgs) {
    if (cfg) {
      ++described;
    } else {
      std::printf("note: skipped %s, which `rustc --print cfg` cannot describe\n", target.c_str());
    }
  }
  ASSERT_GT(described, targets.size() * 9 / 10);

  for (bool wasm : {false, true}) {
    options opts;
    opts.wasm_initialisers = wasm;
    std::vector<target_rules> expansions;
    for (auto [entry, source] :
         {std::pair{&expand_vorn, "fn f() {}"}, std::pair{&expand_vorn, "static S: u8 = 0;"},
          std::pair{&expand_dtor, "fn f() {}"}}) {
      target_rules rules = rules_of(run(entry, source, opts));
      ASSERT_EQ(rules.guards.size(), 1u) << source;
      ASSERT_EQ(rules.tables.size(), 1u) << source;
      ASSERT_FALSE(rules.tables[0].empty()) << source;
      expansions.push_back(std::move(rules));
    }
    std::map<std::string, int> per_section;
    for (const auto& [target, cfg] : cfgs) {
      if (!cfg) continue;
      for (std::size_t e = 0; e < expansions.size(); ++e) {
        bool guard = holds(expansions[e].guards[0], *cfg);
        std::vector<std::string> sections;
        for (const row& r : expansions[e].tables[0])
          if (holds(r.when, *cfg)) sections.push_back(r.section);
        // Where the guard refuses the build, the rows do not matter.
        if (!guard)
          EXPECT_EQ(sections.size(), 1u)
              << target << " in expansion " << e << (wasm ? " with wasm" : "")
              << ": rows holding: " << sections.size();
        std::string got = guard || sections.empty() ? "" : sections[0];
        if (e == 0) ++per_section[got.empty() ? "refused" : got];
        auto expected = known.find(target);
        if (expected != known.end())
          EXPECT_EQ(got, wasm ? expected->second.second : expected->second.first)
              << target << " in expansion " << e << (wasm ? " with wasm" : "");
      }
    }
    std::printf("%zu targets%s:", described, wasm ? " (with wasm)" : "");
    for (const auto& [section, count] : per_section) std::printf(" %s %d;", section.c_str(), count);
    std::printf("\n");
  }
}

}  // namespace
}  // namespace vorn
