// `#[vorn]` on a function: the function, re-emitted as `extern`, and a
// registration static whose inner function calls it at load time.
#include "../expand.h"

namespace vorn {

outcome expand_startup(const fn_item& f, const token_list& input, const options& opts, writer& w) {
  outcome o;
  o.state = outcome::status::abort;
  if (!validate_item(texts::vorn, f, o.message)) return o;
  text_buffer registration;
  if (!generated_ident(input, f.ident, texts::suffix_vorn, registration, o.message)) return o;

  const fixed_outputs* fx = fixed_or_fail(o);
  if (!fx) return o;
  // The body is re-emitted whole, so inner attributes stay where the user
  // wrote them, at the top of the body.
  const piece pieces[] = {
      created_piece("guard", fx->guard_vorn.view()),
      trees_piece("attrs", f.outer_attrs),
      function_head(f),
      tree_piece("ident", f.ident),
      tree_piece("body", f.body),
      created_piece("used", (opts.used_linker ? fx->used_linker : fx->used).view()),
      created_piece("sections", fx->section_table.view()),
      ident_piece("registration", registration.view()),
  };
  return write_template(w, fx->startup, pieces, 8, input);
}

}  // namespace vorn
