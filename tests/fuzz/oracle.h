// What the fuzzers check on every input, and the replay of their corpus
// with them: the input goes through the C ABI under each attribute, and
// the stream that the adapter would rebuild from the output records must
// be, token for token (spelling, spacing, delimiters, group sizes and
// spans), the stream that a second, plain expansion computes here from the
// parsed item and the templates' text in `texts.h`. That second expansion
// substitutes the slots of the lexed template text directly, so it shares
// neither the prepared runs nor the writer nor the boundary with the core.
// Compile errors, for an item that does not parse or that a rule refuses,
// must be that expansion of the compile-error template at the span of the
// record that causes them, followed by the item; aborts must carry the
// message of the generated-identifier rule.
//
// Fuzz inputs are Rust text, plus one form of their own for what only
// macros produce: `$name(...)` (any delimiter, any name) is an invisible
// group holding the group's contents, as `$v:vis`, `$b:block`, `$m:meta`
// or `$t:ty` arrive, and a `$name` without a group is an empty one, as an
// inherited `$v:vis` arrives.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/records.h"
#include "abi/vorn_abi.h"
#include "expand/checks.h"
#include "expand/pieces.h"
#include "parse/item.h"
#include "templates/prepared.h"
#include "templates/texts.h"

namespace vorn::oracle {

inline std::string str(text t) { return std::string(t.data, t.size); }

struct input {
  lex_result lexed;  // the text the tokens refer to
  token_list tokens;
};

// The input's tokens with `$name` groups made invisible, every record
// bearing its own index as its span, as the adapter numbers them. False
// for text that does not lex.
inline bool read_input(text data, input& in) {
  in.lexed = lex(data, lex_mode::template_);
  if (!in.lexed.ok) return false;
  const token_list& ts = in.lexed.tokens;
  token_list& out = in.tokens;
  std::vector<std::pair<uint32_t, uint32_t>> open;  // end in `ts`, index in `out`
  for (uint32_t i = 0;;) {
    while (!open.empty() && open.back().first <= i) {
      out[open.back().second].size = out.size() - open.back().second - 1;
      open.pop_back();
    }
    if (i >= ts.size()) break;
    token t = ts[i];
    uint32_t parent_end = open.empty() ? ts.size() : open.back().first;
    if (t.kind == token_kind::slot) {
      token g;
      g.kind = token_kind::group;
      g.delim = delimiter::none;
      if (i + 1 < parent_end && ts[i + 1].kind == token_kind::group) {
        open.push_back({next_sibling(ts, i + 1), out.size()});
        i += 2;
      } else {
        ++i;
      }
      out.push(g);
      continue;
    }
    if (t.kind == token_kind::group) open.push_back({next_sibling(ts, i), out.size()});
    out.push(t);
    ++i;
  }
  for (uint32_t k = 0; k < out.size(); ++k) out[k].span = k;
  return !out.failed();
}

// What one expansion must give.
struct expectation {
  int32_t status = VORN_OK;
  token_list tokens;                              // VORN_OK, VORN_COMPILE_ERRORS
  std::string message;                            // VORN_ABORT
  bool prefix = false;                            // only the message's start is fixed
  std::vector<std::unique_ptr<lex_result>> keep;  // texts the tokens refer to
  std::vector<std::unique_ptr<std::string>> texts;

