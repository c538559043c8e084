// corvane-publish: turns game-client folders into an update-host folder
// (version, manifest, package index and packages).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "publish.h"

namespace {
int usage(int code) {
  std::fputs(
      "usage: corvane-publish <client folder> <output folder> --version N [--previous <folder>] "
      "[--no-full]\n"
      "Builds an update-host folder for the Corvane launcher from a client folder: version.sw,\n"
      "manifest.json, the files, full_v<N>.vpak and, with the previous version's client\n"
      "folder, update_v<N>.vpak with what changed; patches.json lists the packages and keeps\n"
      "those of earlier versions already in the output folder. The output folder may be in\n"
      "use: files appear whole, the indexes are replaced after them (version.sw last), and\n"
      "files of the previous manifest that the client no longer has are removed at the end.\n",
      code == 0 ? stdout : stderr);
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  corvane::publish::PublishOptions o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return usage(0);
    if (a == "--version" && i + 1 < argc) {
      try {
        o.version = std::stoll(argv[++i]);
      } catch (...) {
        return usage(2);
      }
    } else if (a == "--previous" && i + 1 < argc) {
      o.previous = argv[++i];
    } else if (a == "--no-full") {
      o.fullPackage = false;
    } else if (!a.starts_with("--")) {
      positional.emplace_back(a);
    } else {
      return usage(2);
    }
  }
  if (positional.size() != 2 || o.version <= 0) return usage(2);
  o.client = positional[0];
  o.output = positional[1];
  if (auto st = corvane::publish::publishClient(o); !st) {
    std::fprintf(stderr, "corvane-publish: %s\n", st.error().message().c_str());
    return 1;
  }
  std::printf("published version %lld to %s\n", static_cast<long long>(o.version),
              o.output.c_str());
  return 0;
}
