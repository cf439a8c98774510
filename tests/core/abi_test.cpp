// The C ABI round trip: what the adapter rebuilds from the output nodes must
// be, token for token and spacing included, what the expansion produced.
#include <cstring>
#include <string>
#include <vector>

#include "abi/vorn_abi.h"
#include "support.h"

namespace vorn {
namespace {

// Every token as kind, text, spacing, span and group size.
std::string spelled(const token_list& ts) {
  std::string s;
  // A joint `:` with span 3 becomes `1:+@3 `: kind number, text, `+` for joint, then the span. A
  // call-site span leaves no mark, and the closing blank keeps neighbours apart.
  for (const token& t : ts)
    s += std::to_string(int(t.kind)) + testing::str(t.spelling) +
         (t.space == spacing::joint ? "+" : "") +
         (t.span == call_site ? "" : "@" + std::to_string(t.span)) +
         (t.kind == token_kind::group ? std::to_string(int(t.delim)) + "/" + std::to_string(t.size)
                                      : "") +
         " ";
  return s;
}

// Runs each source twice, once by calling the expansion directly and once through `vorn_expand`,
// then compares the two outputs record by record.
TEST(Abi, OutputThroughTheBoundaryIsTheExpansion) {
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
    lex_result input = testing::input_of(c.source);
    writer expected;
    // The empty options here correspond to the flags of 0 passed to `vorn_expand` below; both runs
    // need the same settings to be comparable.
    outcome o = c.attribute == VORN_ATTR_DTOR ? expand_dtor(input.tokens, {}, expected)
                                              : expand_vorn(input.tokens, {}, expected);
    expected.finish();
    abi_records::sent s = abi_records::encode(input.tokens);
    vorn_result r;
    vorn_expand(c.attribute, 0, s.nodes.data(), s.nodes.size(), s.text.data(), s.text.size(), &r);
    ASSERT_NE(r.status, VORN_INTERNAL) << std::string(r.message, r.message_len);
    // The direct run decides the expected status, so `VORN_ABORT` fails here too, matching neither
    // value.
    EXPECT_EQ(r.status, o.state == outcome::status::output ? VORN_OK : VORN_COMPILE_ERRORS)
        << c.source;
    // The same records, text and all.
    ASSERT_EQ(r.node_count, expected.nodes().size()) << c.source;
    EXPECT_EQ(std::string(r.text, r.text_len), testing::str(expected.all_text())) << c.source;
    // The count asserted above keeps the index in range for both arrays. Comparing bytes covers
    // every field, `reserved` included.
    for (size_t i = 0; i < r.node_count; ++i)
      EXPECT_EQ(std::memcmp(&r.nodes[i], &expected.nodes()[uint32_t(i)], sizeof(vorn_node)), 0);
    // Rebuilding from `expected` stands for rebuilding from `r`, since the checks above compare
    // their records and text.
    const token_list& got = testing::rebuilt(expected, input.tokens);
    if (o.state == outcome::status::compile_errors) {
      // Compile errors stand at the failing token, so nothing is sent as text.
      for (const token& t : got) EXPECT_NE(t.span, call_site) << c.source;
    } else {
      // `@0` is how `spelled` marks the span of input record 0, so some output token must still
      // bear the first input token's span.
      EXPECT_NE(spelled(got).find("@0"), std::string::npos) << c.source;
    }
    vorn_result_free(&r);
  }
}

// Each bad record is sent as a stream of its own, so one broken rule accounts for each message.
TEST(Abi, RefusedInputIsAnInternalError) {
  vorn_node group{};
  group.kind = VORN_GROUP;
  group.size = 5;  // more records than the stream holds
  vorn_node bad_kind{};
  bad_kind.kind = VORN_REF;  // an output kind
  vorn_node bad_delimiter{};
  bad_delimiter.kind = VORN_GROUP;
  // One past `VORN_NONE`, which is 3.
  bad_delimiter.delimiter = 4;
  vorn_node long_punct{};
  long_punct.kind = VORN_PUNCT;
  // Two bytes fit the text `xy`, so the refusal comes from the one-character rule for punctuation,
  // not from the text range.
  long_punct.text_len = 2;
  vorn_node past_text{};
  past_text.kind = VORN_IDENT;
  past_text.text_len = 9;
  // A well-formed record: the cases using it can only be refused for their attribute or flag.
  vorn_node ident{};
  ident.kind = VORN_IDENT;
  ident.text_len = 1;
  struct {
    uint8_t attribute;
    uint32_t flags;
    const vorn_node* node;
    const char* message;
  } cases[] = {
      {VORN_ATTR_VORN, 0, &group, "internal error in vorn: input group overruns its parent"},
      {VORN_ATTR_VORN, 0, &bad_kind, "internal error in vorn: unknown input record kind"},
      {VORN_ATTR_DTOR, 0, &bad_delimiter, "internal error in vorn: malformed input record"},
      {VORN_ATTR_VORN, 0, &long_punct, "internal error in vorn: malformed input record"},
      {VORN_ATTR_VORN, 0, &past_text, "internal error in vorn: input text out of range"},
      {2, 0, &ident, "internal error in vorn: unknown attribute"},
      {VORN_ATTR_VORN, 16, &ident, "internal error in vorn: unknown flag"},
  };
  for (const auto& c : cases) {
    vorn_result r;
    EXPECT_EQ(vorn_expand(c.attribute, c.flags, c.node, 1, "xy", 2, &r), VORN_INTERNAL);
    EXPECT_EQ(std::string(r.message, r.message_len), c.message);
    EXPECT_EQ(r.node_count, 0u);
    // A refused call fills the result too, so it is released like any other.
    vorn_result_free(&r);
  }
}

}  // namespace
}  // namespace vorn