  text own(const std::string& s) {
    texts.push_back(std::make_unique<std::string>(s));
    return text(texts.back()->data(), static_cast<uint32_t>(texts.back()->size()));
  }
  const token_list& lexed(const std::string& source, lex_mode mode = lex_mode::source) {
    text t = own(source);
    keep.push_back(std::make_unique<lex_result>(lex(t, mode)));
    return keep.back()->tokens;
  }
};

inline std::string replaced(std::string s, const std::string& slot, const std::string& value) {
  for (size_t at = s.find(slot); at != std::string::npos; at = s.find(slot, at + value.size()))
    s.replace(at, slot.size(), value);
  return s;
}

inline std::string string_literal(const std::string& value) {
  std::string s = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

using piece = std::vector<token>;
using pieces = std::vector<std::pair<std::string, piece>>;

inline void add_trees(piece& p, const token_list& input, range r) {
  for (uint32_t i = r.begin; i < r.end; ++i) p.push_back(input[i]);
}
inline void add_tree(piece& p, const token_list& input, uint32_t i) {
  if (i != no_token) add_trees(p, input, range{i, next_sibling(input, i)});
}
inline void add_created(piece& p, const token_list& ts) {
  for (const token& t : ts) p.push_back(t);
}
inline void add_ident(piece& p, expectation& e, const std::string& name) {
  token t;
  t.kind = token_kind::ident;
  t.spelling = e.own(name);
  p.push_back(t);
}

// The template's tokens with every slot replaced by its piece.
inline void substitute(expectation& e, const token_list& tpl, const pieces& ps) {
  token_list& out = e.tokens;
  std::vector<std::pair<uint32_t, uint32_t>> open;  // end in `tpl`, index in `out`
  for (uint32_t i = 0;; ++i) {
    while (!open.empty() && open.back().first <= i) {
      out[open.back().second].size = out.size() - open.back().second - 1;
      open.pop_back();
    }
    if (i >= tpl.size()) break;
    const token& t = tpl[i];
    if (t.kind == token_kind::slot) {
      for (const auto& p : ps)
        if (t.spelling == p.first.c_str())
          for (const token& k : p.second) out.push(k);
      continue;
    }
    if (t.kind == token_kind::group) open.push_back({next_sibling(tpl, i), out.size()});
    out.push(t);
  }
}

// A name made from an identifier the host sent and a suffix of ASCII
// identifier characters is one identifier, and no keyword, whatever the
// identifier's letters: the host's lexer made it.
inline bool is_generated_ident(const std::string& name) {
  return !name.empty() &&
         !is_keyword_in_every_edition(text(name.data(), static_cast<uint32_t>(name.size())));
}

inline void abort_with(expectation& e, const std::string& message) {
  e.status = VORN_ABORT;
  e.message = message;
}

// The suffixed names an expansion makes, or false with the abort expected.
inline bool names(expectation& e, const std::string& ident, std::vector<std::string>& made,
                  std::initializer_list<const char*> suffixes) {
  for (const char* suffix : suffixes) {
    made.push_back(ident + suffix);
    if (!is_generated_ident(made.back())) {
      abort_with(e, "Unable to create identifier: Error(\"");
      e.prefix = true;
      return false;
    }
  }
  return true;
}

// The targets of `.init_array` for a build with `flags`.
inline const char* init_array(uint32_t flags) {
  return (flags & VORN_FLAG_WASM_INITIALISERS) ? texts::init_array_wasm : texts::init_array;
}

inline std::string guard(const char* attribute, uint32_t flags) {
  return replaced(replaced(texts::guard.source, "$init_array", init_array(flags)), "$message",
                  string_literal(replaced(texts::unsupported_target, "$attribute", attribute)));
}

inline std::string section_table(uint32_t flags) {
  return replaced(texts::section_table.source, "$rest",
                  (flags & VORN_FLAG_WASM_INITIALISERS) ? texts::rest_wasm : texts::rest);
}

// The head of a re-emitted function: visibility, `const`, `unsafe` or
// `safe`, the function's own `extern` and ABI, and a created `fn`.
inline piece head(expectation& e, const fn_item& f, const token_list& input) {
  piece p;
  add_trees(p, input, f.vis.tokens);
  add_tree(p, input, f.const_kw);
  add_tree(p, input, f.unsafe_kw);
  add_tree(p, input, f.safe_kw);
  add_tree(p, input, f.extern_kw);
  add_tree(p, input, f.abi_name);
  add_ident(p, e, "fn");
  return p;
}

// The rule that `f` breaks and the record that breaks it, or null.
inline const char* fn_rule_broken(const fn_item& f, uint32_t& at) {
  if (f.async_kw != no_token) return at = f.async_kw, texts::no_async;
  if (f.generics.end - f.generics.begin > 2) return at = f.generics.begin, texts::no_generics;
  if (f.param_count > 0 || f.variadic) return at = f.params, texts::no_parameters;
  if (!f.return_type.empty()) return at = f.return_type.begin + 2, texts::no_return_type;
  if (!f.where_clause.empty()) return at = f.where_clause.begin, texts::no_where_clause;
  return nullptr;
}

// The bracket group of the first attribute whose path names a symbol
// attribute, and that name.
inline uint32_t symbol_attribute(const token_list& input, range attrs, std::string& name) {
  for (uint32_t at = attrs.begin; at < attrs.end;) {
    attribute a = read_attribute(input, at);
    for (uint32_t i = a.path.begin; i < a.path.end; i = next_sibling(input, i)) {
      std::string segment = str(input[i].spelling);
      if (segment.rfind("r#", 0) == 0) segment = segment.substr(2);
      for (const char* n : texts::static_symbol_attributes) {
        if (input[i].kind == token_kind::ident && segment == n) {
          name = n;
          return a.group;
        }
      }
    }
    at = a.tokens.end;
  }
  return no_token;
}

// The text of the expansion template `name`, read once from its file in
// src/templates (`VORN_TEMPLATES_DIR`, set by the build).
inline const std::string& template_file(const char* name) {
  static std::string texts[3];
  static const char* const names[] = {"startup", "statics", "exit"};
  for (int k = 0; k < 3; ++k) {
    if (std::string(names[k]) != name) continue;
    if (texts[k].empty()) {
      std::string path = std::string(VORN_TEMPLATES_DIR) + "/" + name + ".rs";
      if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) texts[k].append(buffer, n);
        fclose(f);
      }
    }
    return texts[k];
  }
  static const std::string none;
  return none;
}

