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
      piece("guard").add_created(fx->guard_vorn.view()),
      piece("storage").add_ident(storage.view()),
      piece("type").add_trees(s.type),
      piece("vis").add_trees(s.vis.tokens),
      piece("ident").add_tree(s.ident),
      piece("attrs").add_trees(s.attrs),
      piece("sections").add_created(fx->section_table.view()),
      piece("registration").add_ident(registration.view()),
      piece("expr").add_trees(s.expr),
  };
  return write_template(w, fx->statics, pieces, 9, input);
}

}  // namespace vorn
