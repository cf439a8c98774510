// Where an expansion writes its result, straight into the records that
// cross the boundary: created trees as source text (the host lexes a run
// of them in one call), input trees by index (re-emitted as the host gave
// them, spans and all), groups around input trees, and tokens created at
// an input span. The writing lives with the rest of the boundary.
#pragma once

#include "../tokens/tokens.h"
#include "vorn_abi.h"

namespace vorn {

// The boundary's code of a delimiter.
uint8_t abi_delimiter(delimiter d);

class writer {
 public:
  // Whole trees created at the call site, as source text; consecutive
  // texts join into one run.
  void created(text source);
  // An identifier created at `span`; `r#` makes it raw.
  void ident(text spelling, uint32_t span = call_site);
  // The input tree at `index`, or every tree of `r`.
  void tree(uint32_t index);
  void trees(range r, const token_list& input);
  // A group around what follows, up to the matching close.
  void open(delimiter d, uint32_t span = call_site);
  void close();
  // An identifier or punctuation character of `t`, created at `span`.
  void token_at(const token& t, uint32_t span);
  // A plain string literal whose value is `value`, created at `span`.
  void string_at(text value, uint32_t span);

  // Ends the pending run of created text.
  void finish();
  // Drops everything written so far.
  void reset();
  bool failed() const { return nodes_.failed() || text_.failed(); }

  const vec<vorn_node>& nodes() const { return nodes_; }
  text all_text() const { return text_.view(); }

 private:
  void flush();
  void push(vorn_node n, text t);

  vec<vorn_node> nodes_;
  text_buffer text_;
  uint32_t run_ = no_run;  // where the pending run of created text starts
  static constexpr uint32_t no_run = u32_max;
};

}  // namespace vorn
