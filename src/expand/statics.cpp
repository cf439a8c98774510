// `#[vorn]` on a static: the value is computed at load time into a hidden
// storage static and read through a zero-sized handle that derefs to it.
#include "../expand.h"

namespace vorn {

outcome expand_static(const static_item& s, const token_list& input, writer& w) {
  outcome o;
  o.state = outcome::status::abort;
  if (s.mut_kw != no_token) return outcome::failed(o.state, texts::static_mutable);
  if (has_no_mangle(input, s.attrs)) return outcome::failed(o.state, texts::static_no_mangle);
  text_buffer registration;
  if (!generated_ident(input, s.ident, texts::suffix_vorn, registration, o.message)) return o;
  text_buffer storage;
  if (!generated_ident(input, s.ident, texts::suffix_storage, storage, o.message)) return o;

  const fixed_outputs* fx = fixed_or_fail(o);
  if (!fx) return o;
  const piece pieces[] = {
      created_piece("guard", fx->guard_vorn.view()),
      ident_piece("storage", storage.view()),
      trees_piece("type", s.type),
      trees_piece("vis", s.vis.tokens),
      tree_piece("ident", s.ident),
      trees_piece("attrs", s.attrs),
      created_piece("sections", fx->section_table.view()),
      ident_piece("registration", registration.view()),
      trees_piece("expr", s.expr),
  };
  return write_template(w, fx->statics, pieces, 9, input);
}

}  // namespace vorn
