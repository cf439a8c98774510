// Prepares the templates ahead of time: the three expansions' Rust text in
// src/templates/*.rs and the small fixed texts of texts.h, lexed and cut
// into the steps the macro writes, printed as C++ data into
// src/templates/prepared.h. So the macro needs no lexer when it runs.
//
//   prepare_templates TEMPLATES_DIR OUTPUT           writes OUTPUT
//   prepare_templates TEMPLATES_DIR OUTPUT --check   fails if OUTPUT is stale
//
// A template file opens with `//` comments that explain it, among them one
// line `// slots: a, b, c` that declares its slots in the order the
// expansion fills them.
#include <stdio.h>

#include <string>
#include <vector>

#include "templates/prepare.h"

namespace {

using vorn::text;

bool read_file(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  fclose(f);
  return true;
}

// `s` as a C++ string literal, split at its line ends.
std::string literal(const char* data, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += i + 1 < size ? "\\n\"\n    \"" : "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char octal[5];
      snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string text_of(text t) {
  return "text(" + literal(t.data, t.size) + ", " + std::to_string(t.size) + ")";
}

const char* kind_name(vorn::token_kind k) {
  switch (k) {
    case vorn::token_kind::ident: return "ident";
    case vorn::token_kind::punct: return "punct";
    case vorn::token_kind::literal: return "literal";
    case vorn::token_kind::group: return "group";
    case vorn::token_kind::slot: return "slot";
  }
  return "ident";
}

const char* delimiter_name(vorn::delimiter d) {
  switch (d) {
    case vorn::delimiter::parenthesis: return "parenthesis";
    case vorn::delimiter::brace: return "brace";
    case vorn::delimiter::bracket: return "bracket";
    case vorn::delimiter::none: return "none";
  }
  return "parenthesis";
}

// A token of a short run: an identifier or a punctuation character.
std::string token_of(const vorn::token& t) {
  if (t.kind == vorn::token_kind::ident)
    return "ident(" + literal(t.spelling.data, t.spelling.size) + ")";
  return std::string("punct(") + literal(t.spelling.data, t.spelling.size) +
         (t.space == vorn::spacing::joint ? ", spacing::joint)" : ", spacing::alone)");
}

// The tokens `ts` as a constexpr array named `name`, or nothing when empty.
std::string tokens_array(const std::string& name, const vorn::token_list& ts) {
  if (ts.size() == 0) return "";
  std::string out = "inline constexpr token " + name + "[] = {";
  for (uint32_t i = 0; i < ts.size(); ++i) out += (i ? ", " : "") + token_of(ts[i]);
  return out + "};\n";
}

// Every token of `ts`, whatever its kind, as a constexpr array.
std::string any_tokens_array(const std::string& name, const vorn::token_list& ts) {
  std::string out = "inline constexpr token " + name + "[] = {\n";
  for (uint32_t i = 0; i < ts.size(); ++i) {
    const vorn::token& t = ts[i];
    out += std::string("    {token_kind::") + kind_name(t.kind) +
           ", spacing::" + (t.space == vorn::spacing::joint ? "joint" : "alone") +
           ", delimiter::" + delimiter_name(t.delim) + ", " + std::to_string(t.size) +
           ", call_site, " + text_of(t.spelling) + "},\n";
  }
  return out + "};\n";
}

// A step, written with the helpers of the header.
std::string step_of(const vorn::step& s, vorn::range r) {
  switch (s.kind) {
    case vorn::step_kind::created: return "run(" + literal(s.created.data, s.created.size) + ")";
    case vorn::step_kind::tokens:
      return "tokens(" + std::to_string(r.begin) + ", " + std::to_string(r.end) + ")";
    case vorn::step_kind::open:
      return std::string("open(delimiter::") + delimiter_name(s.delim) + ")";
    case vorn::step_kind::close: return "close()";
    case vorn::step_kind::slot: return "slot(" + std::to_string(s.slot) + ")";
  }
  return "close()";
}

// One expansion's template read from its file.
struct template_file {
  std::string name;
  std::string source;
  std::vector<std::string> slot_names;
  std::vector<const char*> slots;
};

bool read_template(const std::string& dir, const char* name, template_file& t,
                   std::string& problem) {
  t.name = name;
  const std::string path = dir + "/" + name + ".rs";
  if (!read_file(path, t.source)) {
    problem = "cannot read " + path;
    return false;
  }
  const std::string marker = "// slots:";
  size_t at = t.source.find(marker);
  if (at == std::string::npos) {
    problem = path + ": no `// slots:` line";
    return false;
  }
  size_t end = t.source.find('\n', at);
  std::string list = t.source.substr(at + marker.size(), end - at - marker.size());
  std::string word;
  for (char c : list + ",") {
    if (c == ',' || c == ' ') {
      if (!word.empty()) t.slot_names.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  for (const std::string& s : t.slot_names) t.slots.push_back(s.c_str());
  return true;
}

vorn::template_text definition(const template_file& t) {
  return vorn::template_text{t.name.c_str(), t.slots.data(), static_cast<unsigned>(t.slots.size()),
                             t.source.c_str()};
}

// The header for the templates `files`; false with `problem` set when one
// does not prepare.
bool write_header(const std::vector<template_file>& files, std::string& out, std::string& problem) {
  using vorn::options;
  out =
      "// Written by tools/templates/prepare_templates.cpp from src/templates/*.rs and\n"
      "// texts.h: do not edit. `cmake --build build/core --target templates` writes it\n"
      "// anew, and the test templates_fresh fails while it is stale.\n"
      "// clang-format off\n"
      "#pragma once\n\n#include \"fill.h\"\n\nnamespace vorn {\nnamespace texts {\n\n";
  const char* helpers =
      "// The helpers the steps and tokens below are written with.\n"
      "template <uint32_t N>\n"
      "constexpr text chars(const char (&s)[N]) { return text(s, N - 1); }\n"
      "template <uint32_t N>\n"
      "constexpr step run(const char (&s)[N]) {\n"
      "  step t{};\n  t.created = chars(s);\n  return t;\n}\n"
      "constexpr step tokens(uint32_t begin, uint32_t end) {\n"
      "  step t{};\n  t.kind = step_kind::tokens;\n  t.tokens = range{begin, end};\n  return "
      "t;\n}\n"
      "constexpr step open(delimiter d) {\n"
      "  step t{};\n  t.kind = step_kind::open;\n  t.delim = d;\n  return t;\n}\n"
      "constexpr step close() {\n  step t{};\n  t.kind = step_kind::close;\n  return t;\n}\n"
      "constexpr step slot(uint32_t k) {\n"
      "  step t{};\n  t.kind = step_kind::slot;\n  t.slot = k;\n  return t;\n}\n"
      "template <uint32_t N>\n"
      "constexpr token ident(const char (&s)[N]) {\n  token t{};\n  t.spelling = chars(s);\n  "
      "return t;\n}\n"
      "template <uint32_t N>\n"
      "constexpr token punct(const char (&s)[N], spacing space) {\n"
      "  token t{};\n  t.kind = token_kind::punct;\n  t.space = space;\n  t.spelling = chars(s);\n"
      "  return t;\n}\n\n";
  for (const template_file& t : files) {
    out += "inline constexpr const char* " + t.name + "_slots[] = {";
    for (size_t k = 0; k < t.slot_names.size(); ++k)
      out += (k ? ", \"" : "\"") + t.slot_names[k] + "\"";
    out += "};\n";
    // The text itself stays in its file: what the macro writes is prepared.
    out += "inline constexpr template_text " + t.name + " = slotted(\"" + t.name + "\", " + t.name +
           "_slots, nullptr);\n\n";
  }
  out += "}  // namespace texts\n\nnamespace prepared {\n\n";
  out += helpers;
  std::string outputs = "inline constexpr prepared_outputs outputs = {\n";
  for (const template_file& t : files) {
    outputs += "    {\n";
    for (uint32_t k = 0; k < vorn::template_variants; ++k) {
      options opts;
      opts.unwind_aborts = (k & 1) != 0;
      opts.written_out = (k & 2) != 0;
      vorn::prepared_template p = vorn::prepare(definition(t), opts);
      if (!p.problem.view().empty()) {
        problem.assign(p.problem.view().data, p.problem.view().size);
        return false;
      }
      const std::string id = t.name + "_" + std::to_string(k);
      // Only the tokens of the short runs are written, in their order.
      vorn::token_list runs;
      std::string steps = "inline constexpr step " + id + "_steps[] = {\n";
      for (const vorn::step& s : p.steps) {
        vorn::range r{runs.size(), runs.size()};
        if (s.kind == vorn::step_kind::tokens) {
          for (uint32_t i = s.tokens.begin; i < s.tokens.end; ++i) runs.push(p.lexed.tokens[i]);
          r.end = runs.size();
        }
        steps += "    " + step_of(s, r) + ",\n";
      }
      out += tokens_array(id + "_tokens", runs) + steps + "};\n";
      outputs += "        {texts::" + t.name + ", " + id + "_steps, " +
                 std::to_string(p.steps.size()) + ", " +
                 (runs.size() ? id + "_tokens" : std::string("nullptr")) + "},\n";
    }
    outputs += "    },\n";
  }
  vorn::prepared_template compile_error = vorn::prepare(vorn::texts::compile_error);
  vorn::text_buffer fixed_problem;
  fixed_problem.add(compile_error.problem.view());
  out += any_tokens_array("compile_error_tokens", compile_error.lexed.tokens);
  outputs += "    compile_error_tokens, " + std::to_string(compile_error.lexed.tokens.size()) +
             ",\n    {\n";
  // The rules without and with the wasm systems, in the order of
  // `prepared_outputs::targets`.
  const struct {
    const char* init_array;
    const char* rest;
  } variants[] = {{vorn::texts::init_array, vorn::texts::rest},
                  {vorn::texts::init_array_wasm, vorn::texts::rest_wasm}};
  for (const auto& v : variants) {
    vorn::text_buffer guard_vorn, guard_dtor, section_table;
    vorn::prepare_guard(vorn::texts::vorn, v.init_array, guard_vorn, fixed_problem);
    vorn::prepare_guard(vorn::texts::dtor, v.init_array, guard_dtor, fixed_problem);
    vorn::prepare_section_table(v.rest, section_table, fixed_problem);
    outputs += "        {" + text_of(guard_vorn.view()) + ",\n         " +
               text_of(guard_dtor.view()) + ",\n         " + text_of(section_table.view()) + "},\n";
  }
  outputs += "    },\n";
  const char* const plain[][2] = {{"used", vorn::texts::used},
                                  {"used_linker", vorn::texts::used_linker},
                                  {"allow_deprecated", vorn::texts::allow_deprecated}};
  for (const auto& p : plain) {
    vorn::text_buffer prepared;
    vorn::prepare_text(p[0], p[1], prepared, fixed_problem);
    outputs += "    " + text_of(prepared.view()) + ",\n";
  }
  if (!fixed_problem.view().empty()) {
    problem.assign(fixed_problem.view().data, fixed_problem.view().size);
    return false;
  }
  out += outputs + "};\n\n}  // namespace prepared\n}  // namespace vorn\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--check")) {
    fputs("usage: prepare_templates TEMPLATES_DIR OUTPUT [--check]\n", stderr);
    return 3;
  }
  const std::string dir = argv[1], output = argv[2];
  const bool check = argc == 4;
  std::vector<template_file> files(3);
  const char* names[] = {"startup", "statics", "exit"};
  std::string problem;
  for (size_t k = 0; k < files.size(); ++k) {
    if (!read_template(dir, names[k], files[k], problem)) {
      fprintf(stderr, "prepare_templates: %s\n", problem.c_str());
      return 2;
    }
  }
  std::string header;
  if (!write_header(files, header, problem)) {
    fprintf(stderr, "prepare_templates: %s\n", problem.c_str());
    return 1;
  }
  if (check) {
    std::string current;
    if (read_file(output, current) && current == header) return 0;
    fprintf(stderr,
            "prepare_templates: %s is stale: write it anew with\n"
            "  cmake --build build/core --target templates\n",
            output.c_str());
    return 1;
  }
  FILE* f = fopen(output.c_str(), "wb");
  if (!f || fwrite(header.data(), 1, header.size(), f) != header.size() || fclose(f) != 0) {
    fprintf(stderr, "prepare_templates: cannot write %s\n", output.c_str());
    return 2;
  }
  return 0;
}