// A template's text for a build with `flags`: the guard against unwinding
// kept unless the compiler aborts on its own, what only a written-out file
// needs kept only for one, markers aside.
inline std::string template_text_for(const char* source, uint32_t flags) {
  std::string s = source;
  const struct {
    const char* const* markers;
    bool kept;
  } regions[] = {{texts::no_unwind, !(flags & VORN_FLAG_UNWIND_ABORTS)},
                 {texts::written_out, (flags & VORN_FLAG_WRITTEN_OUT) != 0}};
  for (const auto& r : regions) {
    const std::string begin = r.markers[0], end = r.markers[1];
    for (size_t at = s.find(begin); at != std::string::npos; at = s.find(begin, at)) {
      size_t stop = s.find(end, at);
      if (r.kept)
        s.erase(stop, end.size()).erase(at, begin.size());
      else
        s.erase(at, stop + end.size() - at);
    }
  }
  return s;
}

// The allow of a `#[deprecated]` item in a macro's output, or nothing.
inline piece deprecated_allow(expectation& e, uint32_t flags, const token_list& input,
                              range attrs) {
  piece p;
  if (flags & VORN_FLAG_WRITTEN_OUT) return p;
  for (uint32_t at = attrs.begin; at < attrs.end;) {
    attribute a = read_attribute(input, at);
    for (uint32_t i = a.path.begin; i < a.path.end; i = next_sibling(input, i)) {
      std::string segment = str(input[i].spelling);
      if (segment.rfind("r#", 0) == 0) segment = segment.substr(2);
      if (input[i].kind == token_kind::ident && segment == "deprecated") {
        add_created(p, e.lexed(texts::allow_deprecated));
        return p;
      }
    }
    at = a.tokens.end;
  }
  return p;
}

// The compile-error template with `message`, every token at the span of
// the record `at` (each record bears its index), then the item as it came,
// so that an editor still sees it.
inline void refuse_with(expectation& e, const std::string& message, uint32_t at,
                        const token_list& input) {
  e.status = VORN_COMPILE_ERRORS;
  token literal;
  literal.kind = token_kind::literal;
  literal.spelling = e.own(string_literal(message));
  substitute(e, e.lexed(texts::compile_error.source, lex_mode::template_),
             {{"message", {literal}}});
  for (token& t : e.tokens) t.span = at;
  for (uint32_t i = 0; i < input.size(); ++i) e.tokens.push(input[i]);
}

