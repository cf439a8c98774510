// The input file: blanking what the compiler skips, lexing, and turning
// offsets into the positions and indentation of the file's lines.
#include "source.h"

#include <algorithm>
#include <utility>

namespace expand_tool {

void source_file::prepare_lexing() {
  lexed_text = text;
  size_t skip = 0;
  if (lexed_text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    lexed_text.replace(0, 3, "   ");
    skip = 3;
  }
  // `#!` starts a line the compiler ignores unless `[` follows (an inner
  // attribute); comments and blanks in between are not looked through.
  if (lexed_text.compare(skip, 2, "#!") == 0) {
    size_t next = lexed_text.find_first_not_of(" \t\r\n", skip + 2);
    if (next == std::string::npos || lexed_text[next] != '[') {
      size_t end = lexed_text.find('\n', skip);
      if (end == std::string::npos) end = lexed_text.size();
      for (size_t i = skip; i < end; ++i) lexed_text[i] = ' ';
    }
  }
  line_starts.push_back(0);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts.push_back(static_cast<uint32_t>(i + 1));
}

// `$crate` as one identifier, as the compiler hands it on from a macro's
// output (`#[$crate::vorn]`); the lexer reads the file as a macro
// definition, where `$` is punctuation of its own.
void source_file::join_dollar_crate() {
  vorn::token_list& ts = lexed.tokens;
  std::vector<std::pair<uint32_t, uint32_t>> open;  // (end in the records read, index written)
  uint32_t w = 0;
  for (uint32_t i = 0;;) {
    for (; !open.empty() && open.back().first <= i; open.pop_back())
      ts[open.back().second].size = w - open.back().second - 1;
    if (i >= ts.size()) break;
    uint32_t parent_end = open.empty() ? ts.size() : open.back().first;
    token t = ts[i];
    extent e = extents[i];
    uint32_t taken = 1;
    if (t.is_punct('$') && i + 1 < parent_end && ts[i + 1].is_ident("crate") &&
        extents[i + 1].begin == e.end) {
      e.end = extents[i + 1].end;
      t.kind = token_kind::ident;
      t.space = vorn::spacing::alone;
      t.spelling = vorn::text(lexed_text.data() + e.begin, e.end - e.begin);
      taken = 2;
    }
    if (t.kind == token_kind::group) open.emplace_back(i + 1 + t.size, w);
    ts[w] = t;
    extents[w] = e;
    ++w;
    i += taken;
  }
  ts.shrink(w);
  extents.shrink(w);
}

bool source_file::lex() {
  prepare_lexing();
  lexed = vorn::lex(vorn::text(lexed_text.data(), uint32_t(lexed_text.size())),
                    vorn::lex_mode::file, &extents);
  if (!lexed.ok) return false;
  join_dollar_crate();
  // Spans are record indices, as the compiler's trees would be.
  for (uint32_t i = 0; i < lexed.tokens.size(); ++i) lexed.tokens[i].span = i;
  in_literal.assign(text.size(), false);
  for (uint32_t i = 0; i < lexed.tokens.size(); ++i) {
    const extent& e = extents[i];
    if (lexed.tokens[i].kind == token_kind::literal && lexed_text[e.begin] != '/')
      for (uint32_t k = e.begin; k < e.end; ++k) in_literal[k] = true;
  }
  return true;
}

std::string source_file::position(uint32_t offset) const {
  size_t line =
      std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
  uint32_t column = 1;
  for (uint32_t i = line_starts[line - 1]; i < offset && i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return name + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string source_file::line_indent(uint32_t offset) const {
  size_t line =
      std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin();
  uint32_t i = line_starts[line - 1];
  uint32_t begin = i;
  while (i < offset && is_blank(text[i])) ++i;
  return text.substr(begin, i - begin);
}

bool source_file::is_doc_comment(uint32_t i) const {
  const extent& e = extents[i];
  return e.end > e.begin + 1 && lexed_text[e.begin] == '/' &&
         (lexed_text[e.begin + 1] == '/' || lexed_text[e.begin + 1] == '*');
}

bool source_file::source_backed(uint32_t i) const {
  const token& t = ts()[i];
  const extent& e = extents[i];
  if (is_doc_comment(i)) return true;
  if (t.kind == token_kind::group) {
    char c = lexed_text[e.begin];
    return c == '(' || c == '[' || c == '{';
  }
  const char* base = lexed_text.data();
  return t.spelling.data >= base && t.spelling.data + t.spelling.size <= base + lexed_text.size();
}

bool read_all(FILE* in, std::string& out) {
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
  return !ferror(in);
}

}  // namespace expand_tool
