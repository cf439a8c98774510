// `#[vorn]` on a static: the value lives in a hidden storage static, is made
// once, on first read or at load time, whichever comes first, on whichever
// thread, and is read through a zero-sized handle that derefs to it.
#include "../expand.h"

namespace vorn {

outcome expand_static(const static_item& s, const token_list& input, const options& opts,
                      writer& w) {
  if (s.mut_kw != no_token) return refuse(texts::static_mutable, s.mut_kw, input, w);
  uint32_t no_mangle = no_mangle_attribute(input, s.attrs);
  if (no_mangle != no_token) return refuse(texts::static_no_mangle, no_mangle, input, w);
  outcome o;
  o.state = outcome::status::abort;
  text_buffer registration;
  if (!generated_ident(input, s.ident, texts::suffix_vorn, registration, o.message)) return o;
  text_buffer state;
  if (!generated_ident(input, s.ident, texts::suffix_state, state, o.message)) return o;
  text_buffer storage;
  if (!generated_ident(input, s.ident, texts::suffix_storage, storage, o.message)) return o;
  text_buffer init;
  if (!generated_ident(input, s.ident, texts::suffix_init, init, o.message)) return o;
  text_buffer thread;
  if (!generated_ident(input, s.ident, texts::suffix_thread, thread, o.message)) return o;
  // The handle type's name is generated too, so that it never clashes with
  // a type of the user's, such as one spelled as the static. It stands at
  // the span of the `:` after the name, so that the user's own name token
  // stands for the static alone (an IDE shows one entry for it) while
  // errors about the type still point at the user's line.
  text_buffer handle;
  if (!generated_ident(input, s.ident, texts::suffix_handle, handle, o.message)) return o;

  const fixed_outputs* fx = fixed_or_fail(o);
  if (!fx) return o;
  const fixed_outputs::target_rules& targets = target_rules_for(*fx, opts);
  const token& name = input[s.ident];
  text_buffer cycle;
  add_message(cycle, texts::static_cycle, "name", name.spelling);
  // The parser has read `:` right after the name.
  const uint32_t colon = input[next_sibling(input, s.ident)].span;
  const piece pieces[] = {
      piece("guard").add_created(targets.guard_vorn.view()),
      piece("state").add_ident(state.view()),
      piece("storage").add_ident(storage.view()),
      piece("type").add_trees(s.type),
      piece("vis").add_trees(s.vis.tokens),
      piece("handle").add_ident(handle.view(), colon),
      piece("attrs").add_trees(s.attrs),
      piece("ident").add_tree(s.ident),
      piece("init").add_ident(init.view()),
      piece("thread").add_ident(thread.view()),
      piece("cycle").add_string(cycle.view()),
      piece("expr").add_trees(s.expr),
      piece("sections").add_created(targets.section_table.view()),
      piece("registration").add_ident(registration.view()),
      no_unwind(*fx, opts, false),
      no_unwind(*fx, opts, true),
  };
  return write_template(w, fx->statics, pieces, input);
}

}  // namespace vorn
