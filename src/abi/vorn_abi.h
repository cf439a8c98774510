/* The boundary between the Rust adapter and the C++ core: plain records in
 * flat arrays, named enums, a status for every outcome; nothing throws and
 * nothing unwinds. Mirrored by `src/abi.rs`, and both sides check the
 * layouts at compile time. */
#ifndef VORN_ABI_H
#define VORN_ABI_H

/* The core declares these types itself, without the headers. */
#ifndef VORN_ABI_TYPES_DECLARED
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The convention of C, as Rust's `extern "C"` calls, even where flags make
 * another the default (/Gz or /Gr with MSVC, -mrtd on x86). */
#if defined(_MSC_VER)
#define VORN_CALL __cdecl
#elif defined(__i386__)
#define VORN_CALL __attribute__((cdecl))
#else
#define VORN_CALL
#endif

/* Record kinds. An input stream holds IDENT..GROUP, a group followed by its
 * `size` descendant records. An output stream holds IDENT, PUNCT and STRING
 * (tokens created at a span), GROUP (children until its CLOSE), REF and
 * SOURCE; every other kind is refused on either side. */
typedef enum vorn_kind {
  VORN_IDENT = 0,   /* text: the identifier, `r#` included when raw */
  VORN_PUNCT = 1,   /* text: one character; spacing */
  VORN_LITERAL = 2, /* input: the literal as the host prints it */
  VORN_GROUP = 3,   /* delimiter; input: size; output: children until CLOSE */
  VORN_CLOSE = 4,   /* output: ends the innermost open group */
  VORN_REF = 5,     /* output: the input tree at `source`, as the host gave it */
  VORN_STRING = 6,  /* output: a plain string literal whose value is text */
  VORN_SOURCE = 7   /* output: whole trees as source text, lexed at the call site */
} vorn_kind;

typedef enum vorn_spacing { VORN_ALONE = 0, VORN_JOINT = 1 } vorn_spacing;

typedef enum vorn_delimiter {
  VORN_PARENTHESIS = 0,
  VORN_BRACE = 1,
  VORN_BRACKET = 2,
  VORN_NONE = 3
} vorn_delimiter;

/* Span handle: an input record's index, or the call site. */
#define VORN_CALL_SITE 0xFFFFFFFFu

/* 24 bytes on 64-bit targets, without padding: every field at its natural
 * alignment. The enums travel as bytes. */
typedef struct vorn_node {
  uint8_t kind;      /* vorn_kind */
  uint8_t spacing;   /* vorn_spacing: PUNCT */
  uint8_t delimiter; /* vorn_delimiter: GROUP */
  uint8_t reserved;  /* zero */
  uint32_t size;     /* input GROUP: number of descendant records */
  uint32_t source;   /* output: span handle; REF: the input tree's index */
  uint32_t text_len;
  size_t text_off; /* into the stream's text buffer */
} vorn_node;

typedef enum vorn_attribute { VORN_ATTR_VORN = 0, VORN_ATTR_DTOR = 1 } vorn_attribute;

/* Flags: how the adapter crate was built, and by which compiler; or that
   the output is to be written out as source (vorn-expand). */
typedef enum vorn_flag {
  VORN_FLAG_USED_LINKER = 1,       /* `#[used(linker)]` on start-up registrations */
  VORN_FLAG_WASM_INITIALISERS = 2, /* the compiler runs every wasm initialiser (1.85+) */
  VORN_FLAG_UNWIND_ABORTS = 4,     /* a panic out of `extern "C"` aborts (1.81+) */
  VORN_FLAG_WRITTEN_OUT = 8        /* the output is printed to a file of its own */
} vorn_flag;

typedef enum vorn_status {
  VORN_OK = 0,             /* nodes: the expansion */
  VORN_COMPILE_ERRORS = 1, /* nodes: compile-error invocations at their spans */
  VORN_ABORT = 2,          /* message: why the expansion was refused */
  VORN_INTERNAL = 3        /* message: a fault of the core, "internal error ..." */
} vorn_status;

typedef struct vorn_result {
  int32_t status; /* vorn_status */
  const vorn_node* nodes;
  size_t node_count;
  const char* text;
  size_t text_len;
  const char* message;
  size_t message_len;
  void* owner; /* released by vorn_result_free */
} vorn_result;

/* Expands one item. Always fills `out`, which must then be given to
 * vorn_result_free, and returns its status. An unknown attribute or flag,
 * or input records that are not well formed, give VORN_INTERNAL. */
int32_t VORN_CALL vorn_expand(uint8_t attribute, uint32_t flags, const vorn_node* nodes,
                              size_t node_count, const char* text, size_t text_len,
                              vorn_result* out);

void VORN_CALL vorn_result_free(vorn_result* result);

#ifdef __cplusplus
}
#endif

#endif
