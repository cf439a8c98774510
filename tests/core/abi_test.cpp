// The C ABI round trip: what the adapter rebuilds from the output nodes must
// be, token for token and spacing included, what the expansion produced.
#include <string>
#include <vector>

#include "support.h"
#include "vorn_abi.h"

namespace vorn {
namespace {

struct sent {
  std::vector<vorn_node> nodes;
  std::string text;
};

sent to_abi(const token_list& ts) {
  sent s;
  for (const token& t : ts) {
    vorn_node n{};
    n.kind = t.kind == token_kind::ident     ? VORN_IDENT
             : t.kind == token_kind::punct   ? VORN_PUNCT
             : t.kind == token_kind::literal ? VORN_LITERAL
                                             : VORN_GROUP;
    n.spacing = t.space == spacing::joint ? VORN_JOINT : VORN_ALONE;
    n.delimiter = static_cast<uint8_t>(t.delim);
    n.size = t.size;
    n.text_off = s.text.size();
    n.text_len = static_cast<uint32_t>(t.text.size());
    s.text += t.text;
    s.nodes.push_back(n);
  }
  return s;
}

// Rebuilds the stream as the adapter does; source runs are lexed by the
// core's lexer, which reads text as the compiler does.
token_list rebuild(const vorn_result& r, const token_list& input) {
  builder b;
  for (size_t i = 0; i < r.node_count; ++i) {
    const vorn_node& n = r.nodes[i];
    std::string text(r.text + n.text_off, n.text_len);
    switch (n.kind) {
      case VORN_IDENT: b.ident(text, n.source); break;
      case VORN_PUNCT:
        b.punct(text[0], n.spacing ? spacing::joint : spacing::alone, n.source);
        break;
      case VORN_LIT_STR: b.literal("\"" + text + "\"", n.source); break;
      case VORN_LIT_INT:
      case VORN_LITERAL: b.literal(text, n.source); break;
      case VORN_GROUP: b.open(static_cast<delimiter>(n.delimiter), n.source); break;
      case VORN_CLOSE: b.close(); break;
      case VORN_REF:
        b.append(
            token_list(input.begin() + n.source, input.begin() + next_sibling(input, n.source)));
        break;
      case VORN_SOURCE: {
        lex_result lexed = lex(text);
        EXPECT_TRUE(lexed.ok) << text;
        b.append(lexed.tokens);
        break;
      }
      default: ADD_FAILURE() << "unknown node kind " << int(n.kind);
    }
  }
  return b.finish();
}

// The stream with every ref replaced by the input tree it stands for.
token_list resolved(const token_list& ts, const token_list& input) {
  builder b;
  std::vector<std::uint32_t> ends;
  for (std::uint32_t i = 0; i < ts.size(); ++i) {
    for (; !ends.empty() && ends.back() <= i; ends.pop_back()) b.close();
    const token& t = ts[i];
    if (t.kind == token_kind::group) {
      b.open(t.delim, t.span);
      ends.push_back(next_sibling(ts, i));
    } else if (t.kind == token_kind::ref) {
      b.append(token_list(input.begin() + t.span, input.begin() + next_sibling(input, t.span)));
    } else {
      b.append(token_list{t});
    }
  }
  for (; !ends.empty(); ends.pop_back()) b.close();
  return b.finish();
}

// Every token as kind, text, spacing and group size.
std::string spelled(const token_list& ts) {
  std::string s;
  for (const token& t : ts)
    s += std::to_string(int(t.kind)) + t.text + (t.space == spacing::joint ? "+" : "") +
         (t.kind == token_kind::group ? std::to_string(int(t.delim)) + "/" + std::to_string(t.size)
                                      : "") +
         " ";
  return s;
}

TEST(Abi, OutputRebuildsToTheExpansionExactly) {
  struct {
    std::uint8_t attribute;
    const char* source;
  } cases[] = {
      {VORN_ATTR_VORN, "#[a] unsafe fn r#try() { #![b] x::<u8>() }"},
      {VORN_ATTR_VORN,
       "/// d\npub static X: Box<dyn Fn(u8) -> &'static str> = Box::new(|_| \"a\");"},
      {VORN_ATTR_DTOR, "#[a::b] fn f() { g() }"},
      {VORN_ATTR_DTOR, "struct S;"},
      {VORN_ATTR_VORN, "fn f() {} extra"},
  };
  for (const auto& c : cases) {
    token_list input = testing::input_of(c.source);
    outcome expected = c.attribute == VORN_ATTR_DTOR ? dtor(input, {}) : vorn(input, {});
    sent s = to_abi(input);
    vorn_result r;
    vorn_expand(c.attribute, 0, s.nodes.data(), s.nodes.size(), s.text.data(), s.text.size(), &r);
    ASSERT_NE(r.status, VORN_INTERNAL) << std::string(r.message, r.message_len);
    token_list got = rebuild(r, input);
    if (expected.state == outcome::status::output) {
      EXPECT_EQ(r.status, VORN_OK) << c.source;
      EXPECT_EQ(spelled(got), spelled(resolved(expected.tokens, input))) << c.source;
    } else {
      EXPECT_EQ(r.status, VORN_COMPILE_ERRORS) << c.source;
      // Compile errors stand at the failing token, so nothing is sent as text.
      for (const token& t : got) EXPECT_NE(t.span, call_site) << c.source;
    }
    vorn_result_free(&r);
  }
}

TEST(Abi, InternalFailuresComeBackAsMessages) {
  // A group that claims more records than the stream holds.
  vorn_node bad{};
  bad.kind = VORN_GROUP;
  bad.size = 5;
  vorn_result r;
  EXPECT_EQ(vorn_expand(VORN_ATTR_VORN, 0, &bad, 1, "", 0, &r), VORN_INTERNAL);
  EXPECT_EQ(std::string(r.message, r.message_len).rfind("internal error", 0), 0u);
  vorn_result_free(&r);
}

}  // namespace
}  // namespace vorn
