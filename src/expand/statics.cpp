// `#[vorn]` on a static: the value lives in a hidden storage static, is made
// once, on first read or at load time, whichever comes first, on whichever
// thread, and is read through a handle that derefs to it.
#include "../expand.h"

namespace vorn {

outcome expand_static(const static_item& s, const token_list& input, const options& opts,
                      writer& w) {
  if (s.mut_kw != no_token) return refuse(texts::static_mutable, s.mut_kw, input, w);
  refusal r;
  if (!check_static_attributes(input, s.attrs, r)) return refuse(r, input, w);
  outcome o;
  o.state = outcome::status::abort;
  // Every name the expansion makes, in the order of the template's slots.
  const char* const suffixes[] = {texts::suffix_state, texts::suffix_storage, texts::suffix_handle,
                                  texts::suffix_init,  texts::suffix_wait,    texts::suffix_thread,
                                  texts::suffix_tries, texts::suffix_claimed, texts::suffix_pause,
                                  texts::suffix_make,  texts::suffix_value,   texts::suffix_vorn,
                                  texts::suffix_abort, texts::suffix_guard,   texts::suffix_made};
  constexpr uint32_t count = sizeof suffixes / sizeof suffixes[0];
  text_buffer made[count];
  for (uint32_t k = 0; k < count; ++k)
    if (!generated_ident(input, s.ident, suffixes[k], made[k], o.message)) return o;
  auto name = [&](uint32_t k) { return made[k].view(); };

  const fixed_outputs* fx = fixed_or_fail(o);
  if (!fx) return o;
  const fixed_outputs::target_rules& targets = target_rules_for(*fx, opts);
  text_buffer cycle, raw_name;
  add_message(cycle, texts::static_cycle, "name", input[s.ident].spelling);
  // The handle type's name is generated too, so that it never clashes with
  // a type of the user's, such as one spelled as the static. It stands at
  // the span of the `:` after the name (the parser has read it right
  // there), so that the user's own name token stands for the static alone
  // (an IDE shows one entry for it) while errors about the type still point
  // at the user's line.
  const uint32_t colon = input[next_sibling(input, s.ident)].span;
  const piece pieces[] = {
      piece("guard").add_created(targets.guard_vorn.view()),
      piece("state").add_ident(name(0)),
      piece("storage").add_ident(name(1)),
      piece("type").add_trees(s.type),
      piece("vis").add_trees(s.vis.tokens),
      piece("handle").add_ident(name(2), colon),
      piece("attrs").add_trees(s.attrs),
      piece("ident").add_tree(s.ident),
      piece("expr").add_trees(s.expr),
      name_anew(input, s.ident, raw_name),
      allow_deprecated(*fx, opts, input, s.attrs),
      piece("init").add_ident(name(3)),
      piece("wait").add_ident(name(4)),
      piece("thread").add_ident(name(5)),
      piece("tries").add_ident(name(6)),
      piece("claimed").add_ident(name(7)),
      piece("cycle").add_string(cycle.view()),
      piece("pause").add_ident(name(8)),
      piece("make").add_ident(name(9)),
      piece("value").add_ident(name(10)),
      piece("made").add_ident(name(14)),
      piece("sections").add_created(targets.section_table.view()),
      piece("registration").add_ident(name(11)),
      piece("abort").add_ident(name(12)),
      piece("abort_guard").add_ident(name(13)),
  };
  return write_template(w, template_for(fx->statics, opts), pieces, input);
}

}  // namespace vorn
