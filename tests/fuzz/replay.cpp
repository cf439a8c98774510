// Runs every file of the fuzz corpus (its seeds and every input that ever
// failed) through the fuzz target's check, with any compiler and without
// libFuzzer. Arguments: files or directories of them.
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oracle.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    if (fs::is_directory(argv[i], error)) {
      for (const auto& entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (fs::is_regular_file(argv[i], error)) {
      files.push_back(argv[i]);
    } else {
      fprintf(stderr, "no such file or directory: %s\n", argv[i]);
      return 2;
    }
  }
  if (files.empty()) {
    fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  int failed = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string problem =
        vorn::oracle::check_input(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!problem.empty()) {
      ++failed;
      fprintf(stderr, "%s: %s\n", file.string().c_str(), problem.c_str());
    }
  }
  printf("%d passed, %d failed\n", int(files.size()) - failed, failed);
  return failed == 0 ? 0 : 1;
}
