// The boundary's records as the tests make and read them, without any test
// framework so that the fuzzers use them too: an item's tokens encoded as
// the adapter sends them, and output records decoded as the adapter
// rebuilds them, refusing whatever the adapter (or the compiler's token
// constructors) would refuse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "abi/vorn_abi.h"
#include "abi/writer.h"
#include "tokens/tokens.h"

namespace vorn::abi_records {

// Input records and their text, as `src/abi.rs` flattens an item.
struct sent {
  std::vector<vorn_node> nodes;
  std::string text;
};

inline sent encode(const token_list& ts) {
  sent s;
  for (const token& t : ts) {
    vorn_node n{};
    switch (t.kind) {
      case token_kind::ident: n.kind = VORN_IDENT; break;
      case token_kind::punct: n.kind = VORN_PUNCT; break;
      case token_kind::literal: n.kind = VORN_LITERAL; break;
      // Slots live in templates only: one sent by a test stays an empty group.
      case token_kind::group:
      case token_kind::slot: n.kind = VORN_GROUP; break;
    }
    n.spacing = t.space == spacing::joint ? VORN_JOINT : VORN_ALONE;
    n.delimiter = t.kind == token_kind::group ? abi_delimiter(t.delim) : VORN_PARENTHESIS;
    n.size = t.kind == token_kind::group ? t.size : 0;
    n.text_off = s.text.size();
    n.text_len = t.kind == token_kind::group ? 0 : t.spelling.size;
    s.text.append(t.spelling.data, n.text_len);
    s.nodes.push_back(n);
  }
  return s;
}

// Whether `c` is a character that the compiler's `Punct::new` accepts.
inline bool is_punct_char(char c) {
  for (const char* p = "=<>!~+-*/%^&|@.,;:#$?'"; *p; ++p)
    if (*p == c) return true;
  return false;
}

// Whether `t` is well-formed UTF-8, as the adapter's `str::from_utf8` needs.
inline bool is_utf8(text t) {
  for (uint32_t i = 0; i < t.size;) {
    unsigned b = static_cast<unsigned char>(t[i]);
    uint32_t n = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
    if (n == 0 || i + n > t.size) return false;
    for (uint32_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (uint32_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    uint32_t least = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The stream rebuilt from output records: runs of created text lexed,
// input trees copied in, groups closed, tokens created at an input span
// bearing that span. `problem` says why the records were refused; the
// tokens then stop where the problem was found.
struct rebuilt {
  token_list tokens;
  std::string problem;
  // What the tokens refer to: the lexed runs and the made literals.
  std::vector<std::unique_ptr<lex_result>> runs;
  std::vector<std::unique_ptr<std::string>> literals;
};

inline std::unique_ptr<rebuilt> rebuild(const vorn_node* nodes, size_t count, const char* all_text,
                                        size_t text_len, const token_list& input) {
  auto out = std::make_unique<rebuilt>();
  auto refuse = [&](size_t at, const std::string& what) {
    out->problem = "record " + std::to_string(at) + ": " + what;
    return std::move(out);
  };
  if (count > 0 && !nodes) return refuse(0, "no records");
  if (text_len > UINT32_MAX || (text_len > 0 && !all_text)) return refuse(0, "no text");
  if (!is_utf8(text(all_text, static_cast<uint32_t>(text_len))))
    return refuse(0, "text that is not UTF-8");
  std::vector<uint32_t> open;
  for (size_t i = 0; i < count; ++i) {
    const vorn_node& n = nodes[i];
    if (n.text_off > text_len || n.text_len > text_len - n.text_off)
      return refuse(i, "text out of range");
    if (n.reserved != 0) return refuse(i, "reserved byte set");
    if (n.source != VORN_CALL_SITE && n.source >= input.size())
      return refuse(i, "span or reference past the input");
    text t(all_text + n.text_off, n.text_len);
    token made;
    made.span = n.source;
    made.spelling = t;
    switch (n.kind) {
      case VORN_SOURCE: {
        if (n.source != VORN_CALL_SITE) return refuse(i, "created text at an input span");
        out->runs.push_back(std::make_unique<lex_result>(lex(t)));
        const lex_result& run = *out->runs.back();
        if (!run.ok || run.tokens.empty())
          return refuse(i, "created text that does not lex: " + std::string(t.data, t.size));
        // Created tokens bear the call site, as the lexer gives them.
        for (const token& k : run.tokens) out->tokens.push(k);
        continue;
      }
      case VORN_REF: {
        if (n.source == VORN_CALL_SITE) return refuse(i, "reference to no tree");
        uint32_t end = next_sibling(input, n.source);
        for (uint32_t k = n.source; k < end; ++k) out->tokens.push(input[k]);
        continue;
      }
      case VORN_GROUP:
        if (n.delimiter > VORN_NONE) return refuse(i, "unknown delimiter");
        made.kind = token_kind::group;
        made.delim = n.delimiter == VORN_PARENTHESIS ? delimiter::parenthesis
                     : n.delimiter == VORN_BRACE     ? delimiter::brace
                     : n.delimiter == VORN_BRACKET   ? delimiter::bracket
                                                     : delimiter::none;
        made.spelling = text();
        open.push_back(out->tokens.size());
        break;
      case VORN_CLOSE:
        if (open.empty()) return refuse(i, "close without a group");
        out->tokens[open.back()].size = out->tokens.size() - open.back() - 1;
        open.pop_back();
        continue;
      case VORN_IDENT: {
        // `Ident::new` takes exactly one identifier, `r#` marking raw ones.
        lex_result one = lex(t);
        if (!one.ok || one.tokens.size() != 1 || one.tokens[0].kind != token_kind::ident ||
            one.tokens[0].spelling != t)
          return refuse(i, "not one identifier: " + std::string(t.data, t.size));
        made.kind = token_kind::ident;
        break;
      }
      case VORN_PUNCT:
        if (t.size != 1 || !is_punct_char(t[0])) return refuse(i, "not one punctuation character");
        if (n.spacing > VORN_JOINT) return refuse(i, "unknown spacing");
        made.kind = token_kind::punct;
        made.space = n.spacing == VORN_JOINT ? spacing::joint : spacing::alone;
        break;
      case VORN_STRING: {
        text_buffer literal;
        add_string_literal(literal, t);
        out->literals.push_back(std::make_unique<std::string>(literal.view().data, literal.size()));
        const std::string& kept = *out->literals.back();
        made.kind = token_kind::literal;
        made.spelling = text(kept.data(), static_cast<uint32_t>(kept.size()));
        break;
      }
      default: return refuse(i, "record kind " + std::to_string(int(n.kind)) + " in output");
    }
    out->tokens.push(made);
  }
  if (!open.empty()) return refuse(count, "unclosed group");
  return out;
}

}  // namespace vorn::abi_records
