#include "pieces.h"

namespace vorn {

namespace {

bool is_ascii_ident_continue(text s) {
  for (uint32_t i = 0; i < s.size; ++i) {
    char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

}  // namespace

bool generated_ident(const token_list& input, uint32_t ident, text suffix, text_buffer& name,
                     text_buffer& message) {
  const token& t = input[ident];
  text_buffer problem;
  if (t.kind == token_kind::ident && is_ascii_ident_continue(suffix)) {
    // The compiler made the token, so it is an identifier by the compiler's
    // own Unicode tables, which may be newer than the core's: its letters
    // are not checked again. ASCII identifier characters keep it one.
    uint32_t start = name.size();
    name.add(t.spelling).add(suffix);
    text made = name.view().sub(start, name.size());
    // Only an empty suffix leaves a keyword, and then the compiler's name.
    if (made.starts_with("r#") || !is_keyword_in_every_edition(made)) return true;
    problem.add("expected identifier, found keyword `").add(made).add("`");
    name.shrink(start);
  } else {
    problem.add("expected exactly one identifier");
  }
  // The parser's description in its debugging form.
  text_buffer description;
  description.add("Error(\"").add(problem.view()).add("\")");
  add_message(message, texts::bad_identifier, "description", description.view());
  return false;
}

piece function_head(const fn_item& f) {
  piece p("head");
  p.add_trees(f.vis.tokens);
  if (f.const_kw != no_token) p.add_tree(f.const_kw);
  if (f.unsafe_kw != no_token) p.add_tree(f.unsafe_kw);
  // `safe` is refused outside an `unsafe extern` block only after
  // expansion: kept, it brings the compiler's own error at the user's token.
  if (f.safe_kw != no_token) p.add_tree(f.safe_kw);
  // `extern` and its ABI are neighbours: one part.
  if (f.extern_kw != no_token)
    p.add_trees(range{f.extern_kw, f.abi_name != no_token ? f.abi_name + 1 : f.extern_kw + 1});
  p.add_ident("fn");
  return p;
}

piece call_safety(const fn_item& f) {
  piece p("safety");
  if (f.unsafe_kw != no_token) p.add_ident("unsafe");
  return p;
}

piece allow_deprecated(const prepared_outputs& fx, const options& opts, const token_list& input,
                       range attrs) {
  piece p("allow_deprecated");
  if (opts.written_out) return p;
  for (uint32_t at = attrs.begin; at < attrs.end;) {
    attribute a = read_attribute(input, at);
    for (uint32_t i = a.path.begin; i < a.path.end; i = next_sibling(input, i))
      if (names(input[i], texts::deprecated)) return p.add_created(fx.allow_deprecated);
    at = a.tokens.end;
  }
  return p;
}

piece name_anew(const token_list& input, uint32_t ident, text_buffer& storage) {
  text name = input[ident].spelling;
  if (!name.starts_with("r#") && is_keyword(name)) {
    storage.add("r#").add(name);
    name = storage.view();
  }
  return piece("name").add_ident(name);
}

bool made_names::make(const token_list& input, uint32_t ident, const made_name* names,
                      uint32_t count, const options& opts, text_buffer& message) {
  names_ = names;
  count_ = count;
  for (uint32_t k = 0; k < count; ++k) {
    if (!(names[k].guard_only && opts.unwind_aborts) &&
        !generated_ident(input, ident, names[k].suffix, text_, message))
      return false;
    ends_[k] = text_.size();
  }
  return true;
}

piece made_names::operator()(const char* slot, uint32_t span) const {
  piece p(slot);
  const text wanted(slot);
  for (uint32_t k = 0; k < count_; ++k) {
    if (wanted != names_[k].slot) continue;
    uint32_t begin = k == 0 ? 0 : ends_[k - 1];
    if (ends_[k] > begin) p.add_ident(text_.view().sub(begin, ends_[k]), span);
    break;
  }
  return p;
}

}  // namespace vorn
