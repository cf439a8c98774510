/* The boundary between the Rust adapter and the C++ core: plain tagged
 * structs, no exceptions, no unwinding. Mirrored by `src/lib.rs`. */
#ifndef VORN_ABI_H
#define VORN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Node kinds. Input streams use IDENT..GROUP, with groups followed by
 * `size` descendant nodes. Output streams add LIT_STR, LIT_INT, SOURCE, CLOSE
 * and REF, and mark the end of a group with CLOSE instead of a size. */
enum {
  VORN_IDENT = 0,   /* text: the identifier, `r#` included when raw */
  VORN_PUNCT = 1,   /* text: one character; spacing */
  VORN_LITERAL = 2, /* text: the literal as written (output: lex it) */
  VORN_GROUP = 3,   /* delimiter; input: size; output: children until CLOSE */
  VORN_CLOSE = 4,   /* output: ends the innermost open group */
  VORN_REF = 5,     /* output: the input tree at `source`, as the host gave it */
  VORN_LIT_STR = 6, /* output: a plain string literal whose value is text */
  VORN_LIT_INT = 7, /* output: an unsuffixed integer literal, text in decimal */
  VORN_SOURCE = 8   /* output: whole trees as source text, lexed at the call site */
};

enum { VORN_ALONE = 0, VORN_JOINT = 1 };
enum { VORN_PARENTHESIS = 0, VORN_BRACE = 1, VORN_BRACKET = 2, VORN_NONE = 3 };

/* Span handle: an input node index, or the call site. */
#define VORN_CALL_SITE UINT32_MAX

typedef struct vorn_node {
  uint8_t kind;
  uint8_t spacing;
  uint8_t delimiter;
  uint8_t reserved;
  uint32_t size;   /* input groups: number of descendant nodes */
  uint32_t source; /* output: span handle, or the tree index for REF */
  uint32_t text_len;
  size_t text_off; /* into the stream's text buffer */
} vorn_node;

enum { VORN_ATTR_VORN = 0, VORN_ATTR_DTOR = 1 };

/* Flags: how the adapter crate was built. */
enum { VORN_FLAG_USED_LINKER = 1 };

enum {
  VORN_OK = 0,             /* nodes: the expansion */
  VORN_COMPILE_ERRORS = 1, /* nodes: compile-error invocations at their spans */
  VORN_ABORT = 2,          /* message: why the expansion was refused */
  VORN_INTERNAL = 3        /* message: a fault of the core, "internal error ..." */
};

typedef struct vorn_result {
  int32_t status;
  const vorn_node* nodes;
  size_t node_count;
  const char* text;
  size_t text_len;
  const char* message;
  size_t message_len;
  void* owner; /* released by vorn_result_free */
} vorn_result;

/* Expands one item. Never throws; always fills `out`, which must then be
 * given to vorn_result_free. */
int32_t vorn_expand(uint8_t attribute, uint32_t flags, const vorn_node* nodes, size_t node_count,
                    const char* text, size_t text_len, vorn_result* out);

void vorn_result_free(vorn_result* result);

#ifdef __cplusplus
}
#endif

#endif
