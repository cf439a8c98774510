// `#[vorn]` on a static: the value lives in a hidden storage static, is made
// once, on first read or at load time, whichever comes first, on whichever
// thread, and is read through a handle that derefs to it.
#include "expand.h"

namespace vorn {

outcome expand_static(const static_item& s, const token_list& input, const options& opts,
                      writer& w) {
  refusal r;
  if (!check_static(input, s, r)) return refuse(r, input, w);
  outcome o;
  o.state = outcome::status::abort;
  // Every name the expansion makes from the static's, by the slot it fills.
  const made_name names[] = {
      {"state", texts::suffix_state},       {"storage", texts::suffix_storage},
      {"handle", texts::suffix_handle},     {"make", texts::suffix_make},
      {"made", texts::suffix_made},         {"init", texts::suffix_init},
      {"thread", texts::suffix_thread},     {"tries", texts::suffix_tries},
      {"seen", texts::suffix_seen},         {"registration", texts::suffix_vorn},
      {"abort", texts::suffix_abort, true}, {"abort_guard", texts::suffix_guard, true}};
  made_names made;
  if (!made.make(input, s.ident, names, opts, o.message)) return o;

  const prepared_outputs& fx = outputs();
  const prepared_outputs::target_rules& targets = target_rules_for(fx, opts);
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
      piece("guard").add_created(targets.guard_vorn),
      made("state"),
      made("storage"),
      piece("type").add_trees(s.type),
      piece("vis").add_trees(s.vis.tokens),
      made("handle", colon),
      piece("attrs").add_trees(s.attrs),
      piece("ident").add_tree(s.ident),
      made("make"),
      made("made"),
      piece("expr").add_trees(s.expr),
      name_anew(input, s.ident, raw_name),
      allow_deprecated(fx, opts, input, s.attrs),
      made("init"),
      made("thread"),
      made("tries"),
      made("seen"),
      piece("cycle").add_string(cycle.view()),
      piece("sections").add_created(targets.section_table),
      made("registration"),
      made("abort"),
      made("abort_guard"),
  };

  return write_template(w, template_for(fx.statics, opts), pieces, input);
}

}  // namespace vorn
