#include "prepare.h"

namespace vorn {
namespace {

// Index of `name` among the declared slots, or the slot count.
uint32_t declared_slot(const template_text& def, text name) {
  uint32_t i = 0;
  while (i < def.slot_count && name != def.slots[i]) ++i;
  return i;
}

// Whether `source` holds `$name` as a whole slot name.
bool uses_slot(text source, text name) {
  for (uint32_t i = 0; i + 1 + name.size <= source.size; ++i) {
    if (source[i] != '$' || !source.sub(i + 1, source.size).starts_with(name)) continue;
    uint32_t after = i + 1 + name.size;
    char c = after < source.size ? source[after] : ' ';
    bool continues =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!continues) return true;
  }
  return false;
}

void add_problem(text_buffer& problem, const template_text& def, text what, text detail = text()) {
  problem.add("template `").add(def.name).add("`: ").add(what).add(detail);
}

// Appends the created run [begin, end) to `t.runs` as a step; the step's
// text is fixed up once `t.runs` no longer moves.
void add_run(prepared_template& t, uint32_t begin, uint32_t end, uint32_t last) {
  const token& tail = t.lexed.tokens[last];
  if (tail.kind == token_kind::punct && tail.space == spacing::joint) {
    // The host would read the end of a run as alone.
    add_problem(t.problem, t.def, "a created run ends in joint punctuation: ", tail.spelling);
    return;
  }
  step s;
  // Identifiers and punctuation alone, a few of them, are sent as tokens.
  const uint32_t most_tokens = 3;
  bool plain = end - begin <= most_tokens;
  for (uint32_t i = begin; plain && i < end; ++i) {
    token_kind k = t.lexed.tokens[i].kind;
    plain = k == token_kind::ident || k == token_kind::punct;
  }
  if (plain) {
    s.kind = step_kind::tokens;
    s.tokens = range{begin, end};
    t.steps.push(s);
    return;
  }
  s.kind = step_kind::created;
  s.run_offset = t.runs.size();
  print(t.lexed.tokens, begin, end, t.runs, print_mode::compact);
  s.created.size = t.runs.size() - s.run_offset;
  t.steps.push(s);
}

}  // namespace

void template_source(text source, const options& opts, text_buffer& out) {
  const struct {
    text begin, end;
    bool kept;
  } regions[] = {
      {texts::no_unwind[0], texts::no_unwind[1], !opts.unwind_aborts},
      {texts::written_out[0], texts::written_out[1], opts.written_out},
  };
  bool cutting = false;
  for (uint32_t i = 0; i < source.size;) {
    text rest = source.sub(i, source.size);
    bool marker = false;
    for (const auto& r : regions) {
      if (rest.starts_with(r.begin)) {
        cutting = !r.kept;
        i += r.begin.size;
        marker = true;
        break;
      }
      if (rest.starts_with(r.end)) {
        cutting = false;
        i += r.end.size;
        marker = true;
        break;
      }
    }
    if (marker) continue;
    if (!cutting) out.add(source[i]);
    ++i;
  }
}

