// libFuzzer target: every input that lexes goes through the C ABI under
// each attribute and must expand to what `oracle.h` computes.
#include <stdio.h>
#include <stdlib.h>

#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = vorn::oracle::check_input(data, size);
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    abort();
  }
  return 0;
}
