// Item parser. Types, expressions and statements are carried through
// opaquely: the parser only finds where they end. Groups are single records
// at their parent's level, so nothing here recurses into nested groups.
#include "item.h"

namespace vorn {

const char* item_kind_name(item_kind k) {
  switch (k) {
    case item_kind::constant: return "constant";
    case item_kind::enumeration: return "enumeration";
    case item_kind::extern_crate: return "extern crate";
    case item_kind::function: return "function";
    case item_kind::foreign_block: return "foreign block";
    case item_kind::implementation: return "implementation";
    case item_kind::macro_invocation: return "macro invocation";
    case item_kind::module: return "module";
    case item_kind::static_item: return "static";
    case item_kind::structure: return "structure";
    case item_kind::trait: return "trait";
    case item_kind::trait_alias: return "trait alias";
    case item_kind::type_alias: return "type alias";
    case item_kind::union_item: return "union";
    case item_kind::use_declaration: return "use declaration";
    case item_kind::unmodelled: return "unmodelled item";
  }
  return "?";
}

namespace {

// Siblings [pos, end) of one stream; `end_span` is blamed when input runs out.
struct cursor {
  const token_list& ts() const { return *list; }
  const token_list* list;
  uint32_t pos;
  uint32_t end;
  uint32_t end_span;

  bool at_end() const { return pos >= end; }
  // Index of the k-th sibling from here, or `end`.
  uint32_t ahead(unsigned k) const {
    uint32_t i = pos;
    for (; k > 0 && i < end; --k) i = next_sibling(*list, i);
    return i < end ? i : end;
  }
  const token* peek(unsigned k = 0) const {
    uint32_t i = ahead(k);
    return i < end ? &(*list)[i] : nullptr;
  }
  bool ident(text s, unsigned k = 0) const {
    const token* t = peek(k);
    return t && t->is_ident(s);
  }
  bool punct(char c, unsigned k = 0) const {
    const token* t = peek(k);
    return t && t->is_punct(c);
  }
  bool joint_pair(char a, char b) const {
    const token* t = peek();
    return t && t->is_punct(a) && t->space == spacing::joint && punct(b, 1);
  }
  uint32_t bump() {
    uint32_t at = pos;
    pos = next_sibling(*list, pos);
    return at;
  }
  uint32_t blame() const { return at_end() ? end_span : (*list)[pos].span; }
};

cursor inside(const token_list& ts, uint32_t group) {
  return cursor{&ts, group + 1, group + 1 + ts[group].size, ts[group].span};
}

// A name where the grammar wants one. The compiler has parsed the item in
// the user's edition before the attribute sees it, and the core does not
// know that edition: a word that is a keyword only from 2018 on (`async`,
// `dyn`, ...) stood there as a name, since the compiler let it through.
bool is_plain_ident(const token* t) {
  return t && t->kind == token_kind::ident &&
         (t->spelling.starts_with("r#") || !is_keyword_in_every_edition(t->spelling));
}

bool is_ident_in(const token* t, const char* a, const char* b = nullptr, const char* c = nullptr,
                 const char* d = nullptr, const char* e = nullptr) {
  if (!t || t->kind != token_kind::ident) return false;
  const char* words[] = {a, b, c, d, e};
  for (const char* w : words)
    if (w && t->spelling == w) return true;
  return false;
}

// The path in front of an attribute's arguments; an invisible group around
// the contents (from `$m:meta`) is looked through, and so is the wrapper
// of an unsafe attribute: `#[unsafe(no_mangle)]` names `no_mangle`. Empty
// when there is no path.
range attribute_path(const token_list& ts, uint32_t group) {
  cursor in = inside(ts, group);
  for (;;) {
    while (!in.at_end() && in.peek()->is_group(delimiter::none) && in.ahead(1) == in.end)
      in = inside(ts, in.pos);
    const token* args = in.peek(1);
    if (!in.ident("unsafe") || !args || !args->is_group(delimiter::parenthesis) ||
        in.ahead(2) != in.end)
      break;
    in = inside(ts, in.ahead(1));
  }
  range path{in.pos, in.pos};
  if (in.joint_pair(':', ':')) {
    in.bump();
    in.bump();
  }
  while (const token* t = in.peek()) {
    if (t->kind != token_kind::ident) break;
    in.bump();
    path.end = in.pos;
    if (!in.joint_pair(':', ':')) break;
    in.bump();
    in.bump();
  }
  return path;
}

struct parser {
  const token_list& ts;
  parse_error error;
  bool failed = false;
  uint32_t keyword = no_token;  // where the last item's kind is told

