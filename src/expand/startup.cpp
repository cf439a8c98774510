// `#[vorn]` on a function: the function as written, and a registration
// static whose inner function calls it at load time.
#include "expand.h"

namespace vorn {

outcome expand_startup(const fn_item& f, const token_list& input, const options& opts, writer& w) {
  refusal r;
  if (!check_function_shape(texts::vorn, f, r)) return refuse(r, input, w);
  outcome o;
  o.state = outcome::status::abort;
  text_buffer registration;
  if (!generated_ident(input, f.ident, texts::suffix_vorn, registration, o.message)) return o;
  text_buffer call;
  if (!generated_ident(input, f.ident, texts::suffix_call, call, o.message)) return o;
  text_buffer abort;
  if (!generated_ident(input, f.ident, texts::suffix_abort, abort, o.message)) return o;
  text_buffer abort_guard;
  if (!generated_ident(input, f.ident, texts::suffix_guard, abort_guard, o.message)) return o;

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
      piece("registration").add_ident(registration.view()),
      piece("call").add_ident(call.view()),
      call_safety(f),
      piece("abort").add_ident(abort.view()),
      piece("abort_guard").add_ident(abort_guard.view()),
  };
  return write_template(w, template_for(fx.startup, opts), pieces, input);
}

}  // namespace vorn
