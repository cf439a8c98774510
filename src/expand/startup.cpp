// `#[vorn]` on a function: the function, re-emitted as `extern`, and a
// registration static whose inner function calls it at load time.
#include "../expand.h"
#include "../texts.h"

namespace vorn {

outcome expand_startup(const fn_item& f, const token_list& input, const options& opts) {
  if (auto message = validate_item(texts::vorn, f)) return outcome::aborted(std::move(*message));
  auto reg = generated_ident(input, f.ident, texts::suffix_vorn);
  if (auto* message = std::get_if<std::string>(&reg)) return outcome::aborted(std::move(*message));

  builder b;
  // The body is re-emitted whole, so inner attributes stay where the user
  // wrote them, at the top of the body.
  b.fill(fixed_tokens(fixed_text::startup),
         pieces(unsupported_target_guard(texts::vorn), outer_attributes(f.attrs, input),
                function_head(f, input), ref_of(f.ident), ref_of(f.body),
                fixed_tokens(opts.used_linker ? fixed_text::used_linker : fixed_text::used),
                section_table(), single(std::get<token>(std::move(reg)))));
  return outcome::output(b.finish());
}

}  // namespace vorn
