// The core's side of the C ABI: the input records read and checked into
// tokens, the output records written, and the two exported functions.
// Nothing here throws: every failure becomes a status and a message.
#include "../expand/expand.h"
#include "../templates/texts.h"
#include "vorn_abi.h"
#include "writer.h"

// No header defines it: GCC, Clang and MSVC all have the builtin (MSVC's
// own <stddef.h> takes it under _CRT_USE_BUILTIN_OFFSETOF).
#ifndef offsetof
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif

// The layout that `src/abi.rs` mirrors.
static_assert(sizeof(vorn_node) == 16 + sizeof(size_t), "vorn_node has no padding");
static_assert(offsetof(vorn_node, kind) == 0, "vorn_node layout");
static_assert(offsetof(vorn_node, spacing) == 1, "vorn_node layout");
static_assert(offsetof(vorn_node, delimiter) == 2, "vorn_node layout");
static_assert(offsetof(vorn_node, reserved) == 3, "vorn_node layout");
static_assert(offsetof(vorn_node, size) == 4, "vorn_node layout");
static_assert(offsetof(vorn_node, source) == 8, "vorn_node layout");
static_assert(offsetof(vorn_node, text_len) == 12, "vorn_node layout");
// Four one-byte fields and three 32-bit ones come first, 4 + 12 = 16, so this offset holds on
// 32-bit and 64-bit targets alike; only the width of `text_off` differs.
static_assert(offsetof(vorn_node, text_off) == 16, "vorn_node layout");
static_assert(sizeof(vorn_result) == 8 * sizeof(size_t), "vorn_result has no padding");
static_assert(offsetof(vorn_result, nodes) == sizeof(size_t), "vorn_result layout");
static_assert(offsetof(vorn_result, owner) == 7 * sizeof(size_t), "vorn_result layout");

namespace vorn {

// The offset is taken before the text is added: with 10 bytes in `text_`, a 3-byte spelling gets
// `text_off` 10 and `text_len` 3. Callers flush first, or these bytes would land inside the
// pending run.
void writer::push(vorn_node n, text t) {
  n.text_off = text_.size();
  n.text_len = t.size;
  text_.add(t);
  nodes_.push(n);
}

// Turns the pending run, from `run_` to the end of `text_`, into one SOURCE record. With 10 bytes
// present, created("a") and created("bc") leave "a bc", and the record gets offset 10 and length
// 4. Without a run it does nothing, so the other writing methods call it unconditionally to keep
// records in order.
void writer::flush() {
  if (run_ == no_run) return;
  vorn_node n{};
  n.kind = VORN_SOURCE;
  n.source = VORN_CALL_SITE;
  n.text_off = run_;
  n.text_len = text_.size() - run_;
  nodes_.push(n);
  run_ = no_run;
}

void writer::created(text source) {
  // An empty text must not start a run, which could end as a SOURCE record of length 0.
  if (source.empty()) return;
  // The host lexes a run as a whole; a blank keeps neighbours apart.
  if (run_ == no_run) {
    run_ = text_.size();
  } else {
    text_.add(' ');
  }
  text_.add(source);
}

void writer::ident(text spelling, uint32_t span) {
  flush();
  vorn_node n{};
  n.kind = VORN_IDENT;
  n.source = span;
  push(n, spelling);
}

void writer::tree(uint32_t index) {
  flush();
  vorn_node n{};
  n.kind = VORN_REF;
  n.source = index;
  nodes_.push(n);
}

void writer::trees(range r, const token_list& input) {
  // A REF stands for a whole tree, so the loop steps from sibling to sibling; stepping by one
  // record would emit a group's descendants a second time.
  for (uint32_t i = r.begin; i < r.end; i = next_sibling(input, i)) tree(i);
}

uint8_t abi_delimiter(delimiter d) {
  switch (d) {
    case delimiter::parenthesis: return VORN_PARENTHESIS;
    case delimiter::brace: return VORN_BRACE;
    case delimiter::bracket: return VORN_BRACKET;
    case delimiter::none: break;
  }
  return VORN_NONE;
}

// `size` stays 0 here: in the output a group extends to its CLOSE record, not over a counted
// number of records.
void writer::open(delimiter d, uint32_t span) {
  flush();
  vorn_node n{};
  n.kind = VORN_GROUP;
  n.delimiter = abi_delimiter(d);
  n.source = span;
  nodes_.push(n);
}

void writer::close() {
  // Pending text belongs inside the group, so its record must precede the CLOSE.
  flush();
  vorn_node n{};
  n.kind = VORN_CLOSE;
  n.source = VORN_CALL_SITE;
  nodes_.push(n);
}

void writer::token_at(const token& t, uint32_t span) {
  flush();
  vorn_node n{};
  // Every kind but punct is written as IDENT, so `t` must be an identifier or a punct.
  n.kind = t.kind == token_kind::punct ? VORN_PUNCT : VORN_IDENT;
  n.spacing = t.space == spacing::joint ? VORN_JOINT : VORN_ALONE;
  n.source = span;
  push(n, t.spelling);
}

void writer::string_at(text value, uint32_t span) {
  flush();
  vorn_node n{};
  n.kind = VORN_STRING;
  n.source = span;
  push(n, value);
}

// Text of a last run would otherwise sit in `text_` with no record pointing at it.
void writer::finish() { flush(); }

// A failure survives this, since clearing a `vec` keeps its `failed` flag. `run_` must go too, or
// the next flush would measure a run from an offset in the dropped text.
void writer::reset() {
  nodes_.clear();
  text_.clear();
  run_ = no_run;
}

}  // namespace vorn