inline void expect(expectation& e, uint8_t attribute, uint32_t flags, const token_list& input) {
  bool is_dtor = attribute == VORN_ATTR_DTOR;
  const char* name = is_dtor ? texts::dtor : texts::vorn;
  parse_result parsed = is_dtor ? parse_fn_item(input) : parse_item(input);
  if (!parsed.ok) {
    return refuse_with(e, parsed.error.message, parsed.error.span, input);
  }
  const item& it = parsed.value;
  std::vector<std::string> made;
  if (it.kind == item_kind::static_item && !is_dtor) {
    const static_item& s = it.stat;
    if (s.mut_kw != no_token) return refuse_with(e, texts::static_mutable, s.mut_kw, input);
    std::string attribute_name;
    uint32_t symbol = symbol_attribute(input, s.attrs, attribute_name);
    if (symbol != no_token)
      return refuse_with(e, replaced(texts::static_attribute, "$name", attribute_name), symbol,
                         input);
    std::string ident_text = str(input[s.ident].spelling);
    const char* const slots[] = {"state", "storage", "init",  "thread",      "tries",       "seen",
                                 "make",  "made",    "abort", "abort_guard", "registration"};
    if (!names(
            e, ident_text, made,
            {texts::suffix_state, texts::suffix_storage, texts::suffix_init, texts::suffix_thread,
             texts::suffix_tries, texts::suffix_seen, texts::suffix_make, texts::suffix_made,
             texts::suffix_abort, texts::suffix_guard, texts::suffix_vorn, texts::suffix_handle}))
      return;
    pieces named;
    for (size_t k = 0; k < sizeof slots / sizeof slots[0]; ++k) {
      named.push_back({slots[k], piece()});
      add_ident(named.back().second, e, made[k]);
    }
    piece type, vis, ident, attrs, expr, handle, cycle, self_name;
    // Raw where a name of 2015 is a keyword of the output's edition.
    const char* const later_keywords[] = {"async", "await", "dyn", "try"};
    bool raw = false;
    for (const char* k : later_keywords) raw = raw || ident_text == k;
    add_ident(self_name, e, raw ? "r#" + ident_text : ident_text);
    add_trees(type, input, s.type);
    add_trees(vis, input, s.vis.tokens);
    add_tree(ident, input, s.ident);
    add_trees(attrs, input, s.attrs);
    add_trees(expr, input, s.expr);
    // At the span of the `:` that follows the name.
    add_ident(handle, e, made.back());
    handle.back().span = input[s.ident + 1].span;
    token message;
    message.kind = token_kind::literal;
    message.spelling = e.own(string_literal(replaced(texts::static_cycle, "$name", ident_text)));
    cycle.push_back(message);
    piece g, sections;
    add_created(g, e.lexed(guard(name, flags)));
    add_created(sections, e.lexed(section_table(flags)));
    named.insert(named.end(), {{"guard", g},
                               {"type", type},
                               {"vis", vis},
                               {"handle", handle},
                               {"attrs", attrs},
                               {"ident", ident},
                               {"expr", expr},
                               {"name", self_name},
                               {"allow_deprecated", deprecated_allow(e, flags, input, s.attrs)},
                               {"cycle", cycle},
                               {"sections", sections}});
    substitute(
        e, e.lexed(template_text_for(template_file("statics").c_str(), flags), lex_mode::template_),
        named);
    return;
  }
  if (it.kind != item_kind::function)
    return refuse_with(e, texts::not_fn_or_static, it.keyword, input);
  const fn_item& f = it.fn;
  uint32_t at = no_token;
  if (const char* broken = fn_rule_broken(f, at))
    return refuse_with(e, replaced(broken, "$attribute", name), at, input);
  std::string ident_text = str(input[f.ident].spelling);
  piece g, sections, attrs, ident, body;
  add_created(g, e.lexed(guard(name, flags)));
  add_created(sections, e.lexed(section_table(flags)));
  add_trees(attrs, input, f.outer_attrs);
  add_tree(ident, input, f.ident);
  add_tree(body, input, f.body);
  piece safety;
  if (f.unsafe_kw != no_token) add_ident(safety, e, "unsafe");
  if (is_dtor) {
    if (!names(e, ident_text, made,
               {texts::suffix_dtor_registration, texts::suffix_dtor_hook, texts::suffix_abort,
                texts::suffix_guard, texts::suffix_dtor_register}))
      return;
    piece registration, hook, abort, abort_guard, register_fn;
    add_ident(registration, e, made[0]);
    add_ident(hook, e, made[1]);
    add_ident(abort, e, made[2]);
    add_ident(abort_guard, e, made[3]);
    add_ident(register_fn, e, made[4]);
    substitute(
        e, e.lexed(template_text_for(template_file("exit").c_str(), flags), lex_mode::template_),
        {{"guard", g},
         {"attrs", attrs},
         {"head", head(e, f, input)},
         {"ident", ident},
         {"body", body},
         {"sections", sections},
         {"registration", registration},
         {"register", register_fn},
         {"hook", hook},
         {"safety", safety},
         {"abort", abort},
         {"abort_guard", abort_guard},
         {"allow_deprecated", deprecated_allow(e, flags, input, f.outer_attrs)}});
    return;
  }
  if (!names(e, ident_text, made,
             {texts::suffix_vorn, texts::suffix_abort, texts::suffix_guard, texts::suffix_call}))
    return;
  piece used, registration, abort, abort_guard, call;
  add_created(used, e.lexed((flags & VORN_FLAG_USED_LINKER) ? texts::used_linker : texts::used));
  add_ident(registration, e, made[0]);
  add_ident(abort, e, made[1]);
  add_ident(abort_guard, e, made[2]);
  add_ident(call, e, made[3]);
  substitute(
      e, e.lexed(template_text_for(template_file("startup").c_str(), flags), lex_mode::template_),
      {{"guard", g},
       {"attrs", attrs},
       {"head", head(e, f, input)},
       {"ident", ident},
       {"body", body},
       {"used", used},
       {"allow_deprecated", deprecated_allow(e, flags, input, f.outer_attrs)},
       {"sections", sections},
       {"registration", registration},
       {"call", call},
       {"safety", safety},
       {"abort", abort},
       {"abort_guard", abort_guard}});
}

