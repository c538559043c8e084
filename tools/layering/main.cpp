// corvane-layering <repository root>: prints every breach of the module layers
// of src/ and every raw crossing between text and paths (path_text_check.h),
// and exits 1 when there is one.
#include <cstdio>

#include "core/path_text.h"
#include "layering.h"
#include "path_text_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: corvane-layering <pasta do repositório>\n");
    return 2;
  }
  const auto root = corvane::core::pathFromUtf8(argv[1]);
  const auto layers = corvane::layering::checkLayering(root);
  const auto crossings = corvane::layering::checkPathText(root);
  for (const auto& e : layers) std::printf("%s\n", e.c_str());
  for (const auto& e : crossings) std::printf("%s\n", e.c_str());
  if (layers.empty()) std::printf("camadas em ordem\n");
  if (crossings.empty()) std::printf("texto e caminhos só se cruzam em core/path_text.h\n");
  return layers.empty() && crossings.empty() ? 0 : 1;
}
