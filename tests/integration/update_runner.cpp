// Runs one update to its end, for the tests that kill it on the way:
//   update-runner <base URL> <install path> <local version> <remote version>
#include <cstdio>

#include "updater/manager.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  corvane::updater::Manager m;
  m.setInstallPath(argv[2]);
  m.ApplyRuntimeConfig(argv[1], false);
  auto st = m.Process(argv[3], argv[4], "UPDATE", nullptr);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
