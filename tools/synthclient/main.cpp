// corvane-synthclient: writes the synthetic game client or the update host's
// server list (for the demo, tests and benchmarks).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/path_text.h"
#include "synth_client.h"

namespace {
// Help goes to stdout only for exit code 0 and to stderr otherwise; returning `code` lets main
// write `return usage(n)`.
int usage(int code) {
  std::fputs(
      "usage: corvane-synthclient client <folder> --version N [--files N] [--mib N] [--game-exe "
      "F]\n"
      "       corvane-synthclient serverlist <file> --version N [--zip]\n"
      "The first writes version N of the synthetic game client (what a player's element/\n"
      "folder holds) into <folder>, replacing its contents; the second writes the update\n"
      "host's server list, as plain text or zipped. --game-exe ships program F as the\n"
      "client's executable (x64/ElementClient_64.exe).\n",
      code == 0 ? stdout : stderr);
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  // Mode and target must be the first two arguments. Only a lone "--help" exits 0; any other call
  // with fewer than three arguments is an error.
  if (argc < 3) return usage(argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2);
  const std::string_view what = argv[1];
  const std::filesystem::path target = corvane::core::pathFromUtf8(argv[2]);
  int version = 0;
  bool zip = false;
  corvane::synthclient::Shape shape;
  // stoi and stoull throw on non-numeric or out-of-range text, and this single catch turns any of
  // those throws into a usage error.
  try {
    for (int i = 3; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a == "--version" && i + 1 < argc) {
        version = std::stoi(argv[++i]);
      } else if (a == "--files" && i + 1 < argc) {
        shape.files = std::stoi(argv[++i]);
      } else if (a == "--mib" && i + 1 < argc) {
        // Mebibytes become bytes by a 20-bit shift: 3 gives 3 << 20 = 3145728.
        shape.totalBytes = std::stoull(argv[++i]) << 20;
      } else if (a == "--game-exe" && i + 1 < argc) {
        shape.gameExecutable = corvane::core::pathFromUtf8(argv[++i]);
      } else if (a == "--zip") {
        zip = true;
      } else {
        return usage(2);
      }
    }
  } catch (...) {
    return usage(2);
  }
  // `version` starts at 0, so leaving out --version fails here in both modes.
  if (version < 1) return usage(2);
  corvane::core::Status st;
  // Options are parsed for both modes: --zip is ignored by client, and --files, --mib and
  // --game-exe are ignored by serverlist. An unknown mode is caught only after the options parse.
  if (what == "client") {
    st = corvane::synthclient::writeClient(target, version, shape);
  } else if (what == "serverlist") {
    st = corvane::synthclient::writeHostServerList(target, version, zip);
  } else {
    return usage(2);
  }
  if (!st) {
    std::fprintf(stderr, "corvane-synthclient: %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