  bool fail(const cursor& c, const char* message) {
    if (!failed) error = parse_error{message, c.blame()};
    failed = true;
    return false;
  }

  // attribute: `#` `!`? [ path args ]
  bool parse_attribute(cursor& c, bool inner) {
    c.bump();
    if (inner) c.bump();
    if (!c.peek() || !c.peek()->is_group(delimiter::bracket)) return fail(c, "expected `[`");
    uint32_t group = c.bump();
    if (attribute_path(ts, group).empty()) {
      cursor in = inside(ts, group);
      return fail(in, "expected attribute path");
    }
    return true;
  }

  bool parse_outer_attributes(cursor& c, range& out) {
    out.begin = c.pos;
    while (c.punct('#') && !c.punct('!', 1))
      if (!parse_attribute(c, false)) return false;
    out.end = c.pos;
    return true;
  }

  bool parse_inner_attributes(cursor& c, range& out) {
    out.begin = c.pos;
    while (c.punct('#') && c.punct('!', 1) && c.peek(2) && c.peek(2)->is_group(delimiter::bracket))
      if (!parse_attribute(c, true)) return false;
    out.end = c.pos;
    return true;
  }

  // `$v:vis` arrives as an invisible group, empty for the inherited
  // visibility, and nested once more for every macro it passed through.
  void parse_visibility(cursor& c, visibility& vis) {
    const token* t = c.peek();
    if (!t || !t->is_group(delimiter::none)) return parse_plain_visibility(c, vis);
    cursor in = inside(ts, c.pos);
    while (in.peek() && in.peek()->is_group(delimiter::none) && in.ahead(1) == in.end)
      in = inside(ts, in.pos);
    bool empty = in.at_end();
    visibility inner;
    parse_plain_visibility(in, inner);
    if (in.at_end() && (inner.kind != visibility_kind::inherited || empty)) {
      vis.kind = inner.kind;
      vis.tokens = range{c.pos, next_sibling(ts, c.pos)};
      c.bump();
    }
  }

  // visibility: `pub` ( `(` crate | self | super | in path `)` )?
  void parse_plain_visibility(cursor& c, visibility& vis) {
    if (!c.ident("pub")) return;
    vis.tokens.begin = c.bump();
    vis.kind = visibility_kind::pub;
    const token* g = c.peek();
    if (g && g->is_group(delimiter::parenthesis)) {
      cursor in = inside(ts, c.pos);
      if (is_ident_in(in.peek(), "crate", "self", "super", "in")) {
        vis.kind = visibility_kind::restricted;
        c.bump();
      }
    }
    vis.tokens.end = c.pos;
  }

  // Skips `<` ... `>` with nested angle brackets; `->` inside bounds is not a
  // closing bracket, and groups are single siblings anyway.
  bool skip_angles(cursor& c) {
    unsigned depth = 0;
    do {
      if (c.at_end()) return fail(c, "expected `>`");
      if (c.joint_pair('-', '>')) {
        c.bump();
      } else if (c.punct('<')) {
        ++depth;
      } else if (c.punct('>')) {
        --depth;
      }
      c.bump();
    } while (depth > 0);
    return true;
  }

  // Advances to the first sibling at angle depth 0 that `stop` accepts.
  template <typename Stop>
  void skip_type_until(cursor& c, Stop stop) {
    unsigned depth = 0;
    while (!c.at_end()) {
      if (depth == 0 && stop(c)) return;
      if (c.joint_pair('-', '>')) {
        c.bump();
      } else if (c.punct('<')) {
        ++depth;
      } else if (c.punct('>') && depth > 0) {
        --depth;
      }
      c.bump();
    }
  }

  static bool is_body_start(const cursor& c) {
    const token* t = c.peek();
    return t && (t->is_group(delimiter::brace) || t->is_punct(';') ||
                 (t->is_group(delimiter::none) && body_in_invisible(c)));
  }

  // `$b:block` arrives as an invisible group holding the brace group.
  static bool body_in_invisible(const cursor& c) {
    cursor in = inside(c.ts(), c.pos);
    return in.peek() && in.peek()->is_group(delimiter::brace) && in.ahead(1) == in.end;
  }