namespace {

using namespace vorn;

// Reads the host's records into tokens; false with the reason in `problem`
// for records that are not well formed.
bool read_input(const vorn_node* nodes, size_t count, const char* text_data, size_t text_len,
                token_list& out, text_buffer& problem) {
  // Record indices serve as spans, so the count stays below the value reserved for the call site.
  // Null pointers pass only with a length of zero.
  if (count >= u32_max || (count > 0 && !nodes) || (text_len > 0 && !text_data)) {
    problem.add("input records out of range");
    return false;
  }
  if (!out.reserve(count)) {
    problem.add("out of memory");
    return false;
  }
  vec<uint32_t> ends;  // end index of each enclosing group
  // Groups that end at or before `i` are popped first, several at once if they end together. A
  // group at 2 with size 3 covers 3 to 5 and is popped when `i` reaches 6.
  for (uint32_t i = 0; i < count; ++i) {
    while (!ends.empty() && ends.back() <= i) ends.pop();
    const vorn_node& n = nodes[i];
    // The offset is checked first, so the subtraction cannot wrap, as adding offset and length
    // could.
    if (n.text_off > text_len || n.text_len > text_len - n.text_off) {
      problem.add("input text out of range");
      return false;
    }
    token t;
    // The span is the record's own index; the host's `source` field is not read.
    t.span = i;
    // The spelling points into the host's text and is not copied.
    t.spelling = text(text_data + n.text_off, n.text_len);
    bool well_formed = n.spacing <= VORN_JOINT && n.reserved == 0;
    switch (n.kind) {
      case VORN_IDENT:
        t.kind = token_kind::ident;
        well_formed = well_formed && n.text_len > 0;
        break;
      case VORN_PUNCT:
        t.kind = token_kind::punct;
        t.space = n.spacing == VORN_JOINT ? spacing::joint : spacing::alone;
        well_formed = well_formed && n.text_len == 1;
        break;
      case VORN_LITERAL:
        t.kind = token_kind::literal;
        well_formed = well_formed && n.text_len > 0;
        break;
      case VORN_GROUP: {
        t.kind = token_kind::group;
        t.size = n.size;
        switch (n.delimiter) {
          case VORN_PARENTHESIS: t.delim = delimiter::parenthesis; break;
          case VORN_BRACE: t.delim = delimiter::brace; break;
          case VORN_BRACKET: t.delim = delimiter::bracket; break;
          case VORN_NONE: t.delim = delimiter::none; break;
          default: well_formed = false;
        }
        size_t end = size_t(i) + 1 + n.size;
        // A child may end exactly where its parent does, but not later: inside a group ending at
        // 6, a group at 4 with size 2 would end at 7 and is refused.
        if (end > count || (!ends.empty() && end > ends.back())) {
          problem.add("input group overruns its parent");
          return false;
        }
        ends.push(static_cast<uint32_t>(end));
        break;
      }
      // The output-only kinds, CLOSE, REF, STRING and SOURCE, end up here as well.
      default: problem.add("unknown input record kind"); return false;
    }
    if (!well_formed) {
      problem.add("malformed input record");
      return false;
    }
    out.push(t);
  }
  // A failed push leaves its group out of the overrun check, so the result cannot be relied on.
  // The flag stays set, and one test after the loop is enough.
  if (ends.failed()) {
    problem.add("out of memory");
    return false;
  }
  return true;
}

// Owns everything a vorn_result points into.
struct result_storage {
  writer w;
  text_buffer message;
};

// The result borrows the storage's buffers, so this must follow the last write: a later one could
// reallocate them. The pointers hold until vorn_result_free.
int32_t publish(result_storage* storage, int32_t status, vorn_result* out) {
  out->status = status;
  out->nodes = storage->w.nodes().data();
  out->node_count = storage->w.nodes().size();
  out->text = storage->w.all_text().data;
  out->text_len = storage->w.all_text().size;
  out->message = storage->message.view().data;
  out->message_len = storage->message.size();
  out->owner = storage;
  return status;
}

// Fixed, so that even a failed allocation has a message to return.
const char out_of_memory[] = "internal error in vorn: out of memory";

// `what` is copied into the storage, so it may point into a caller's local buffer. Partial output
// is dropped first, and an error never carries nodes.
int32_t fail_internal(result_storage* storage, text what, vorn_result* out) {
  storage->w.reset();
  storage->message.clear();
  storage->message.add(texts::internal_error).add(what);
  // The fixed text stands in for the message that could not be built; the owner is still set so
  // that the storage gets released.
  if (storage->message.failed()) {
    out->status = VORN_INTERNAL;
    out->message = out_of_memory;
    out->message_len = sizeof out_of_memory - 1;
    out->owner = storage;
    return VORN_INTERNAL;
  }
  return publish(storage, VORN_INTERNAL, out);
}

int32_t expand(uint8_t attribute, uint32_t flags, const vorn_node* nodes, size_t node_count,
               const char* text_data, size_t text_len, result_storage* storage, vorn_result* out) {
  if (attribute != VORN_ATTR_VORN && attribute != VORN_ATTR_DTOR)
    return fail_internal(storage, "unknown attribute", out);
  // The known flags make up the mask 15, so a value of 16, for instance, is refused rather than
  // ignored.
  if ((flags & ~uint32_t(VORN_FLAG_USED_LINKER | VORN_FLAG_WASM_INITIALISERS |
                         VORN_FLAG_UNWIND_ABORTS | VORN_FLAG_WRITTEN_OUT)) != 0)
    return fail_internal(storage, "unknown flag", out);
  token_list input;
  text_buffer problem;
  if (!read_input(nodes, node_count, text_data, text_len, input, problem))
    return fail_internal(storage, problem.view(), out);
  options opts;
  opts.used_linker = (flags & VORN_FLAG_USED_LINKER) != 0;
  opts.wasm_initialisers = (flags & VORN_FLAG_WASM_INITIALISERS) != 0;
  opts.unwind_aborts = (flags & VORN_FLAG_UNWIND_ABORTS) != 0;
  opts.written_out = (flags & VORN_FLAG_WRITTEN_OUT) != 0;
  writer& w = storage->w;
  outcome o =
      attribute == VORN_ATTR_DTOR ? expand_dtor(input, opts, w) : expand_vorn(input, opts, w);
  // Finishing can itself push a record and fail, so it comes before the check. Writer calls report
  // no failure of their own; this is where one is noticed.
  w.finish();
  if (w.failed() || o.message.failed()) return fail_internal(storage, "out of memory", out);
  switch (o.state) {
    case outcome::status::output: return publish(storage, VORN_OK, out);
    case outcome::status::compile_errors: return publish(storage, VORN_COMPILE_ERRORS, out);
    case outcome::status::abort:
      w.reset();
      // `o` dies on return, so its message moves into the storage before the result points at it.
      storage->message = static_cast<text_buffer&&>(o.message);
      return publish(storage, VORN_ABORT, out);
    case outcome::status::internal: break;
  }
  return fail_internal(storage, o.message.view(), out);
}

}  // namespace

