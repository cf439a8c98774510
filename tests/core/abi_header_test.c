/* The boundary's header as C code sees it: it compiles as C, its names are
 * usable from C, and a call through it works and refuses unknown values. */
#include <stdio.h>
#include <string.h>

#include "abi/vorn_abi.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* `fn f() {}`: two identifiers and two empty groups. */
  const char text[] = "fnf";
  vorn_node nodes[4];
  vorn_result r;
  memset(nodes, 0, sizeof nodes);
  nodes[0].kind = VORN_IDENT;
  nodes[0].text_len = 2;
  nodes[1].kind = VORN_IDENT;
  nodes[1].text_off = 2;
  nodes[1].text_len = 1;
  nodes[2].kind = VORN_GROUP;
  nodes[2].delimiter = VORN_PARENTHESIS;
  nodes[3].kind = VORN_GROUP;
  nodes[3].delimiter = VORN_BRACE;

  check(vorn_expand(VORN_ATTR_VORN, 0, nodes, 4, text, 3, &r) == VORN_OK, "expands");
  check(r.status == VORN_OK && r.node_count > 0 && r.owner != NULL, "fills the result");
  vorn_result_free(&r);
  check(r.owner == NULL && r.node_count == 0, "frees the result");

  check(vorn_expand(7, 0, nodes, 4, text, 3, &r) == VORN_INTERNAL, "refuses an attribute");
  check(r.message_len > 0 && memcmp(r.message, "internal error", 14) == 0, "says why");
  vorn_result_free(&r);

  nodes[3].delimiter = 9;
  check(vorn_expand(VORN_ATTR_DTOR, 0, nodes, 4, text, 3, &r) == VORN_INTERNAL,
        "refuses a delimiter");
  vorn_result_free(&r);

  check(vorn_expand(VORN_ATTR_VORN, 0, nodes, 4, text, 3, NULL) == VORN_INTERNAL,
        "refuses a missing result");
  return failures == 0 ? 0 : 1;
}