prepared_template prepare(const template_text& def, const options& opts) {
  prepared_template t;
  t.def = def;
  template_source(def.source, opts, t.source);
  t.lexed = lex(t.source.view(), lex_mode::template_);
  if (!t.lexed.ok) {
    add_problem(t.problem, def, "does not lex: ", t.lexed.error.message.view());
    return t;
  }
  const token_list& ts = t.lexed.tokens;
  uint32_t count = ts.size();

  // slots_before[i]: the number of slots among the records before i, so a
  // tree holds a slot when the count grows across it.
  vec<uint32_t> slots_before;
  vec<bool> used;
  for (uint32_t i = 0; i < def.slot_count; ++i) used.push(false);
  slots_before.push(0);
  for (uint32_t i = 0; i < count; ++i) {
    bool is_slot = ts[i].kind == token_kind::slot;
    slots_before.push(slots_before[i] + (is_slot ? 1 : 0));
    if (!is_slot) continue;
    uint32_t k = declared_slot(def, ts[i].spelling);
    if (k == def.slot_count) {
      add_problem(t.problem, def, "undeclared slot `$", ts[i].spelling);
      return t;
    }
    used[k] = true;
  }
  // Every slot must be used in the whole text; a cut may take some away.
  for (uint32_t k = 0; k < def.slot_count; ++k) {
    if (!used[k] && !uses_slot(def.source, def.slots[k])) {
      add_problem(t.problem, def, "unused slot `$", def.slots[k]);
      return t;
    }
  }

  // Siblings level by level; `ends` holds the end of every open group.
  vec<uint32_t> ends;
  uint32_t run = u32_max;  // first record of the pending run
  uint32_t last = 0;       // its last sibling so far
  auto flush = [&](uint32_t end) {
    if (run != u32_max) add_run(t, run, end, last);
    run = u32_max;
  };
  for (uint32_t i = 0;;) {
    while (!ends.empty() && ends.back() <= i) {
      flush(ends.back());
      step s;
      s.kind = step_kind::close;
      t.steps.push(s);
      ends.pop();
    }
    if (i >= count) break;
    uint32_t next = next_sibling(ts, i);
    if (ts[i].kind == token_kind::slot) {
      flush(i);
      step s;
      s.kind = step_kind::slot;
      s.slot = declared_slot(def, ts[i].spelling);
      t.steps.push(s);
      i = next;
    } else if (slots_before[next] == slots_before[i]) {
      if (run == u32_max) run = i;
      last = i;
      i = next;
    } else {
      flush(i);
      step s;
      s.kind = step_kind::open;
      s.delim = ts[i].delim;
      t.steps.push(s);
      ends.push(next);
      i = i + 1;
    }
  }
  flush(count);
  if (t.steps.failed() || t.runs.failed() || ends.failed() || slots_before.failed() ||
      used.failed())
    add_problem(t.problem, def, "out of memory");
  if (!t.problem.view().empty()) return t;
  for (step& s : t.steps) {
    if (s.kind == step_kind::created) s.created.data = t.runs.view().data + s.run_offset;
  }
  return t;
}

namespace {

// `def`'s text with each of its slots replaced by the value at the same
// index of `values`, one for each slot, prepared to one run of source text.
template <uint32_t N>
void prepare_filled(const template_text& def, const text (&values)[N], text_buffer& out,
                    text_buffer& problem) {
  if (def.slot_count != N) {
    add_problem(problem, def, "wrong number of values");
    return;
  }
  text_buffer filled[2];
  filled[0].add(def.source);
  for (uint32_t k = 0; k < def.slot_count; ++k) {
    text_buffer& next = filled[(k + 1) % 2];
    next.clear();
    add_message(next, filled[k % 2].view(), def.slots[k], values[k]);
  }
  text_buffer& source = filled[def.slot_count % 2];
  source.add('\0');
  prepare_text(def.name, source.view().data, out, problem);
}

}  // namespace

void prepare_text(const char* name, const char* source, text_buffer& out, text_buffer& problem) {
  template_text def = {name, nullptr, 0, source};
  prepared_template t = prepare(def);
  if (!t.problem.view().empty() || t.steps.size() != 1 || t.steps[0].kind != step_kind::created) {
    problem.add(t.problem.view()).add(" (").add(name).add(")");
    return;
  }
  out.add(t.steps[0].created);
}

void prepare_guard(text attribute, text init_array, text_buffer& out, text_buffer& problem) {
  text_buffer message;
  add_message(message, texts::unsupported_target, "attribute", attribute);
  text_buffer literal;
  add_string_literal(literal, message.view());
  const text values[] = {init_array, literal.view()};
  prepare_filled(texts::guard, values, out, problem);
}

void prepare_section_table(text rest, text_buffer& out, text_buffer& problem) {
  const text values[] = {rest};
  prepare_filled(texts::section_table, values, out, problem);
}

}  // namespace vorn
