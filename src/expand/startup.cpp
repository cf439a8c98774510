// `#[vorn]` on a function: the function as written, and a registration
// static whose inner function calls it at load time.
#include "expand.h"

namespace vorn {

outcome expand_startup(const fn_item& f, const token_list& input, const options& opts, writer& w) {
  refusal r;
  if (!check_function_shape(texts::vorn, f, r)) return refuse(r, input, w);
  outcome o;
  o.state = outcome::status::abort;
  const made_name names[] = {{"registration", texts::suffix_vorn},
                             {"call", texts::suffix_call},
                             {"abort", texts::suffix_abort, true},
                             {"abort_guard", texts::suffix_guard, true}};
  made_names made;
  if (!made.make(input, f.ident, names, opts, o.message)) return o;

  const prepared_outputs& fx = outputs();
  // The body is re-emitted whole, so inner attributes stay where the user
  // wrote them, at the top of the body.
  const prepared_outputs::target_rules& targets = target_rules_for(fx, opts);
  const piece pieces[] = {
      piece("guard").add_created(targets.guard_vorn),
      piece("attrs").add_trees(f.outer_attrs),
      function_head(f),
      piece("ident").add_tree(f.ident),
      piece("body").add_tree(f.body),
      piece("used").add_created(opts.used_linker ? fx.used_linker : fx.used),
      allow_deprecated(fx, opts, input, f.outer_attrs),
      piece("sections").add_created(targets.section_table),
      made("registration"),
      made("call"),
      call_safety(f),
      made("abort"),
      made("abort_guard"),
  };
  return write_template(w, template_for(fx.startup, opts), pieces, input);
}

}  // namespace vorn