inline std::string describe(const token& t) {
  std::string s;
  switch (t.kind) {
    case token_kind::group:
      s = "group" + std::to_string(int(t.delim)) + "/" + std::to_string(t.size);
      break;
    case token_kind::punct: s = str(t.spelling) + (t.space == spacing::joint ? "+" : ""); break;
    default: s = str(t.spelling);
  }
  return s + (t.span == call_site ? "@call" : "@" + std::to_string(t.span));
}

inline bool same(const token& a, const token& b) {
  return a.kind == b.kind && a.span == b.span && a.spelling == b.spelling &&
         (a.kind != token_kind::punct || a.space == b.space) &&
         (a.kind != token_kind::group || (a.delim == b.delim && a.size == b.size));
}

// The first difference between the streams, or nothing.
inline std::string difference(const token_list& got, const token_list& want) {
  for (uint32_t i = 0; i < got.size() || i < want.size(); ++i) {
    if (i < got.size() && i < want.size() && same(got[i], want[i])) continue;
    std::string context;
    for (uint32_t k = i >= 4 ? i - 4 : 0; k < i; ++k) context += describe(want[k]) + " ";
    return "token " + std::to_string(i) + " after `" + context + "`: got " +
           (i < got.size() ? describe(got[i]) : "the end") + ", expected " +
           (i < want.size() ? describe(want[i]) : "the end");
  }
  return "";
}

