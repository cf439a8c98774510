// The two attribute entry points and the C ABI around them. Every exported
// body catches everything: an exception escaping here would take the user's
// compiler down with it.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "expand.h"
#include "texts.h"
#include "vorn_abi.h"

namespace vorn {

static outcome compile_errors(const std::vector<parse_error>& errors) {
  std::vector<compile_error> out;
  for (const parse_error& e : errors) out.push_back({e.message, e.span});
  return outcome::failed(std::move(out));
}

outcome vorn(const token_list& input, const options& opts) {
  parse_result parsed = parse_item(input);
  if (!parsed.value) return compile_errors(parsed.errors);
  const item& it = *parsed.value;
  switch (it.kind) {
    case item_kind::function: return expand_startup(it.fn, input, opts);
    case item_kind::static_item: return expand_static(it.stat, input);
    default: return outcome::aborted(texts::not_fn_or_static);
  }
}

outcome dtor(const token_list& input, const options&) {
  parse_result parsed = parse_fn_item(input);
  if (!parsed.value) return compile_errors(parsed.errors);
  return expand_exit(parsed.value->fn, input);
}

}  // namespace vorn

namespace {

using namespace vorn;

// Owns everything a vorn_result points into.
struct result_storage {
  std::vector<vorn_node> nodes;
  std::string text;
  std::string message;
};

token_list read_input(const vorn_node* nodes, size_t count, const char* text, size_t text_len) {
  token_list ts(count);
  std::vector<std::uint32_t> ends;  // end index of each enclosing group
  for (size_t i = 0; i < count; ++i) {
    while (!ends.empty() && ends.back() <= i) ends.pop_back();
    const vorn_node& n = nodes[i];
    token& t = ts[i];
    t.span = static_cast<std::uint32_t>(i);
    if (n.text_off > text_len || n.text_len > text_len - n.text_off)
      throw std::logic_error("input text out of range");
    t.text.assign(text + n.text_off, n.text_len);
    switch (n.kind) {
      case VORN_IDENT: t.kind = token_kind::ident; break;
      case VORN_PUNCT: t.kind = token_kind::punct; break;
      case VORN_LITERAL: t.kind = token_kind::literal; break;
      case VORN_GROUP: {
        t.kind = token_kind::group;
        t.size = n.size;
        size_t end = i + 1 + static_cast<size_t>(n.size);
        if (end > count || (!ends.empty() && end > ends.back()))
          throw std::logic_error("input group overruns its parent");
        ends.push_back(static_cast<std::uint32_t>(end));
        break;
      }
      default: throw std::logic_error("unknown input node kind");
    }
    t.space = n.spacing == VORN_JOINT ? spacing::joint : spacing::alone;
    switch (n.delimiter) {
      case VORN_BRACE: t.delim = delimiter::brace; break;
      case VORN_BRACKET: t.delim = delimiter::bracket; break;
      case VORN_NONE: t.delim = delimiter::none; break;
      default: t.delim = delimiter::parenthesis; break;
    }
  }
  return ts;
}

std::uint8_t abi_delimiter(delimiter d) {
  switch (d) {
    case delimiter::brace: return VORN_BRACE;
    case delimiter::bracket: return VORN_BRACKET;
    case delimiter::none: return VORN_NONE;
    case delimiter::parenthesis: break;
  }
  return VORN_PARENTHESIS;
}

bool is_plain_string(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' &&
         s.find_first_of("\\\"", 1) == s.size() - 1;
}

bool is_decimal(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Trees that are created at the call site and hold no input tree are sent
// as source text, one run of siblings at a time: the host lexes a run in one
// call, where building it token by token would take one call per group.
// The printer keeps the spacing exact; a run never ends in a joint
// punctuation character, which the host would read as alone at the end.
void write_output(const token_list& ts, result_storage& out) {
  std::uint32_t count = static_cast<std::uint32_t>(ts.size());
  std::vector<std::uint32_t> foreign(count + 1, 0);  // prefix counts of refs and input spans
  for (std::uint32_t i = 0; i < count; ++i) {
    bool own = ts[i].kind != token_kind::ref && ts[i].span == call_site;
    foreign[i + 1] = foreign[i] + (own ? 0 : 1);
  }
  auto created_tree = [&](std::uint32_t i) {
    std::uint32_t end = next_sibling(ts, i);
    return foreign[end] == foreign[i] &&
           !(ts[i].kind == token_kind::punct && ts[i].space == spacing::joint);
  };

  auto emit = [&](vorn_node n, std::string_view text) {
    n.text_off = out.text.size();
    n.text_len = static_cast<std::uint32_t>(text.size());
    out.text.append(text);
    out.nodes.push_back(n);
  };
  std::uint32_t run = count;  // start of the pending run of created trees
  auto flush = [&](std::uint32_t end) {
    if (run == count) return;
    vorn_node n{};
    n.kind = VORN_SOURCE;
    n.source = VORN_CALL_SITE;
    emit(n, print(token_list(ts.begin() + run, ts.begin() + end)));
    run = count;
  };
  std::vector<std::uint32_t> ends;
  auto close_groups = [&](std::uint32_t i) {
    while (!ends.empty() && ends.back() <= i) {
      flush(ends.back());
      ends.pop_back();
      vorn_node close{};
      close.kind = VORN_CLOSE;
      close.source = VORN_CALL_SITE;
      out.nodes.push_back(close);
    }
  };

  for (std::uint32_t i = 0; i < count;) {
    close_groups(i);
    if (created_tree(i)) {
      if (run == count) run = i;
      i = next_sibling(ts, i);
      continue;
    }
    flush(i);
    const token& t = ts[i];
    vorn_node n{};
    n.source = t.span == call_site ? VORN_CALL_SITE : t.span;
    std::string_view text = t.text;
    switch (t.kind) {
      case token_kind::ident: n.kind = VORN_IDENT; break;
      case token_kind::punct:
        n.kind = VORN_PUNCT;
        n.spacing = t.space == spacing::joint ? VORN_JOINT : VORN_ALONE;
        break;
      case token_kind::literal:
        if (is_plain_string(t.text)) {
          n.kind = VORN_LIT_STR;
          text = text.substr(1, text.size() - 2);
        } else if (is_decimal(t.text)) {
          n.kind = VORN_LIT_INT;
        } else {
          n.kind = VORN_LITERAL;
        }
        break;
      case token_kind::group:
        n.kind = VORN_GROUP;
        n.delimiter = abi_delimiter(t.delim);
        ends.push_back(i + 1 + t.size);
        break;
      case token_kind::ref: n.kind = VORN_REF; break;
      case token_kind::placeholder: throw std::logic_error("unfilled placeholder in output");
    }
    emit(n, text);
    ++i;
  }
  close_groups(count);
  flush(count);
}

token_list compile_error_tokens(const std::vector<compile_error>& errors) {
  builder b;
  for (const compile_error& e : errors) {
    builder one;
    one.fill(fixed_tokens(fixed_text::compile_error), {single(string_literal(e.message))});
    // The whole invocation stands at the failing token, so the compiler
    // reports the message there.
    token_list tokens = one.finish();
    for (token& t : tokens) t.span = e.span;
    b.append(tokens);
  }
  return b.finish();
}

void publish(result_storage* storage, int32_t status, vorn_result* out) {
  out->status = status;
  out->nodes = storage->nodes.data();
  out->node_count = storage->nodes.size();
  out->text = storage->text.data();
  out->text_len = storage->text.size();
  out->message = storage->message.data();
  out->message_len = storage->message.size();
  out->owner = storage;
}

// Static, so that even an out-of-memory failure has a message to return.
const char out_of_memory[] = "internal error in vorn: out of memory";

int32_t fail_internal(result_storage* storage, const char* what, vorn_result* out) noexcept {
  try {
    if (!storage) storage = new result_storage;
    storage->nodes.clear();
    storage->text.clear();
    storage->message = std::string(texts::internal_error) + what;
    publish(storage, VORN_INTERNAL, out);
  } catch (...) {
    delete storage;
    out->status = VORN_INTERNAL;
    out->message = out_of_memory;
    out->message_len = sizeof out_of_memory - 1;
    out->owner = nullptr;
  }
  return VORN_INTERNAL;
}

}  // namespace

extern "C" int32_t vorn_expand(uint8_t attribute, uint32_t flags, const vorn_node* nodes,
                               size_t node_count, const char* text, size_t text_len,
                               vorn_result* out) {
  if (!out) return VORN_INTERNAL;
  std::memset(out, 0, sizeof *out);
  result_storage* storage = nullptr;
  try {
    storage = new result_storage;
    token_list input = read_input(nodes, node_count, text, text_len);
    options opts;
    opts.used_linker = (flags & VORN_FLAG_USED_LINKER) != 0;
    outcome o = attribute == VORN_ATTR_DTOR ? ::vorn::dtor(input, opts) : ::vorn::vorn(input, opts);
    int32_t status = VORN_OK;
    switch (o.state) {
      case outcome::status::output: write_output(o.tokens, *storage); break;
      case outcome::status::compile_errors:
        status = VORN_COMPILE_ERRORS;
        write_output(compile_error_tokens(o.errors), *storage);
        break;
      case outcome::status::abort:
        status = VORN_ABORT;
        storage->message = std::move(o.message);
        break;
    }
    publish(storage, status, out);
    return status;
  } catch (const std::exception& e) {
    return fail_internal(storage, e.what(), out);
  } catch (...) {
    return fail_internal(storage, "unknown exception", out);
  }
}

extern "C" void vorn_result_free(vorn_result* result) {
  if (!result) return;
  delete static_cast<result_storage*>(result->owner);
  std::memset(result, 0, sizeof *result);
}
