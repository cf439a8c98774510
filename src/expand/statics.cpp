// `#[vorn]` on a static: the value is computed at load time into a hidden
// storage static and read through a zero-sized handle that derefs to it.
#include "../expand.h"
#include "../texts.h"

namespace vorn {

static bool has_no_mangle(const static_item& s) {
  for (const attribute& a : s.attrs)
    for (const std::string& segment : a.path)
      if (segment == texts::no_mangle) return true;
  return false;
}

outcome expand_static(const static_item& s, const token_list& input) {
  if (s.mut_kw != no_token) return outcome::aborted(texts::static_mutable);
  if (has_no_mangle(s)) return outcome::aborted(texts::static_no_mangle);
  auto reg = generated_ident(input, s.ident, texts::suffix_vorn);
  if (auto* message = std::get_if<std::string>(&reg)) return outcome::aborted(std::move(*message));
  auto storage = generated_ident(input, s.ident, texts::suffix_storage);
  if (auto* message = std::get_if<std::string>(&storage))
    return outcome::aborted(std::move(*message));

  builder b;
  b.fill(fixed_tokens(fixed_text::statics),
         pieces(unsupported_target_guard(texts::vorn), single(std::get<token>(std::move(storage))),
                refs_of(s.type, input), refs_of(s.vis.tokens, input), ref_of(s.ident),
                outer_attributes(s.attrs, input), section_table(),
                single(std::get<token>(std::move(reg))), refs_of(s.expr, input)));
  return outcome::output(b.finish());
}

}  // namespace vorn
