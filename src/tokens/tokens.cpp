// Lexer and printer of the flat token model. The lexer follows rustc's own
// lexer rule for rule (number shapes, lifetime versus character literal,
// raw string delimiters, literal escapes), then reshapes its tokens the way
// the compiler hands them to procedural macros.
#include "tokens.h"

#include "unicode_tables.h"

namespace vorn {
namespace {

// Turns text into a flat token vector in one forward pass and writes such vectors back as text.
// lex() hands the source to a lexer whose run() first validates the UTF-8, since decoding
// afterwards trusts it, and then repeats step() until the end or the first error. Each step looks
// at the character at pos_, picks a routine for it and leaves pos_ behind what it consumed.
// Spellings point into the caller's source or into the result's owned buffer, so both must outlive
// the tokens. print() walks the records by index and closes groups from a stack of their end
// positions.
template <size_t n>
bool in_ranges(const unicode::code_range (&table)[n], uint32_t cp) {
  // Binary search over the half-open window [lo, hi). The table must be sorted with disjoint
  // ranges whose `hi` is inclusive, otherwise a half holding the match could be thrown away.
  size_t lo = 0;
  size_t hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (cp < table[mid].lo) {
      hi = mid;
    } else if (cp > table[mid].hi) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

// Lies above U+10FFFF, so no decoded code point can equal it, and the ASCII tests for digits and
// letters reject it without a check of their own.
constexpr uint32_t end_of_input = 0xFFFFFFFF;

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(uint32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_hex_digit accepted. Setting bit 0x20 folds upper case onto lower:
// 'F' is 0x46, becomes 0x66, and 0x66 - 0x61 + 10 gives 15.
uint32_t hex_value(uint32_t c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool is_id_start(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return c != end_of_input && in_ranges(unicode::xid_start_ranges, c);
}

// The second table holds only what may continue but not start an identifier, so beyond ASCII both
// tables have to be asked.
bool is_id_continue(uint32_t c) {
  if (c < 0x80) return is_id_start(c) || is_digit(c);
  return c != end_of_input && (in_ranges(unicode::xid_start_ranges, c) ||
                               in_ranges(unicode::xid_continue_only_ranges, c));
}

// Pattern_White_Space, the whitespace rustc skips between tokens.
bool is_whitespace(uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

// Characters that make a preceding punctuation character joint.
bool is_operator(int c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?': return true;
    default: return false;
  }
}

// Length of the well-formed UTF-8 sequence at `i`, 0 when it is malformed
// (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8_length(text s, size_t i) {
  auto byte = [&](size_t k) -> unsigned {
    // Reading 0 past the end makes a sequence cut off by the end of the text fail its continuation
    // test, with no separate length check.
    return k < s.size ? static_cast<unsigned char>(s.data[k]) : 0u;
  };
  unsigned b0 = byte(i);
  auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  // The leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // is an overlong form.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned b1 = byte(i + 1);
    // After 0xE0 a second byte below 0xA0 would encode a value under 0x800, and after 0xED one
    // from 0xA0 up would encode a surrogate.
    if (b0 == 0xE0 && b1 < 0xA0) return 0;
    if (b0 == 0xED && b1 >= 0xA0) return 0;
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned b1 = byte(i + 1);
    // After 0xF0 a second byte below 0x90 would encode a value under 0x10000, and after 0xF4 one
    // from 0x90 up would pass U+10FFFF.
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    if (b0 == 0xF4 && b1 >= 0x90) return 0;
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// Decodes the code point at `i` of text already known to be valid UTF-8.
uint32_t decode(text s, size_t i, size_t* len) {
  // A length of 0 goes with the end marker, so a caller that adds the length stays where it is.
  if (i >= s.size) {
    *len = 0;
    return end_of_input;
  }
  uint32_t b0 = static_cast<unsigned char>(s.data[i]);
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. For E2 82 AC the value goes 0x2, 0x82, 0x20AC. The continuation bytes are read without
  // a bounds check, which is why check_utf8 must have passed first.
  uint32_t cp = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s.data[i + k]) & 0x3F);
  }
  *len = n;
  return cp;
}

// The inverse of decode: the lead byte carries the top bits and each further byte six more. It
// does not test for surrogates or values past U+10FFFF.
void append_utf8(text_buffer& out, uint32_t cp) {
  if (cp < 0x80) {
    out.add(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.add(static_cast<char>(0xC0 | (cp >> 6)));
    out.add(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.add(static_cast<char>(0xE0 | (cp >> 12)));
    out.add(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.add(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.add(static_cast<char>(0xF0 | (cp >> 18)));
    out.add(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.add(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.add(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_hex(text_buffer& out, uint32_t v) {
  char digits[8];
  int n = 0;
  // Digits come out lowest first and are then added in reverse. The loop runs at least once so
  // that 0 prints as "0", and eight places hold any 32-bit value.
  do {
    digits[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out.add(digits[--n]);
}

// A character as error messages show it: printable ones as they are,
// others escaped.
void add_shown(text_buffer& out, uint32_t cp) {
  if (cp == end_of_input) {
    out.add("end of input");
  } else if (cp == '\n') {
    out.add("\\n");
  } else if (cp == '\t') {
    out.add("\\t");
  } else if (cp == '\r') {
    out.add("\\r");
  } else if (cp < 0x20 || cp == 0x7F) {
    out.add("\\u{");
    append_hex(out, cp);
    out.add('}');
  } else {
    append_utf8(out, cp);
  }
}

// Code points that `str::escape_debug` writes as `\u{..}`: the controls and
// the common invisible ones. Rust escapes also unassigned and a few other
// rare code points; either form denotes the same string.
bool escaped_in_doc(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || (c >= 0xE000 && c <= 0xF8FF) ||
         c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF;
}

// How the body of a quoted literal is checked.
enum class body_kind : uint8_t {
  character,
  byte,
  string,
  byte_string,
  c_string,
  raw_string,
  raw_byte_string,
  raw_c_string,
};

// Byte kinds accept only ASCII characters and no unicode escapes; C strings are not among them.
bool is_byte_kind(body_kind k) {
  return k == body_kind::byte || k == body_kind::byte_string || k == body_kind::raw_byte_string;
}
// These kinds must hold exactly one character or escape, and check_body counts them for that.
bool is_char_kind(body_kind k) { return k == body_kind::character || k == body_kind::byte; }

constexpr size_t npos = size_max;

class lexer {
 public:
  lexer(text source, lex_mode mode, vec<extent>* extents)
      : s_(source), mode_(mode), extents_(extents) {}

  lex_result run() {
    // Validation covers the whole text before the first token, so a malformed byte near the end is
    // reported ahead of any lexical error before it.
    if (check_utf8()) {
      // Every successful step has to move pos_ forward, or this loop would not end.
      while (pos_ < s_.size && (extents_ ? step_with_extents() : step())) {
      }
      if (!failed_ && !open_.empty()) {
        // The innermost open group is the one reported: for `( [` the message points at the `[`.
        const open_group& g = open_.back();
        fail("unclosed delimiter `", g.offset, text(&g.opener, 1), "`");
      }
    }
    // Pushes and additions are not checked where they happen. The containers remember a failure,
    // and it is turned into an error once, here.
    bool extents_failed = extents_ && extents_->failed();
    // failed_ is tested first because fail() appends to the message; a second call would run two
    // messages together.
    if (!failed_ &&
        (out_.failed() || open_.failed() || owned_.failed() || made_.failed() || extents_failed)) {
      fail("out of memory", pos_);
    }
    lex_result r;
    r.ok = !failed_;
    if (failed_) {
      r.error = static_cast<lex_error&&>(error_);
      return r;
    }
    // The lexer's own texts stay where they are from here on.
    for (const made& m : made_) out_[m.record].spelling.data = owned_.view().data + m.offset;
    r.tokens = static_cast<token_list&&>(out_);
    r.owned = static_cast<text_buffer&&>(owned_);
    return r;
  }

 private:
  struct open_group {
    // An index rather than a pointer, since out_ may move its records while the group is still
    // open.
    uint32_t record;
    size_t offset;
    char opener;
  };
  // A record whose text the lexer made: an offset into owned_ until the
  // end, when owned_ no longer moves.
  struct made {
    uint32_t record;
    uint32_t offset;
  };

  // Gives -1 past the end, which equals no character, so lookahead such as byte(pos_ + 2) needs no
  // bounds check.
  int byte(size_t i) const { return i < s_.size ? static_cast<unsigned char>(s_.data[i]) : -1; }
  uint32_t cp(size_t i, size_t* len) const { return decode(s_, i, len); }
  uint32_t cp(size_t i) const {
    size_t len;
    return decode(s_, i, &len);
  }
  // `i` must be the start of a character, not a byte inside one; at the end of the text it is
  // returned unchanged.
  size_t next(size_t i) const {
    size_t len;
    decode(s_, i, &len);
    return i + len;
  }
  // Returns `i` itself when nothing matches. The end marker is no identifier character, so the
  // scan stops at the end of the text.
  size_t skip_id_continue(size_t i) const {
    for (;;) {
      size_t len;
      uint32_t c = cp(i, &len);
      if (!is_id_continue(c)) return i;
      i += len;
    }
  }
  text slice(size_t begin, size_t end) const {
    return text(s_.data + begin, static_cast<uint32_t>(end - begin));
  }

  // The message is the three parts in a row.
  bool fail(text message, size_t offset, text detail = text(), text tail = text()) {
    // Returning false lets a routine write `return fail(...)`, and that false travels up through
    // step() to end the loop in run().
    failed_ = true;
    error_.message.add(message).add(detail).add(tail);
    error_.offset = static_cast<uint32_t>(offset);
    uint32_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset && i < s_.size; ++i) {
      if (s_[static_cast<uint32_t>(i)] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_.line = line;
    error_.column = static_cast<uint32_t>(offset - line_start + 1);
    return false;
  }
  bool fail_shown(text message, uint32_t c, size_t offset, text tail = text()) {
    // The view passed on points into this local buffer, so fail() has to use it before this
    // function returns.
    text_buffer shown;
    add_shown(shown, c);
    return fail(message, offset, shown.view(), tail);
  }

  bool check_utf8() {
    for (size_t i = 0; i < s_.size;) {
      size_t len = utf8_length(s_, i);
      if (len == 0) return fail("invalid UTF-8", i);
      i += len;
    }
    return true;
  }

  void push(token_kind kind, text spelling, spacing sp = spacing::alone) {
    token t;
    t.kind = kind;
    t.space = sp;
    t.spelling = spelling;
    out_.push(t);
  }
  // A record whose text is `owned_` from `offset` to its current end.
  void push_made(token_kind kind, uint32_t offset) {
    // The index has to be taken before the push below, while out_.size() is still the index of the
    // coming record.
    made_.push({out_.size(), offset});
    // Only the length is known for good at this point. The pointer stays null until run() fills it
    // in, because later additions to owned_ may move the buffer.
    push(kind, text(nullptr, owned_.size() - offset));
  }

  // A suffix is any identifier directly after the literal, as `u8` in `1u8`. Without one `i` comes
  // back unchanged; whether the suffix means anything is not checked.
  size_t skip_suffix(size_t i) const {
    size_t len;
    if (!is_id_start(cp(i, &len))) return i;
    return skip_id_continue(i + len);
  }

  // A literal's source text, with CRLF read as LF as rustc reads files.
  bool literal(size_t begin, size_t end) {
    pos_ = end;
    bool crlf = false;
    // Stops at the first CRLF found. Without one the literal can point straight into the source
    // and needs no copy.
    for (size_t i = begin; i + 1 < end && !crlf; ++i)
      crlf = s_[static_cast<uint32_t>(i)] == '\r' && s_[static_cast<uint32_t>(i + 1)] == '\n';
    if (!crlf) {
      push(token_kind::literal, slice(begin, end));
      return true;
    }
    uint32_t offset = owned_.size();
    for (size_t i = begin; i < end; ++i) {
      char c = s_[static_cast<uint32_t>(i)];
      // Drops a CR only when an LF follows inside the literal, so the bytes `a`, CR, LF, `b` are
      // stored as three.
      if (c == '\r' && i + 1 < end && s_[static_cast<uint32_t>(i + 1)] == '\n') continue;
      owned_.add(c);
    }
    push_made(token_kind::literal, offset);
    return true;
  }

  // A step that also records where its records' text lies; a group's end
  // is set when it closes.
  bool step_with_extents() {
    uint32_t first = out_.size();
    uint32_t begin = static_cast<uint32_t>(pos_);
    // Decided before the step runs, because step() moves pos_ past the character.
    bool closing = byte(pos_) == ')' || byte(pos_) == ']' || byte(pos_) == '}';
    // The record must be read now, since close() pops its entry. The 0 used when nothing is open
    // does no harm: the step then fails and returns before the index is used.
    uint32_t group = closing && !open_.empty() ? open_.back().record : 0;
    if (!step()) return false;
    if (closing) {
      // The bounds test matters when an earlier push to the extents failed and the group has no
      // entry.
      if (group < extents_->size()) (*extents_)[group].end = static_cast<uint32_t>(pos_);
      return true;
    }
    // One step may add several records, such as the two of a lifetime or those of a doc comment,
    // and they share one extent. Whitespace and plain comments add none, which keeps the extents
    // parallel to out_.
    for (uint32_t i = first; i < out_.size(); ++i)
      extents_->push(extent{begin, static_cast<uint32_t>(pos_)});
    return true;
  }

  // One token, comment or run of whitespace at pos_; false on error.
  bool step() {
    size_t len;
    uint32_t c = cp(pos_, &len);
    if (is_whitespace(c)) {
      pos_ += len;
      return true;
    }
    switch (c) {
      case '/':
        // Comments have to be recognised before punctuation, or `//` would come out as two
        // slashes.
        if (byte(pos_ + 1) == '/') return line_comment();
        if (byte(pos_ + 1) == '*') return block_comment();
        return punct();
      case '\'': return lifetime_or_char();
      case '"': return quoted(pos_, pos_, body_kind::string);
      case '(':
      case '[':
      case '{': return open(static_cast<char>(c));
      case ')':
      case ']':
      case '}': return close(static_cast<char>(c));
      case '$': return dollar();
      default: break;
    }
    // Digits are tested before identifiers, and both before operators; the characters with a
    // routine of their own have left through the switch.
    if (is_digit(c)) return number();
    if (is_id_start(c)) return ident_or_prefixed(len);
    if (is_operator(static_cast<int>(c))) return punct();
    text_buffer what;
    if (c < 0x80) {
      add_shown(what, c);
    } else {
      what.add("\\u{");
      append_hex(what, c);
      what.add('}');
    }
    return fail("unknown start of token: ", pos_, what.view());
  }

  bool punct() {
    int n = byte(pos_ + 1);
    bool comment = n == '/' && (byte(pos_ + 2) == '/' || byte(pos_ + 2) == '*');
    // `$` lexes as a slot or an error, never as punctuation.
    bool joint = is_operator(n) && n != '$' && !comment;
    push(token_kind::punct, slice(pos_, pos_ + 1), joint ? spacing::joint : spacing::alone);
    ++pos_;
    return true;
  }

  // `$name` in a template.
  bool dollar() {
    // The mode decides what `$` is: punctuation in file mode, the start of a slot in a template,
    // and an error otherwise.
    if (mode_ == lex_mode::file) return punct();
    if (mode_ != lex_mode::template_) return fail("unknown start of token: $", pos_);
    size_t len;
    if (!is_id_start(cp(pos_ + 1, &len))) {
      return fail("`$` in a template must be followed by a name", pos_);
    }
    size_t end = skip_id_continue(pos_ + 1 + len);
    // The slot's spelling leaves out the `$`; print() puts it back.
    push(token_kind::slot, slice(pos_ + 1, end));
    pos_ = end;
    return true;
  }

  bool open(char c) {
    delimiter d = c == '('   ? delimiter::parenthesis
                  : c == '[' ? delimiter::bracket
                             : delimiter::brace;
    token t;
    t.kind = token_kind::group;
    t.delim = d;
    // Records the index the group is about to get, so it has to precede the push. The group's size
    // stays 0 until close() sets it.
    open_.push({out_.size(), pos_, c});
    out_.push(t);
    ++pos_;
    return true;
  }

  bool close(char c) {
    text closer(&s_.data[pos_], 1);
    if (open_.empty()) return fail("unexpected closing delimiter: `", pos_, closer, "`");
    const open_group& g = open_.back();
    char want = g.opener == '(' ? ')' : g.opener == '[' ? ']' : '}';
    if (c != want) return fail("mismatched closing delimiter: `", pos_, closer, "`");
    // All records added since the group are its descendants, nested ones included: for `(a b)`
    // with the group at 0, out_ holds 3 and the size is 3 - 0 - 1 = 2. After a failed push the
    // record may not exist, hence the guard.
    if (!out_.failed()) out_[g.record].size = out_.size() - g.record - 1;
    open_.pop();
    ++pos_;
    return true;
  }

  bool line_comment() {
    size_t start = pos_;
    int third = byte(start + 2);
    // `//!` is an inner doc comment and `///` an outer one, while four or more slashes make an
    // ordinary comment.
    bool inner = third == '!';
    bool outer = third == '/' && byte(start + 3) != '/';
    size_t end = start;
    while (end < s_.size && s_[static_cast<uint32_t>(end)] != '\n') ++end;
    // The newline is not consumed; the next step skips it as whitespace.
    pos_ = end;
    if (!inner && !outer) return true;
    size_t content_end = end;
    // Takes off the CR of a CRLF line end. A CR that ends the whole text has no LF after it, so it
    // stays and doc() rejects it as bare.
    if (end < s_.size && content_end > start + 3 &&
        s_[static_cast<uint32_t>(content_end - 1)] == '\r')
      --content_end;
    return doc(inner, start + 3, content_end);
  }

  bool block_comment() {
    size_t start = pos_;
    int third = byte(start + 2);
    int fourth = byte(start + 3);
    bool inner = third == '!';
    bool outer = third == '*' && fourth != '*' && fourth != '/';
    size_t depth = 1;
    size_t i = start + 2;
    while (i < s_.size) {
      if (byte(i) == '/' && byte(i + 1) == '*') {
        // Block comments nest in Rust, so each inner opener needs a closer of its own before the
        // comment ends.
        ++depth;
        i += 2;
      } else if (byte(i) == '*' && byte(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) {
      return fail(inner || outer ? "unterminated block doc-comment" : "unterminated block comment",
                  start);
    }
    pos_ = i;
    if (!inner && !outer) return true;
    return doc(inner, start + 3, i - 2);
  }

  // `#[doc = "..."]` (with `!` after `#` for inner comments) holding the
  // comment text [begin, end) as `str::escape_debug` writes it.
  bool doc(bool inner, size_t begin, size_t end) {
    // The quoted text is built first and its start remembered. Nothing else may be added to owned_
    // before push_made, which takes everything up to the current end. `/// a"b` yields the literal
    // `" a\"b"`, leading blank included.
    uint32_t offset = owned_.size();
    owned_.add('"');
    for (size_t i = begin; i < end;) {
      size_t len;
      uint32_t c = cp(i, &len);
      if (c == '\r') {
        if (i + 1 >= end || byte(i + 1) != '\n') {
          owned_.shrink(offset);
          return fail("bare CR not allowed in doc-comment", i);
        }
        // Passes over the CR only; the LF is handled by the next round and written as `\n`.
        ++i;
        continue;
      }
      switch (c) {
        case '"': owned_.add("\\\""); break;
        case '\'': owned_.add("\\'"); break;
        case '\\': owned_.add("\\\\"); break;
        case '\n': owned_.add("\\n"); break;
        case '\t': owned_.add("\\t"); break;
        case '\0': owned_.add("\\0"); break;
        default:
          if (escaped_in_doc(c)) {
            owned_.add("\\u{");
            append_hex(owned_, c);
            owned_.add('}');
          } else {
            owned_.add(slice(i, i + len));
          }
      }
      i += len;
    }
    owned_.add('"');
    push(token_kind::punct, "#");
    if (inner) push(token_kind::punct, "!");
    token g;
    g.kind = token_kind::group;
    g.delim = delimiter::bracket;
    // Has to match the three records pushed next: `doc`, `=` and the literal. The size is known up
    // front, so open() and close() are not involved.
    g.size = 3;
    out_.push(g);
    push(token_kind::ident, "doc");
    push(token_kind::punct, "=");
    push_made(token_kind::literal, offset);
    return true;
  }

  bool ident_or_prefixed(size_t first_len) {
    size_t start = pos_;
    int c = byte(start);
    int c1 = byte(start + 1);
    int c2 = byte(start + 2);
    if (c == 'r') {
      // Must come before the raw string test, because `r#x` and `r#"x"#` both begin with `r#`.
      // Anything else after `r#` goes to raw_string, which reports it.
      if (c1 == '#' && is_id_start(cp(start + 2))) return raw_ident();
      if (c1 == '#' || c1 == '"') return raw_string(start, start + 1, body_kind::raw_string);
    } else if (c == 'b') {
      if (c1 == '\'') return byte_char();
      if (c1 == '"') return quoted(start, start + 1, body_kind::byte_string);
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        return raw_string(start, start + 2, body_kind::raw_byte_string);
      }
    } else if (c == 'c') {
      if (c1 == '"') return quoted(start, start + 1, body_kind::c_string);
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        return raw_string(start, start + 2, body_kind::raw_c_string);
      }
    }
    // Unknown prefixes before `#`, `"` or `'` (reserved since 2021) lex
    // as an identifier and what follows, as in the 2018 edition.
    size_t end = skip_id_continue(start + first_len);
    push(token_kind::ident, slice(start, end));
    pos_ = end;
    return true;
  }

  bool raw_ident() {
    size_t start = pos_;
    // The first character was already tested by the caller, so next() steps over it and only the
    // rest is scanned.
    size_t end = skip_id_continue(next(start + 2));
    text name = slice(start + 2, end);
    // Rust does not allow these names in raw form. The comparison is on the name without its `r#`,
    // while the token keeps the prefix.
    if (name == "_" || name == "self" || name == "super" || name == "crate" || name == "Self") {
      return fail("`", start, name, "` cannot be a raw identifier");
    }
    push(token_kind::ident, slice(start, end));
    pos_ = end;
    return true;
  }

  // `"..."` literal starting at `start` whose opening quote is at `quote`.
  bool quoted(size_t start, size_t quote, body_kind kind) {
    size_t i = quote + 1;
    for (;;) {
      int c = byte(i);
      if (c < 0) {
        const char* what = kind == body_kind::byte_string ? "unterminated double quote byte string"
                           : kind == body_kind::c_string  ? "unterminated C string"
                                                          : "unterminated double quote string";
        return fail(what, start);
      }
      if (c == '"') break;
      // Skipping both bytes of `\\` and `\"` keeps the scan in step: in `"a\\"` the second
      // backslash must not seem to escape the closing quote. Other escapes need no care here, and
      // going by bytes is sound because UTF-8 continuation bytes never equal a quote or backslash.
      i += c == '\\' && (byte(i + 1) == '\\' || byte(i + 1) == '"') ? 2 : 1;
    }
    // The end had to be found first, as the check needs the body without its quotes. The suffix is
    // added only afterwards.
    if (!check_body(kind, quote + 1, i)) return false;
    return literal(start, skip_suffix(i + 1));
  }

  bool raw_string(size_t start, size_t hashes, body_kind kind) {
    size_t i = hashes;
    while (byte(i) == '#') ++i;
    size_t n = i - hashes;
    if (byte(i) != '"') {
      return fail_shown("found invalid character; only `#` is allowed in raw string delimitation: ",
                        cp(i), start);
    }
    if (n > 255) {
      return fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols",
                  start);
    }
    size_t body = i + 1;
    size_t search = body;
    for (;;) {
      size_t quote = search;
      while (quote < s_.size && s_[static_cast<uint32_t>(quote)] != '"') ++quote;
      if (quote >= s_.size) return fail("unterminated raw string", start);
      // Counts no more than `n` hashes, so extra ones are left for the next token. In `r#"a"b"#`
      // the quote at 4 has none and the search goes on; the quote at 6 has one, which ends the
      // literal at 8.
      size_t k = quote + 1;
      while (k - quote - 1 < n && byte(k) == '#') ++k;
      if (k - quote - 1 == n) {
        if (!check_body(kind, body, quote)) return false;
        return literal(start, skip_suffix(k));
      }
      // Going on from `k` skips no quote, since only hashes lie between the last quote and `k`.
      search = k;
    }
  }

  bool byte_char() {
    size_t start = pos_;
    // The contents begin after `b'`. The result lies past the closing quote, which is why the body
    // ends at end - 1.
    size_t end = single_quoted(start + 2);
    if (end == npos) return fail("unterminated byte constant", start);
    if (!check_body(body_kind::byte, start + 2, end - 1)) return false;
    return literal(start, skip_suffix(end));
  }

  // End (past the closing quote) of a quoted character whose contents start
  // at `i`, or npos when it is not terminated; rustc's heuristic stops at
  // a `/` or at a newline that no quote follows.
  size_t single_quoted(size_t i) const {
    size_t len;
    uint32_t first = cp(i, &len);
    // One character followed by a quote is taken at once, which lets `'/'` through although the
    // loop stops at a slash. A backslash must not take this way, or `'\''` would end at its
    // escaped quote.
    if (first != '\\' && first != end_of_input && byte(i + len) == '\'') return i + len + 1;
    for (;;) {
      int c = byte(i);
      if (c < 0 || c == '/') return npos;
      if (c == '\'') return i + 1;
      if (c == '\n' && byte(i + 1) != '\'') return npos;
      // Steps onto the escaped character, and the next line steps over it. For `'\''` with
      // contents at 1, `i` goes from 1 to 2 to 3, finds the closing quote and returns 4.
      if (c == '\\') ++i;
      if (i < s_.size) i = next(i);
    }
  }

  bool lifetime_or_char() {
    size_t start = pos_;
    size_t len;
    uint32_t first = cp(start + 1, &len);
    size_t after_first = start + 1 + len;
    // A quote right after the first character means a literal, as in `'a'`; without it a letter or
    // digit may start a lifetime. The digit case stays in so that `'1` gets its own message below.
    bool can_be_lifetime = byte(after_first) != '\'' && (is_id_start(first) || is_digit(first));
    if (!can_be_lifetime) {
      size_t end = single_quoted(start + 1);
      if (end == npos) return fail("unterminated character literal", start);
      if (!check_body(body_kind::character, start + 1, end - 1)) return false;
      return literal(start, skip_suffix(end));
    }
    size_t end;
    // Covers raw lifetimes such as `'r#name`; the `r#` stays in the identifier's spelling.
    if (first == 'r' && byte(after_first) == '#' && is_id_start(cp(after_first + 1))) {
      end = skip_id_continue(next(after_first + 1));
    } else {
      end = skip_id_continue(after_first);
      // A closing quote after a longer run, as in `'ab'`, makes it a character literal after all,
      // which check_body then rejects for holding more than one code point.
      if (byte(end) == '\'') {
        if (!check_body(body_kind::character, start + 1, end)) return false;
        return literal(start, skip_suffix(end + 1));
      }
      if (is_digit(first)) return fail("lifetimes cannot start with a number", start);
    }
    // The compiler hands a lifetime over as a joint `'` and an identifier.
    push(token_kind::punct, slice(start, start + 1), spacing::joint);
    push(token_kind::ident, slice(start + 1, end));
    pos_ = end;
    return true;
  }

  // Underscores are passed over but do not set `any`, so `0x_` counts as having no digits.
  size_t skip_digits(size_t i, bool hex, bool* any) const {
    *any = false;
    for (;;) {
      int c = byte(i);
      if (c == '_') {
        ++i;
      } else if (c >= 0 && (hex ? is_hex_digit(static_cast<uint32_t>(c))
                                : is_digit(static_cast<uint32_t>(c)))) {
        *any = true;
        ++i;
      } else {
        return i;
      }
    }
  }

  bool number() {
    size_t start = pos_;
    size_t i = start + 1;
    unsigned base = 10;
    bool digits = true;
    bool is_float = false;
    bool exponent_digits = true;
    bool done = false;
    if (s_[static_cast<uint32_t>(start)] == '0') {
      int c = byte(i);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        // For bases 2 and 8 decimal digits are accepted here too and tested further down. `0b12`
        // is thereby reported as an invalid digit instead of splitting into two tokens.
        i = skip_digits(i + 1, base == 16, &digits);
        done = !digits;
      } else if (is_digit(static_cast<uint32_t>(c)) || c == '_') {
        i = skip_digits(i, false, &digits);
        // The leading 0 is a digit itself, so an underscore alone may follow it.
        digits = true;
      } else if (c != '.' && c != 'e' && c != 'E') {
        // A lone zero before anything else, as in `0u8`, has neither fraction nor exponent and
        // goes straight on to its suffix.
        done = true;
      }
    } else {
      i = skip_digits(i, false, &digits);
      digits = true;
    }
    if (!done) {
      int c = byte(i);
      if (c == '.' && byte(i + 1) != '.' && !is_id_start(cp(i + 1))) {
        // `1.` is a float, while `1..2` and `1.max(2)` keep the integer.
        is_float = true;
        ++i;
        if (is_digit(static_cast<uint32_t>(byte(i)))) {
          i = skip_digits(i, false, &digits);
          digits = true;
          // An exponent is looked for only after fraction digits. In `1.5e3f64` the scan goes to 3
          // after the fraction and to 5 after the exponent, and `f64` is left as the suffix.
          if (byte(i) == 'e' || byte(i) == 'E') i = exponent(i + 1, &exponent_digits);
        }
      } else if (c == 'e' || c == 'E') {
        // In hexadecimal `e` was already taken as a digit, so among prefixed numbers only binary
        // and octal ones get here, and these are rejected below.
        is_float = true;
        i = exponent(i + 1, &exponent_digits);
      }
    }
    size_t suffix = i;
    if (!digits) return fail("no valid digits found for number", start);
    if (is_float && base != 10) {
      const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
      return fail(name, start, " float literal is not supported");
    }
    if (!exponent_digits) return fail("expected at least one digit in exponent", start);
    // Floats were ruled out above, so for these bases the range holds only decimal digits and
    // underscores.
    if (base == 2 || base == 8) {
      for (size_t k = start + 2; k < suffix; ++k) {
        char d = s_[static_cast<uint32_t>(k)];
        if (d != '_' && static_cast<unsigned>(d - '0') >= base) {
          return fail("invalid digit for a base ", k, base == 2 ? "2" : "8", " literal");
        }
      }
    }
    return literal(start, skip_suffix(suffix));
  }

  // `i` is just past the `e`. The sign is optional, but at least one digit must follow for `any`
  // to be set.
  size_t exponent(size_t i, bool* any) const {
    if (byte(i) == '+' || byte(i) == '-') ++i;
    return skip_digits(i, false, any);
  }

  // Checks the contents [begin, end) of a quoted literal the way rustc
  // unescapes them.
  bool check_body(body_kind kind, size_t begin, size_t end) {
    bool raw = kind == body_kind::raw_string || kind == body_kind::raw_byte_string ||
               kind == body_kind::raw_c_string;
    bool c_string = kind == body_kind::c_string || kind == body_kind::raw_c_string;
    const char* nul = "null characters in C string literals are not supported";
    // Counts characters, with an escape or a CRLF as one. The increment sits in the loop header so
    // that `continue` after an escape counts too.
    size_t count = 0;
    for (size_t i = begin; i < end; ++count) {
      size_t len;
      uint32_t c = cp(i, &len);
      if (c == '\r' && i + 1 < end && byte(i + 1) == '\n') {
        ++i;
        c = '\n';
      }
      if (c == '\\' && !raw) {
        // escape() moves `i`, so the backslash's position is kept for the message.
        size_t at = i;
        if (!escape(kind, i, end)) return false;
        if (escape_value_ == 0 && c_string) return fail(nul, at);
        continue;
      }
      // This also turns down `'''`, which single_quoted accepted as one character and a quote.
      if (is_char_kind(kind) && (c == '\'' || c == '\n' || c == '\t' || c == '\r')) {
        return fail_shown("character constant must be escaped: `", c, i, "`");
      }
      // A CR that still arrives here has no LF after it, because pairs were turned into a newline
      // above.
      if (c == '\r') {
        return fail(raw ? "bare CR not allowed in raw string"
                        : "bare CR not allowed in string, use `\\r` instead",
                    i);
      }
      if (c >= 0x80 && is_byte_kind(kind)) {
        const char* what = kind == body_kind::byte          ? "byte literal"
                           : kind == body_kind::byte_string ? "byte string literal"
                                                            : "raw byte string literal";
        return fail("non-ASCII character in ", i, what);
      }
      if (c == 0 && c_string) return fail(nul, i);
      i += len;
    }
    if (is_char_kind(kind) && count != 1) {
      if (count == 0) return fail("empty character literal", begin);
      // Moves back by one to point at the opening quote.
      return fail("character literal may only contain one codepoint", begin - 1);
    }
    return true;
  }

  // One escape at `i` (a backslash) of a body ending at `end`; advances `i`
  // and leaves the escaped value in escape_value_ (a line continuation
  // counts as a non-zero value).
  bool escape(body_kind kind, size_t& i, size_t end) {
    size_t at = i;
    // A backslash at the very end of the body gives the end marker, so the closing quote is never
    // read as part of the escape.
    uint32_t c = i + 1 < end ? cp(i + 1) : end_of_input;
    // Any non-zero value will do as the default: check_body only asks whether the escape made a
    // zero.
    escape_value_ = 1;
    switch (c) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '\'':
      case '"': i += 2; return true;
      case '0':
        escape_value_ = 0;
        i += 2;
        return true;
      case 'x': {
        uint32_t value = 0;
        for (size_t k = i + 2; k < i + 4; ++k) {
          if (k >= end) return fail("numeric character escape is too short", at);
          uint32_t d = cp(k);
          if (!is_hex_digit(d)) {
            return fail_shown("invalid character in numeric character escape: `", d, k, "`");
          }
          value = value * 16 + hex_value(d);
        }
        // In characters and strings `\x` stops at 0x7F, since higher values are not single UTF-8
        // bytes. Byte and C strings take the full range up to 0xFF.
        if (value > 0x7F && (kind == body_kind::character || kind == body_kind::string)) {
          return fail("out of range hex escape", at);
        }
        escape_value_ = value;
        i += 4;
        return true;
      }
      case 'u': return unicode_escape(kind, i, end);
      case '\n':
      case '\r':
        // For a CRLF the step of two passes the backslash and the CR only, and the loop over
        // blanks takes the LF. A character literal has no continuations and falls to the error.
        if (!is_char_kind(kind) && (c == '\n' || (i + 2 < end && byte(i + 2) == '\n'))) {
          // A line continuation also skips the blanks that start the next line.
          i += 2;
          while (i < end &&
                 (byte(i) == ' ' || byte(i) == '\t' || byte(i) == '\n' || byte(i) == '\r'))
            ++i;
          return true;
        }
        return fail_shown("unknown character escape: `", c, at + 1, "`");
      default:
        if (c == end_of_input) return fail("unterminated escape", at);
        return fail_shown("unknown character escape: `", c, at + 1, "`");
    }
  }

  bool unicode_escape(body_kind kind, size_t& i, size_t end) {
    size_t at = i;
    size_t k = i + 2;
    if (k >= end || byte(k) != '{') return fail("incorrect unicode escape sequence", at);
    ++k;
    if (k < end && byte(k) == '_') return fail("invalid start of unicode escape: `_`", k);
    if (k < end && byte(k) == '}') return fail("empty unicode escape", at);
    uint32_t value = 0;
    int digits = 0;
    for (;; ++k) {
      if (k >= end) return fail("unterminated unicode escape", at);
      int d = byte(k);
      if (d == '}') break;
      if (d == '_') continue;
      if (!is_hex_digit(static_cast<uint32_t>(d))) {
        return fail_shown("invalid character in unicode escape: `", cp(k), k, "`");
      }
      // Six digits keep the value within 24 bits, so the sum cannot overflow before the range
      // test.
      if (++digits > 6) return fail("overlong unicode escape", at);
      value = value * 16 + hex_value(static_cast<uint32_t>(d));
    }
    // Tested after the syntax, so a malformed escape in a byte string is reported as malformed
    // first.
    if (is_byte_kind(kind)) return fail("unicode escape in byte string", at);
    // Surrogates and values past U+10FFFF are not Rust characters.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return fail("invalid unicode character escape", at);
    }
    escape_value_ = value;
    i = k + 1;
    return true;
  }

  text s_;
  lex_mode mode_;
  // Null when the caller wants no extents; run() then uses the plain step().
  vec<extent>* extents_;
  size_t pos_ = 0;
  token_list out_;
  vec<open_group> open_;
  text_buffer owned_;
  // Lists the records whose pointers are still null, for run() to fill in at the end.
  vec<made> made_;
  bool failed_ = false;
  lex_error error_;
  uint32_t escape_value_ = 0;
};

// A return of 0 marks a group without delimiters, for which print() writes only the contents.
char opener_of(delimiter d) {
  switch (d) {
    case delimiter::parenthesis: return '(';
    case delimiter::bracket: return '[';
    case delimiter::brace: return '{';
    case delimiter::none: break;
  }
  return 0;
}

char closer_of(delimiter d) {
  switch (d) {
    case delimiter::parenthesis: return ')';
    case delimiter::bracket: return ']';
    case delimiter::brace: return '}';
    case delimiter::none: break;
  }
  return 0;
}

}  // namespace

lex_result lex(text source, lex_mode mode, vec<extent>* extents) {
  // The caller's vector starts empty, so on success entry `i` belongs to token `i`. After an error
  // it may hold entries although no tokens are returned.
  if (extents) extents->clear();
  return lexer(source, mode, extents).run();
}

namespace {

// Whether, in compact text, a blank must stand between the token `prev`
// (punctuation, identifier or literal; none after a delimiter) and `next`:
// between two words, which would join; after alone punctuation before
// punctuation, which would be read as joint; and where a word and the
// next character would lex as one token (`r#x`, `b'x'`, `1.`).
bool needs_blank(const token* prev, const token& next) {
  if (!prev || next.kind == token_kind::group) return false;
  const bool word = prev->kind != token_kind::punct;
  if (next.kind != token_kind::punct) return word;
  if (!word) return true;  // joint punctuation never gets here
  // The literal case keeps `1` and `.` apart, which would otherwise read back as the float `1.`;
  // an identifier before a dot needs no blank.
  return next.is_punct('#') || next.is_punct('\'') ||
         (prev->kind == token_kind::literal && next.is_punct('.'));
}

}  // namespace

void print(const token_list& ts, uint32_t begin, uint32_t end, text_buffer& out, print_mode mode) {
  const bool compact = mode == print_mode::compact;
  const token* prev = nullptr;  // the token printed last, none after a delimiter
  // The ends of the groups being printed, innermost last, with their
  // closing characters: a stack instead of recursion.
  struct open_group {
    uint32_t end;
    char closer;
  };
  vec<open_group> open;
  bool glued = true;  // no blank before the next token
  auto put = [&](text t) {
    if (!glued) out.add(' ');
    out.add(t);
    glued = false;
  };
  auto put_token = [&](const token& t) {
    // A `glued` already set, by joint punctuation or an opening delimiter, wins and needs_blank is
    // not asked.
    if (compact) glued = glued || !needs_blank(prev, t);
    put(t.spelling);
    prev = &t;
  };
  for (uint32_t i = begin;;) {
    // A loop, since several groups may end at the same record, as both do in `((a))`. It runs
    // before the end test so that groups reaching up to `end` still get their closers.
    while (!open.empty() && open.back().end <= i) {
      if (open.back().closer != 0) {
        out.add(open.back().closer);
        // After a closer the spaced form wants a blank and the compact form none: `f (x) y`
        // against `f(x)y`.
        glued = compact;
        prev = nullptr;
      }
      open.pop();
    }
    if (i >= end) break;
    const token& t = ts[i];
    switch (t.kind) {
      case token_kind::group: {
        char opener = opener_of(t.delim);
        if (opener != 0) {
          if (compact) glued = glued || !needs_blank(prev, t);
          put(text(&opener, 1));
          glued = true;
          prev = nullptr;
        }
        // The contents start at the next record, so the plain increment below walks into the
        // group. The end is cut to the printed range, so a group reaching beyond it is still
        // closed.
        uint32_t group_end = i + 1 + t.size;
        if (!open.push({group_end > end ? end : group_end, closer_of(t.delim)})) return;
        break;
      }
      case token_kind::slot:
        put("$");
        out.add(t.spelling);
        break;
      case token_kind::punct:
        put_token(t);
        // Has to follow put_token, which clears `glued`; a joint `+` then lets `=` follow directly
        // as `+=`.
        glued = t.space == spacing::joint;
        break;
      case token_kind::ident:
      case token_kind::literal: put_token(t); break;
    }
    ++i;
  }
}

void add_string_literal(text_buffer& out, text value) {
  out.add('"');
  for (uint32_t i = 0; i < value.size; ++i) {
    // Only the quote and the backslash are escaped: `a"b` becomes `"a\"b"`. Other bytes are copied
    // as they are, so UTF-8 sequences pass through unchanged.
    if (value[i] == '"' || value[i] == '\\') out.add('\\');
    out.add(value[i]);
  }
  out.add('"');
}

}  // namespace vorn
