// `#[dtor]` on a function: the function as written, and a registration
// static whose load-time function registers an exit hook with
// the C runtime.
#include "expand.h"

namespace vorn {

outcome expand_exit(const fn_item& f, const token_list& input, const options& opts, writer& w) {
  refusal r;
  if (!check_function_shape(texts::dtor, f, r)) return refuse(r, input, w);
  outcome o;
  o.state = outcome::status::abort;
  text_buffer registration;
  if (!generated_ident(input, f.ident, texts::suffix_dtor_registration, registration, o.message))
    return o;
  text_buffer register_fn;
  if (!generated_ident(input, f.ident, texts::suffix_dtor_register, register_fn, o.message))
    return o;
  text_buffer hook;
  if (!generated_ident(input, f.ident, texts::suffix_dtor_hook, hook, o.message)) return o;
  text_buffer abort;
  if (!generated_ident(input, f.ident, texts::suffix_abort, abort, o.message)) return o;
  text_buffer abort_guard;
  if (!generated_ident(input, f.ident, texts::suffix_guard, abort_guard, o.message)) return o;

  const prepared_outputs& fx = outputs();
  const prepared_outputs::target_rules& targets = target_rules_for(fx, opts);
  const piece pieces[] = {
      piece("guard").add_created(targets.guard_dtor),
      piece("attrs").add_trees(f.outer_attrs),
      function_head(f),
      piece("ident").add_tree(f.ident),
      piece("body").add_tree(f.body),
      piece("sections").add_created(targets.section_table),
      piece("registration").add_ident(registration.view()),
      piece("register").add_ident(register_fn.view()),
      piece("hook").add_ident(hook.view()),
      call_safety(f),
      piece("abort").add_ident(abort.view()),
      piece("abort_guard").add_ident(abort_guard.view()),
      allow_deprecated(fx, opts, input, f.outer_attrs),
  };
  return write_template(w, template_for(fx.exit, opts), pieces, input);
}

}  // namespace vorn
