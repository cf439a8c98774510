#include "engine.h"

#if defined(_MSC_VER) && !defined(__clang__)
// The interlocked intrinsic that publishes the prepared outputs, declared
// as <intrin.h> declares it, which is found only through INCLUDE. On x86,
// where <intrin.h> defines the pointer form inline, the `long` one stands in.
extern "C" {
#ifdef _WIN64
void* _InterlockedCompareExchangePointer(void* volatile* destination, void* exchange,
                                         void* comparand);
#pragma intrinsic(_InterlockedCompareExchangePointer)
#else
long _InterlockedCompareExchange(long volatile* destination, long exchange, long comparand);
#pragma intrinsic(_InterlockedCompareExchange)
#endif
}
#endif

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
  s.slot = t.runs.size();
  print(t.lexed.tokens, begin, end, t.runs, print_mode::compact);
  s.created.size = t.runs.size() - s.slot;
  t.steps.push(s);
}

}  // namespace

void add_message(text_buffer& out, text message, text slot, text value) {
  for (uint32_t i = 0; i < message.size;) {
    if (message[i] == '$' && message.sub(i + 1, message.size).starts_with(slot)) {
      out.add(value);
      i += 1 + slot.size;
    } else {
      out.add(message[i++]);
    }
  }
}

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
    if (s.kind == step_kind::created) s.created.data = t.runs.view().data + s.slot;
  }
  return t;
}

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
  if (r.empty()) return *this;
  if (count == max_parts) {
    overflowed = true;
    return *this;
  }
  parts[count++].trees = r;
  return *this;
}

bool fill(writer& w, const prepared_template& t, const piece* pieces, uint32_t count,
          const token_list& input, text_buffer& problem) {
  const template_text& def = t.def;
  if (count != def.slot_count) {
    add_problem(problem, def, "wrong number of pieces");
    return false;
  }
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
  for (const step& s : t.steps) {
    switch (s.kind) {
      case step_kind::created: w.created(s.created); break;
      case step_kind::tokens:
        for (uint32_t i = s.tokens.begin; i < s.tokens.end; ++i)
          w.token_at(t.lexed.tokens[i], call_site);
        break;
      case step_kind::open: w.open(s.delim); break;
      case step_kind::close: w.close(); break;
      case step_kind::slot: {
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

namespace {

// A text without slots, prepared to one run of source text.
void prepare_text(const char* name, const char* source, text_buffer& out, text_buffer& problem) {
  template_text def = {name, nullptr, 0, source};
  prepared_template t = prepare(def);
  if (!t.problem.view().empty() || t.steps.size() != 1 || t.steps[0].kind != step_kind::created) {
    problem.add(t.problem.view()).add(" (").add(name).add(")");
    return;
  }
  out.add(t.steps[0].created);
}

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

// The guard naming `attribute`, written out whole.
void prepare_guard(text attribute, text init_array, text_buffer& out, text_buffer& problem) {
  text_buffer message;
  add_message(message, texts::unsupported_target, "attribute", attribute);
  text_buffer literal;
  add_string_literal(literal, message.view());
  const text values[] = {init_array, literal.view()};
  prepare_filled(texts::guard, values, out, problem);
}

fixed_outputs prepare_all() {
  fixed_outputs all;
  for (uint32_t k = 0; k < template_variants; ++k) {
    options opts;
    opts.unwind_aborts = (k & 1) != 0;
    opts.written_out = (k & 2) != 0;
    all.startup[k] = prepare(texts::startup, opts);
    all.statics[k] = prepare(texts::statics, opts);
    all.exit[k] = prepare(texts::exit, opts);
  }
  all.compile_error = prepare(texts::compile_error);
  // Checks the slots of the texts that are filled in before lexing.
  prepared_template guard = prepare(texts::guard);
  prepared_template section_table = prepare(texts::section_table);
  for (uint32_t k = 0; k < template_variants; ++k) {
    const prepared_template* variants[] = {&all.startup[k], &all.statics[k], &all.exit[k]};
    for (const prepared_template* t : variants) all.problem.add(t->problem.view());
  }
  const prepared_template* lexed[] = {&all.compile_error, &guard, &section_table};
  for (const prepared_template* t : lexed) all.problem.add(t->problem.view());
  if (!all.problem.view().empty()) return all;
  // The targets of `.init_array` and of the table's row for it, without
  // and with the wasm systems, in the order of `fixed_outputs::targets`.
  const struct {
    const char* init_array;
    const char* rest;
  } variants[] = {{texts::init_array, texts::rest}, {texts::init_array_wasm, texts::rest_wasm}};
  static_assert(sizeof variants / sizeof variants[0] == sizeof all.targets / sizeof all.targets[0],
                "one variant of the rules for each of fixed_outputs::targets");
  for (uint32_t k = 0; k < sizeof variants / sizeof variants[0]; ++k) {
    fixed_outputs::target_rules& rules = all.targets[k];
    const text rest[] = {text(variants[k].rest)};
    prepare_guard(texts::vorn, variants[k].init_array, rules.guard_vorn, all.problem);
    prepare_guard(texts::dtor, variants[k].init_array, rules.guard_dtor, all.problem);
    prepare_filled(texts::section_table, rest, rules.section_table, all.problem);
  }
  prepare_text("used", texts::used, all.used, all.problem);
  prepare_text("used_linker", texts::used_linker, all.used_linker, all.problem);
  prepare_text("allow_deprecated", texts::allow_deprecated, all.allow_deprecated, all.problem);
  return all;
}

}  // namespace

// The prepared outputs are published once through an atomic pointer.
// Threads that race on first use each prepare a copy and keep the first
// published one, which costs a little once and needs no lock and no part
// of a C++ runtime library.
#if defined(_MSC_VER) && !defined(__clang__)
// A compare-exchange of the pointer at `p`, returning what it held.
static void* exchange_if_null(fixed_outputs** p, fixed_outputs* value) {
#ifdef _WIN64
  return _InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(p), value, nullptr);
#else
  return reinterpret_cast<void*>(_InterlockedCompareExchange(reinterpret_cast<long volatile*>(p),
                                                             reinterpret_cast<long>(value), 0));
#endif
}
// A compare-exchange that changes nothing reads the pointer with a full
// barrier.
static fixed_outputs* load_published(fixed_outputs** p) {
  return static_cast<fixed_outputs*>(exchange_if_null(p, nullptr));
}
static bool publish_first(fixed_outputs** p, fixed_outputs* value) {
  return exchange_if_null(p, value) == nullptr;
}
#else
static fixed_outputs* load_published(fixed_outputs** p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
static bool publish_first(fixed_outputs** p, fixed_outputs* value) {
  fixed_outputs* expected = nullptr;
  return __atomic_compare_exchange_n(p, &expected, value, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}
#endif

const fixed_outputs::target_rules& target_rules_for(const fixed_outputs& fx, const options& opts) {
  return fx.targets[opts.wasm_initialisers ? 1 : 0];
}

const fixed_outputs* fixed() {
  static fixed_outputs* published = nullptr;
  if (fixed_outputs* ready = load_published(&published)) return ready;
  void* memory = c::malloc(sizeof(fixed_outputs));
  if (!memory) return nullptr;
  auto* mine = new (vorn_place(), memory) fixed_outputs(prepare_all());
  if (publish_first(&published, mine)) return mine;
  mine->~fixed_outputs();
  c::free(memory);
  return load_published(&published);
}

}  // namespace vorn
