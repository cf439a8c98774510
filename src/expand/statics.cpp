// `#[vorn]` on a static: the value lives in a hidden storage static, is made
// on first read or at load time, whichever comes first, and is read through
// a zero-sized handle that derefs to it.
#include "../expand.h"

namespace vorn {

namespace {

// The handle type's name: the static's spelling, so that the type stays
// nameable, but at the span of the `:` after the name, so that the user's
// own name token stands for the static alone (an IDE shows one entry for
// it) while errors about the type still point at the user's line. Created
// tokens read as the macro's edition, where a name of 2015 such as `async`
// is a keyword: such a name is made raw.
void handle_name(const token& name, text_buffer& out) {
  if (!name.spelling.starts_with("r#") && is_keyword(name.spelling)) out.add("r#");
  out.add(name.spelling);
}

}  // namespace

outcome expand_static(const static_item& s, const token_list& input, const options& opts,
                      writer& w) {
  outcome o;
  o.state = outcome::status::abort;
  if (s.mut_kw != no_token) return outcome::failed(o.state, texts::static_mutable);
  if (has_no_mangle(input, s.attrs)) return outcome::failed(o.state, texts::static_no_mangle);
  text_buffer registration;
  if (!generated_ident(input, s.ident, texts::suffix_vorn, registration, o.message)) return o;
  text_buffer storage;
  if (!generated_ident(input, s.ident, texts::suffix_storage, storage, o.message)) return o;
  text_buffer init;
  if (!generated_ident(input, s.ident, texts::suffix_init, init, o.message)) return o;

  const fixed_outputs* fx = fixed_or_fail(o);
  if (!fx) return o;
  const fixed_outputs::target_rules& targets = target_rules_for(*fx, opts);
  const token& name = input[s.ident];
  text_buffer handle;
  handle_name(name, handle);
  text_buffer cycle;
  add_message(cycle, texts::static_cycle, "name", name.spelling);
  // The parser has read `:` right after the name.
  const uint32_t colon = input[next_sibling(input, s.ident)].span;
  const piece pieces[] = {
      piece("guard").add_created(targets.guard_vorn.view()),
      piece("storage").add_ident(storage.view()),
      piece("type").add_trees(s.type),
      piece("vis").add_trees(s.vis.tokens),
      piece("handle").add_ident(handle.view(), colon),
      piece("attrs").add_trees(s.attrs),
      piece("ident").add_tree(s.ident),
      piece("init").add_ident(init.view()),
      piece("cycle").add_string(cycle.view()),
      piece("expr").add_trees(s.expr),
      piece("sections").add_created(targets.section_table.view()),
      piece("registration").add_ident(registration.view()),
  };
  return write_template(w, fx->statics, pieces, input);
}

}  // namespace vorn
