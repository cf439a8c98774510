#include "rules.h"

#include <stdexcept>

#include "texts.h"

namespace vorn {

static token_list lex_template(std::string_view text) {
  lex_result r = lex(text, lex_mode::template_);
  if (!r.ok) throw std::logic_error("template does not lex: " + r.error.message);
  return std::move(r.tokens);
}

const token_list& fixed_tokens(fixed_text which) {
  // In the order of `fixed_text`.
  static const std::vector<token_list> all = [] {
    std::vector<token_list> lexed;
    for (const char* text : {texts::guard, texts::section_table, texts::compile_error, texts::used,
                             texts::used_linker, texts::startup, texts::statics, texts::exit})
      lexed.push_back(lex_template(text));
    return lexed;
  }();
  return all[static_cast<std::size_t>(which)];
}

static std::string attribute_message(std::string_view attribute, const char* rest) {
  return std::string("#[").append(attribute).append(rest);
}

token string_literal(std::string_view value) {
  token t;
  t.kind = token_kind::literal;
  t.text.reserve(value.size() + 2);
  t.text.push_back('"');
  for (char ch : value) {
    if (ch == '"' || ch == '\\') t.text.push_back('\\');
    t.text.push_back(ch);
  }
  t.text.push_back('"');
  return t;
}

token_list single(token t) { return token_list{std::move(t)}; }

token_list unsupported_target_guard(std::string_view attribute) {
  builder b;
  b.fill(fixed_tokens(fixed_text::guard),
         {single(string_literal(attribute_message(attribute, texts::unsupported_target)))});
  return b.finish();
}

const token_list& section_table() { return fixed_tokens(fixed_text::section_table); }

std::optional<std::string> validate_item(std::string_view name, const fn_item& f) {
  if (f.vis.kind != visibility_kind::inherited)
    return attribute_message(name, texts::no_visibility);
  if (f.param_count > 0) return attribute_message(name, texts::no_parameters);
  if (!f.return_type.empty()) return attribute_message(name, texts::no_return_type);
  return std::nullopt;
}

std::variant<token, std::string> generated_ident(const token_list& input, std::uint32_t ident,
                                                 std::string_view suffix) {
  std::string text = input[ident].text;
  text.append(suffix);
  lex_result r = lex(text);
  std::string problem;
  if (!r.ok) {
    problem = r.error.message;
  } else if (r.tokens.size() != 1 || r.tokens[0].kind != token_kind::ident) {
    problem = "expected exactly one identifier";
  } else if (is_keyword(r.tokens[0].text)) {
    problem = "expected identifier, found keyword `" + r.tokens[0].text + "`";
  } else {
    return std::move(r.tokens[0]);
  }
  // The parser's description in its debugging form.
  return std::string(texts::bad_identifier) + "Error(\"" + problem + "\")";
}

token_list outer_attributes(const std::vector<attribute>& attrs, const token_list& input) {
  builder b;
  for (const attribute& a : attrs)
    if (!a.inner) b.refs(a.tokens, input);
  return b.finish();
}

token_list function_head(const fn_item& f, const token_list& input) {
  builder b;
  b.refs(f.vis.tokens, input);
  if (f.const_kw != no_token) b.ref(f.const_kw);
  if (f.unsafe_kw != no_token) b.ref(f.unsafe_kw);
  if (f.abi_name != no_token) {
    b.ref(f.extern_kw).ref(f.abi_name);
  } else {
    b.ident("extern");
  }
  b.ident("fn");
  return b.finish();
}

token_list refs_of(range r, const token_list& input) {
  builder b;
  b.refs(r, input);
  return b.finish();
}

token_list ref_of(std::uint32_t index) {
  builder b;
  b.ref(index);
  return b.finish();
}

}  // namespace vorn
