/*
 * Collects what goes into each slot as a short list of parts, then writes a template by walking
 * its steps in order and putting a slot's parts where its step stands. Adding a part reports no
 * error itself: a full piece only raises a flag, which `fill` turns into a failure before it
 * writes anything.
 */
#include "fill.h"

namespace vorn {

namespace {

void add_problem(text_buffer& problem, const template_text& def, text what, text detail = text()) {
  problem.add("template `").add(def.name).add("`: ").add(what).add(detail);
}

}  // namespace

namespace {

piece& add_part(piece& p, part::kind what, text t, uint32_t span = call_site) {
  if (p.count == piece::max_parts) {
    p.overflowed = true;
    return p;
  }
  part& q = p.parts[p.count++];
  q.what = what;
  q.created = t;
  q.span = span;
  return p;
}

}  // namespace

piece& piece::add_created(text t) { return add_part(*this, part::kind::created, t); }

piece& piece::add_ident(text t, uint32_t span) {
  return add_part(*this, part::kind::ident, t, span);
}

piece& piece::add_string(text value) { return add_part(*this, part::kind::string, value); }

piece& piece::add_trees(range r) {
  // An empty run takes no part, so it cannot overflow a piece that is already full.
  if (r.empty()) return *this;
  if (count == max_parts) {
    overflowed = true;
    return *this;
  }
  // Only the range is set: `what` is still `trees` from the part's default.
  parts[count++].trees = r;
  return *this;
}

bool fill(writer& w, const template_steps& t, const piece* pieces, uint32_t count,
          const token_list& input, text_buffer& problem) {
  const template_text& def = t.def;
  if (count != def.slot_count) {
    add_problem(problem, def, "wrong number of pieces");
    return false;
  }
  // All pieces are checked before the first write, so a false result leaves `w` untouched. A piece
  // without a slot name is refused here too.
  for (uint32_t k = 0; k < count; ++k) {
    if (!pieces[k].slot || text(pieces[k].slot) != def.slots[k]) {
      add_problem(problem, def, "no piece for slot `$", def.slots[k]);
      return false;
    }
    if (pieces[k].overflowed) {
      add_problem(problem, def, "too many parts for slot `$", def.slots[k]);
      return false;
    }
  }
  for (uint32_t i = 0; i < t.step_count; ++i) {
    const step& s = t.steps[i];
    switch (s.kind) {
      case step_kind::created: w.created(s.created); break;
      case step_kind::tokens:
        // The range is half-open: {4, 6} writes tokens 4 and 5.
        for (uint32_t k = s.tokens.begin; k < s.tokens.end; ++k) w.token_at(t.tokens[k], call_site);
        break;
      case step_kind::open: w.open(s.delim); break;
      case step_kind::close: w.close(); break;
      case step_kind::slot: {
        // The slot's index serves for `pieces` because the names were matched position by position
        // above. A piece with no parts writes nothing.
        const piece& p = pieces[s.slot];
        for (uint8_t k = 0; k < p.count; ++k) {
          const part& q = p.parts[k];
          switch (q.what) {
            case part::kind::created: w.created(q.created); break;
            case part::kind::ident: w.ident(q.created, q.span); break;
            case part::kind::string: w.string_at(q.created, q.span); break;
            case part::kind::trees: w.trees(q.trees, input); break;
          }
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace vorn