extern "C" int32_t VORN_CALL vorn_expand(uint8_t attribute, uint32_t flags, const vorn_node* nodes,
                                         size_t node_count, const char* text_data, size_t text_len,
                                         vorn_result* out) {
  if (!out) return VORN_INTERNAL;
  // Zeroing comes before anything can fail: the early exits set only some fields, and a null
  // `owner` tells vorn_result_free that there is nothing to release.
  c::memset(out, 0, sizeof *out);
  void* memory = c::malloc(sizeof(result_storage));
  if (!memory) {
    out->status = VORN_INTERNAL;
    out->message = out_of_memory;
    out->message_len = sizeof out_of_memory - 1;
    return VORN_INTERNAL;
  }
  // The block comes from malloc, so the constructor is run by hand here, and vorn_result_free runs
  // the destructor before freeing it.
  auto* storage = new (vorn_place(), memory) result_storage;
  return expand(attribute, flags, nodes, node_count, text_data, text_len, storage, out);
}

extern "C" void VORN_CALL vorn_result_free(vorn_result* result) {
  if (!result) return;
  if (auto* storage = static_cast<result_storage*>(result->owner)) {
    storage->~result_storage();
    c::free(storage);
  }
  // With `owner` null again, a second call on the same result releases nothing.
  c::memset(result, 0, sizeof *result);
}
