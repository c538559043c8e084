// corvane-layering <repository root>: prints every breach of the module layers
// of src/ and exits 1 when there is one.
#include <cstdio>

#include "layering.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: corvane-layering <pasta do repositório>\n");
    return 2;
  }
  const auto errors = corvane::layering::checkLayering(argv[1]);
  for (const auto& e : errors) std::printf("%s\n", e.c_str());
  if (errors.empty()) std::printf("camadas em ordem\n");
  return errors.empty() ? 0 : 1;
}
