// `#[dtor]` on a function: the function as written, and a registration
// static whose load-time function registers an exit hook with
// the C runtime.
#include "expand.h"

namespace vorn {

outcome expand_exit(const fn_item& f, const token_list& input, const options& opts, writer& w) {
  refusal r;
  // Runs before anything is written to `w`, so a refused item yields just the compile error and
  // the item itself.
  if (!check_function_shape(texts::dtor, f, r)) return refuse(r, input, w);
  outcome o;
  // Set ahead for the one early return below, when a name cannot be made; `write_template` starts
  // from an outcome of its own.
  o.state = outcome::status::abort;
  // Entries marked `true` are skipped when `opts.unwind_aborts` is set; their pieces below then
  // come out empty.
  const made_name names[] = {{"registration", texts::suffix_dtor_registration},
                             {"register", texts::suffix_dtor_register},
                             {"hook", texts::suffix_dtor_hook},
                             {"abort", texts::suffix_abort, true},
                             {"abort_guard", texts::suffix_guard, true}};
  made_names made;
  // Has to succeed before the pieces are built, since `made(...)` cuts each name out of the buffer
  // filled here.
  if (!made.make(input, f.ident, names, opts, o.message)) return o;

  const prepared_outputs& fx = outputs();
  const prepared_outputs::target_rules& targets = target_rules_for(fx, opts);
  const piece pieces[] = {
      piece("guard").add_created(targets.guard_dtor),
      piece("attrs").add_trees(f.outer_attrs),
      function_head(f),
      piece("ident").add_tree(f.ident),
      piece("body").add_tree(f.body),
      piece("sections").add_created(targets.section_table),
      made("registration"),
      made("register"),
      made("hook"),
      call_safety(f),
      made("abort"),
      made("abort_guard"),
      allow_deprecated(fx, opts, input, f.outer_attrs),
  };
  return write_template(w, template_for(fx.exit, opts), pieces, input);
}

}  // namespace vorn