  // Counts the comma-separated parameters; a trailing variadic marker
  // (`...`, `name: ...`, with attributes) is not a parameter.
  void parse_params(uint32_t group, fn_item& f) {
    cursor in = inside(ts, group);
    while (!in.at_end()) {
      uint32_t begin = in.pos;
      skip_type_until(in, [](const cursor& k) { return k.punct(','); });
      range part{begin, in.pos};
      if (!in.at_end()) in.bump();
      if (part.empty()) continue;
      if (is_variadic(part)) {
        f.variadic = true;
      } else {
        ++f.param_count;
      }
    }
  }

  // `...` alone or after `pattern :`, with any outer attributes in front.
  bool is_variadic(range part) {
    cursor c{&ts, part.begin, part.end, call_site};
    while (c.punct('#') && c.peek(1) && c.peek(1)->is_group(delimiter::bracket)) {
      c.bump();
      c.bump();
    }
    // The last four siblings, the last one at last[3].
    uint32_t last[4] = {no_token, no_token, no_token, no_token};
    uint32_t n = 0;
    for (; !c.at_end(); c.bump(), ++n) {
      last[0] = last[1];
      last[1] = last[2];
      last[2] = last[3];
      last[3] = c.pos;
    }
    if (n < 3) return false;
    for (uint32_t k = 1; k < 4; ++k)
      if (!ts[last[k]].is_punct('.')) return false;
    return n == 3 || ts[last[0]].is_punct(':');
  }

  // function: qualifiers `fn` name generics? ( params ) (-> type)? where? body
  // Returns false with `error` set; sets `unmodelled` for a bodiless function
  // unless a body is required.
  bool parse_function(cursor& c, fn_item& f, bool require_body, bool& unmodelled) {
    if (c.ident("const")) f.const_kw = c.bump();
    if (c.ident("async")) f.async_kw = c.bump();
    if (c.ident("unsafe")) {
      f.unsafe_kw = c.bump();
    } else if (c.ident("safe")) {
      f.safe_kw = c.bump();
    }
    if (c.ident("extern")) {
      f.extern_kw = c.bump();
      if (c.peek() && c.peek()->kind == token_kind::literal) f.abi_name = c.bump();
    }
    if (!c.ident("fn")) return fail(c, "expected `fn`");
    f.fn_kw = c.bump();
    if (!is_plain_ident(c.peek())) return fail(c, "expected identifier");
    f.ident = c.bump();
    if (c.punct('<')) {
      f.generics.begin = c.pos;
      if (!skip_angles(c)) return false;
      f.generics.end = c.pos;
    }
    if (!c.peek() || !c.peek()->is_group(delimiter::parenthesis)) return fail(c, "expected `(`");
    f.params = c.bump();
    parse_params(f.params, f);
    if (c.joint_pair('-', '>')) {
      f.return_type.begin = c.pos;
      c.bump();
      c.bump();
      uint32_t type_begin = c.pos;
      skip_type_until(c, [](const cursor& k) { return k.ident("where") || is_body_start(k); });
      if (c.pos == type_begin) return fail(c, "expected type");
      f.return_type.end = c.pos;
    }
    if (c.ident("where")) {
      f.where_clause.begin = c.bump();
      skip_type_until(c, [](const cursor& k) { return is_body_start(k); });
      f.where_clause.end = c.pos;
    }
    if (c.punct(';') && !require_body) {
      c.bump();
      unmodelled = true;
      return true;
    }
    const token* body = c.peek();
    if (!body || !(body->is_group(delimiter::brace) ||
                   (body->is_group(delimiter::none) && body_in_invisible(c))))
      return fail(c, "expected `{`");
    f.body = c.bump();
    uint32_t braces = body->is_group(delimiter::brace) ? f.body : f.body + 1;
    cursor in = inside(ts, braces);
    if (!parse_inner_attributes(in, f.inner_attrs)) return false;
    f.statements = range{in.pos, in.end};
    return true;
  }

