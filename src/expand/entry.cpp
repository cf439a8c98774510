// The two attribute entry points: parse the item, dispatch on its kind, and
// turn a parse failure or a refusal into a compile-error invocation at the
// token that causes it, followed by the item.
#include "expand.h"

namespace vorn {

outcome write_template(writer& w, const template_steps& t, const piece* pieces, uint32_t count,
                       const token_list& input) {
  outcome o;
  if (!fill(w, t, pieces, count, input, o.message)) {
    w.reset();
    o.state = outcome::status::internal;
  }
  return o;
}

// `::core::compile_error! { "message" }`, every token at the span of the
// record `at`, so that the compiler reports the message there; then the
// user's item unchanged. An IDE runs the macro on items still being typed,
// and without the item it would lose every name and completion in it. The
// compiler parses an item before an attribute sees it, so there the item
// is well formed and only a refused item comes back (`#[dtor]` on a
// struct, a start-up function with parameters): it stays in the crate, so
// later uses of it do not add errors of their own to the one that matters.
outcome refuse(text message, uint32_t at, const token_list& input, writer& w) {
  outcome o;
  const prepared_outputs& fx = outputs();
  vec<uint32_t> ends;
  for (uint32_t i = 0;; ++i) {
    for (; !ends.empty() && ends.back() <= i; ends.pop()) w.close();
    if (i >= fx.compile_error_count) break;
    const token& t = fx.compile_error[i];
    switch (t.kind) {
      case token_kind::group:
        w.open(t.delim, at);
        ends.push(i + 1 + t.size);
        break;
      case token_kind::slot: w.string_at(message, at); break;
      default: w.token_at(t, at); break;
    }
  }
  w.trees(range{0, input.size()}, input);
  o.state = ends.failed() ? outcome::status::internal : outcome::status::compile_errors;
  if (ends.failed()) o.message.add("out of memory");
  return o;
}

outcome refuse(const refusal& r, const token_list& input, writer& w) {
  return refuse(r.message.view(), r.at, input, w);
}

outcome expand_vorn(const token_list& input, const options& opts, writer& w) {
  parse_result parsed = parse_item(input);
  if (!parsed.ok) return refuse(parsed.error.message, parsed.error.span, input, w);
  switch (parsed.value.kind) {
    case item_kind::function: return expand_startup(parsed.value.fn, input, opts, w);
    case item_kind::static_item: return expand_static(parsed.value.stat, input, opts, w);
    default: return refuse(texts::not_fn_or_static, parsed.value.keyword, input, w);
  }
}

outcome expand_dtor(const token_list& input, const options& opts, writer& w) {
  parse_result parsed = parse_fn_item(input);
  if (!parsed.ok) return refuse(parsed.error.message, parsed.error.span, input, w);
  return expand_exit(parsed.value.fn, input, opts, w);
}

}  // namespace vorn
