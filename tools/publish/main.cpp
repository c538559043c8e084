// corvane-publish: turns game-client folders into an update-host folder
// (version, manifest, package index and packages).
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const bool help = argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
  std::fputs(
      "usage: corvane-publish <client folder> <output folder> [--previous <folder>]\n"
      "Builds an update-host folder for the Corvane launcher from a client folder.\n"
      "Publishing is not available in this build yet.\n",
      help ? stdout : stderr);
  return help ? 0 : 2;
}