  // static: `static` `mut`? name `:` type `=` expr `;`
  bool parse_static(cursor& c, static_item& s, bool& unmodelled) {
    s.static_kw = c.bump();
    if (c.ident("mut")) s.mut_kw = c.bump();
    if (!is_plain_ident(c.peek())) return fail(c, "expected identifier");
    s.ident = c.bump();
    if (!c.punct(':')) {
      unmodelled = true;
      return skip_past_semicolon(c);
    }
    c.bump();
    s.type.begin = c.pos;
    skip_type_until(c, [](const cursor& k) { return k.punct('=') || k.punct(';'); });
    s.type.end = c.pos;
    if (s.type.empty()) return fail(c, "expected type");
    if (c.punct(';')) {
      c.bump();
      unmodelled = true;
      return true;
    }
    if (!c.punct('=')) return fail(c, "expected `=`");
    c.bump();
    s.expr.begin = c.pos;
    while (!c.at_end() && !c.punct(';')) c.bump();
    s.expr.end = c.pos;
    if (s.expr.empty()) return fail(c, "expected expression");
    if (!c.punct(';')) return fail(c, "expected `;`");
    c.bump();
    return true;
  }

  bool skip_past_semicolon(cursor& c) {
    while (!c.at_end() && !c.punct(';')) c.bump();
    if (c.at_end()) return fail(c, "expected `;`");
    c.bump();
    return true;
  }

  // Items that end with a brace group or with `;` (unit and tuple structs,
  // `mod m;`, trait aliases); `saw_equals` tells whether a `=` stood at
  // depth 0, which makes a trait an alias.
  bool skip_braced_item(cursor& c, bool& saw_equals) {
    saw_equals = false;
    skip_type_until(c, [&](const cursor& k) {
      if (k.punct('=')) saw_equals = true;
      return k.punct(';') || (!saw_equals && k.peek()->is_group(delimiter::brace));
    });
    if (c.at_end()) return fail(c, "expected `{` or `;`");
    c.bump();
    return true;
  }

  // path `!` name? group `;`?
  bool is_macro_invocation(const cursor& c) {
    cursor k = c;
    if (k.joint_pair(':', ':')) {
      k.bump();
      k.bump();
    }
    const token* t = k.peek();
    if (!t || t->kind != token_kind::ident) return false;
    if (is_keyword_in_every_edition(t->spelling) && !t->spelling.starts_with("r#") &&
        !is_ident_in(t, "self", "super", "crate"))
      return false;
    k.bump();
    while (k.joint_pair(':', ':')) {
      k.bump();
      k.bump();
      if (!k.peek() || k.peek()->kind != token_kind::ident) return false;
      k.bump();
    }
    return k.punct('!') && !(k.peek()->space == spacing::joint && k.punct('=', 1));
  }

  bool parse_macro_invocation(cursor& c) {
    while (!c.punct('!')) c.bump();
    c.bump();
    if (is_plain_ident(c.peek())) c.bump();
    const token* g = c.peek();
    if (!g || g->kind != token_kind::group) return fail(c, "expected `(`, `[` or `{`");
    c.bump();
    if (c.punct(';')) c.bump();
    return true;
  }

