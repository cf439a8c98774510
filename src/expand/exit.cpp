// `#[dtor]` on a function: the function, re-emitted as `extern`, and an exit
// module whose load-time function registers an exit hook with the C runtime.
#include "../expand.h"
#include "../texts.h"

namespace vorn {

outcome expand_exit(const fn_item& f, const token_list& input) {
  if (auto message = validate_item(texts::dtor, f)) return outcome::aborted(std::move(*message));
  auto module = generated_ident(input, f.ident, texts::suffix_dtor_mod);
  if (auto* message = std::get_if<std::string>(&module))
    return outcome::aborted(std::move(*message));
  auto hook = generated_ident(input, f.ident, texts::suffix_dtor_hook);
  if (auto* message = std::get_if<std::string>(&hook)) return outcome::aborted(std::move(*message));

  builder b;
  b.fill(fixed_tokens(fixed_text::exit),
         pieces(unsupported_target_guard(texts::dtor), outer_attributes(f.attrs, input),
                function_head(f, input), ref_of(f.ident), ref_of(f.body),
                single(std::get<token>(std::move(module))), section_table(),
                single(std::get<token>(std::move(hook)))));
  return outcome::output(b.finish());
}

}  // namespace vorn
