// The two attribute entry points: parse the item, dispatch on its kind, and
// turn a parse failure into a compile-error invocation at the failing token
// followed by the item.
#include "expand.h"

namespace vorn {

const fixed_outputs* fixed_or_fail(outcome& o) {
  const fixed_outputs* fx = fixed();
  if (fx && fx->problem.view().empty()) return fx;
  o.state = outcome::status::internal;
  o.message.clear();
  o.message.add(fx ? fx->problem.view() : text("out of memory"));
  return nullptr;
}

outcome write_template(writer& w, const prepared_template& t, const piece* pieces, uint32_t count,
                       const token_list& input) {
  outcome o;
  if (!fill(w, t, pieces, count, input, o.message)) {
    w.reset();
    o.state = outcome::status::internal;
  }
  return o;
}

namespace {

// `::core::compile_error! { "message" }`, every token at the failing
// token's span, so that the compiler reports the message there; then the
// user's item unchanged. An IDE runs the macro on items still being typed,
// and without the item it would lose every name and completion in it. The
// compiler parses an item before an attribute sees it, so there the item
// is well formed and only an item of the wrong kind (`#[dtor]` on a
// struct) comes back: it stays in the crate, so later uses of it do not
// add errors of their own to the one that matters.
outcome compile_errors(const parse_error& e, const token_list& input, writer& w) {
  outcome o;
  const fixed_outputs* fx = fixed_or_fail(o);
  if (!fx) return o;
  const token_list& ts = fx->compile_error.lexed.tokens;
  vec<uint32_t> ends;
  for (uint32_t i = 0;; ++i) {
    for (; !ends.empty() && ends.back() <= i; ends.pop()) w.close();
    if (i >= ts.size()) break;
    const token& t = ts[i];
    switch (t.kind) {
      case token_kind::group:
        w.open(t.delim, e.span);
        ends.push(i + 1 + t.size);
        break;
      case token_kind::slot: w.string_at(e.message, e.span); break;
      default: w.token_at(t, e.span); break;
    }
  }
  w.trees(range{0, input.size()}, input);
  o.state = ends.failed() ? outcome::status::internal : outcome::status::compile_errors;
  if (ends.failed()) o.message.add("out of memory");
  return o;
}

}  // namespace

outcome vorn(const token_list& input, const options& opts, writer& w) {
  parse_result parsed = parse_item(input);
  if (!parsed.ok) return compile_errors(parsed.error, input, w);
  switch (parsed.value.kind) {
    case item_kind::function: return expand_startup(parsed.value.fn, input, opts, w);
    case item_kind::static_item: return expand_static(parsed.value.stat, input, opts, w);
    default: return outcome::failed(outcome::status::abort, texts::not_fn_or_static);
  }
}

outcome dtor(const token_list& input, const options& opts, writer& w) {
  parse_result parsed = parse_fn_item(input);
  if (!parsed.ok) return compile_errors(parsed.error, input, w);
  return expand_exit(parsed.value.fn, input, opts, w);
}

}  // namespace vorn