  bool parse_any(cursor& c, item& out) {
    range attrs;
    visibility vis;
    if (!parse_outer_attributes(c, attrs)) return false;
    parse_visibility(c, vis);
    keyword = c.pos;
    const token* t0 = c.peek();
    if (!t0) return fail(c, "expected an item");
    const token* t1 = c.peek(1);
    const token* t2 = c.peek(2);
    auto is_fn_qualifier = [](const token* t) {
      return is_ident_in(t, "fn", "async", "unsafe", "safe", "extern");
    };
    auto literal = [](const token* t) { return t && t->kind == token_kind::literal; };
    auto brace = [](const token* t) { return t && t->is_group(delimiter::brace); };
    bool unmodelled = false;
    bool saw_equals = false;

    if (is_macro_invocation(c)) {
      out.kind = item_kind::macro_invocation;
      return parse_macro_invocation(c);
    }
    auto function = [&]() {
      out.kind = item_kind::function;
      out.fn.outer_attrs = attrs;
      out.fn.vis = vis;
      if (!parse_function(c, out.fn, false, unmodelled)) return false;
      if (unmodelled) out = item{};
      return true;
    };
    auto braced = [&](item_kind k) {
      out.kind = k;
      return skip_braced_item(c, saw_equals);
    };
    auto semi = [&](item_kind k) {
      out.kind = k;
      return skip_past_semicolon(c);
    };
    if (t0->is_ident("fn") || t0->is_ident("async")) return function();
    if (t0->is_ident("const")) return is_fn_qualifier(t1) ? function() : semi(item_kind::constant);
    if (t0->is_ident("extern")) {
      if (is_ident_in(t1, "crate")) return semi(item_kind::extern_crate);
      if (brace(t1) || (literal(t1) && brace(t2))) return braced(item_kind::foreign_block);
      return function();
    }
    if (t0->is_ident("unsafe") || t0->is_ident("safe")) {
      if (is_ident_in(t1, "impl")) return braced(item_kind::implementation);
      if (is_ident_in(t1, "trait", "auto")) return braced(item_kind::trait);
      if (is_ident_in(t1, "mod")) return braced(item_kind::module);
      if (is_ident_in(t1, "extern") && (brace(t2) || (literal(t2) && brace(c.peek(3)))))
        return braced(item_kind::foreign_block);
      return function();
    }
    if (t0->is_ident("static")) {
      out.kind = item_kind::static_item;
      out.stat.attrs = attrs;
      out.stat.vis = vis;
      if (!parse_static(c, out.stat, unmodelled)) return false;
      if (unmodelled) out = item{};
      return true;
    }
    if (t0->is_ident("struct")) return braced(item_kind::structure);
    if (t0->is_ident("enum")) return braced(item_kind::enumeration);
    if (t0->is_ident("union") && is_plain_ident(t1)) return braced(item_kind::union_item);
    if (t0->is_ident("trait") || (t0->is_ident("auto") && is_ident_in(t1, "trait"))) {
      if (!braced(item_kind::trait)) return false;
      if (saw_equals) out.kind = item_kind::trait_alias;
      return true;
    }
    if (t0->is_ident("impl")) return braced(item_kind::implementation);
    if (t0->is_ident("mod")) return braced(item_kind::module);
    if (t0->is_ident("type")) return semi(item_kind::type_alias);
    if (t0->is_ident("use")) return semi(item_kind::use_declaration);
    return fail(c, "expected an item");
  }

  parse_result finish(cursor& c, const item& it, bool ok) {
    parse_result r;
    if (ok && !c.at_end()) ok = fail(c, "unexpected token after the item");
    r.ok = ok;
    if (ok) {
      r.value = it;
      r.value.keyword = keyword;
    } else {
      r.error = error;
    }
    return r;
  }
};

// Running out of input blames the call site. The compiler never hands an
// attribute an unfinished item; an IDE does, with the item repaired by
// tokens of its own, which it strips from the errors: an error at the last
// of them would vanish, and with it the IDE's view of the item.
cursor whole(const token_list& ts) {
  return cursor{&ts, 0, static_cast<uint32_t>(ts.size()), call_site};
}

}  // namespace

attribute read_attribute(const token_list& ts, uint32_t at) {
  attribute a;
  a.tokens.begin = at;
  uint32_t group = next_sibling(ts, at);
  a.inner = ts[group].is_punct('!');
  if (a.inner) group = next_sibling(ts, group);
  a.group = group;
  a.tokens.end = next_sibling(ts, group);
  a.path = attribute_path(ts, group);
  return a;
}

parse_result parse_item(const token_list& input) {
  parser p{input, {}, false};
  cursor c = whole(input);
  item it;
  bool ok = p.parse_any(c, it);
  return p.finish(c, it, ok);
}

parse_result parse_item_prefix(const token_list& input, range r, uint32_t end_span,
                               uint32_t& item_end) {
  parser p{input, {}, false};
  cursor c{&input, r.begin, r.end, end_span};
  item it;
  bool ok = p.parse_any(c, it);
  item_end = c.pos;
  c.end = c.pos;  // what follows the item belongs to others
  return p.finish(c, it, ok);
}

parse_result parse_fn_item(const token_list& input) {
  parser p{input, {}, false};
  cursor c = whole(input);
  item it;
  it.kind = item_kind::function;
  bool ok = p.parse_outer_attributes(c, it.fn.outer_attrs);
  if (ok) p.parse_visibility(c, it.fn.vis);
  bool unmodelled = false;
  ok = ok && p.parse_function(c, it.fn, true, unmodelled);
  return p.finish(c, it, ok);
}

}  // namespace vorn