// What is wrong with the expansion of `input` under `attribute`, or nothing.
inline std::string check_expansion(uint8_t attribute, uint32_t flags, const token_list& input) {
  abi_records::sent s = abi_records::encode(input);
  vorn_result r;
  int32_t status = vorn_expand(attribute, flags, s.nodes.data(), s.nodes.size(), s.text.data(),
                               s.text.size(), &r);
  std::string problem;
  std::string message = r.message ? std::string(r.message, r.message_len) : std::string();
  expectation e;
  expect(e, attribute, flags, input);
  if (status != r.status) {
    problem = "returned status differs from the result's";
  } else if (r.status != e.status) {
    problem = "status " + std::to_string(r.status) + " (" + message + "), expected " +
              std::to_string(e.status) + " (" + e.message + ")";
  } else if (r.status == VORN_ABORT) {
    if (r.node_count != 0) problem = "an abort with output records";
    if (message.empty() || (e.prefix ? message.rfind(e.message, 0) != 0 : message != e.message))
      problem = "abort message `" + message + "`, expected `" + e.message + "`";
  } else {
    if (!message.empty()) problem = "a message beside output: " + message;
    auto got = abi_records::rebuild(r.nodes, r.node_count, r.text, r.text_len, input);
    if (!got->problem.empty()) {
      problem = got->problem;
    } else if (r.status == VORN_COMPILE_ERRORS && got->tokens.empty()) {
      problem = "compile errors without tokens";
    } else {
      problem = difference(got->tokens, e.tokens);
    }
    if (problem.empty() && r.status == VORN_COMPILE_ERRORS) {
      // At a tree of the input, or at the call site when the item runs
      // out of input, with a message.
      for (const token& t : got->tokens)
        if (t.span != call_site && t.span >= input.size())
          problem = "compile error at span " + describe(t);
      // The message is the invocation's literal, the first of the output;
      // the item follows the invocation.
      const token* literal = nullptr;
      for (const token& t : e.tokens)
        if (!literal && t.kind == token_kind::literal) literal = &t;
      if (!literal || literal->spelling.size <= 2) problem = "compile error without a message";
    }
  }
  vorn_result_free(&r);
  return problem;
}

// What is wrong with any expansion of the fuzz input, or nothing; text
// that does not lex is no input.
inline std::string check_input(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return "";
  input in;
  if (!read_input(text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)), in))
    return "";
  struct {
    uint8_t attribute;
    uint32_t flags;
    const char* name;
  } runs[] = {{VORN_ATTR_VORN, 0, "#[vorn]"},
              {VORN_ATTR_VORN, VORN_FLAG_USED_LINKER, "#[vorn] with used_linker"},
              {VORN_ATTR_VORN, VORN_FLAG_WASM_INITIALISERS, "#[vorn] for wasm initialisers"},
              {VORN_ATTR_VORN, VORN_FLAG_UNWIND_ABORTS, "#[vorn] where unwinding aborts"},
              {VORN_ATTR_VORN, VORN_FLAG_WRITTEN_OUT, "#[vorn] written out"},
              {VORN_ATTR_DTOR, VORN_FLAG_WRITTEN_OUT | VORN_FLAG_UNWIND_ABORTS,
               "#[dtor] written out where unwinding aborts"},
              {VORN_ATTR_DTOR, 0, "#[dtor]"},
              {VORN_ATTR_DTOR, VORN_FLAG_UNWIND_ABORTS, "#[dtor] where unwinding aborts"},
              {VORN_ATTR_DTOR, VORN_FLAG_WASM_INITIALISERS, "#[dtor] for wasm initialisers"}};
  for (const auto& run : runs) {
    std::string problem = check_expansion(run.attribute, run.flags, in.tokens);
    if (!problem.empty()) {
      text_buffer printed;
      print(in.tokens, 0, in.tokens.size(), printed);
      return std::string(run.name) + ": " + problem + "\n  item: " + str(printed.view());
    }
  }
  return "";
}

}  // namespace vorn::oracle
