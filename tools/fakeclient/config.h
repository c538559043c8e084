#pragma once
// What both halves of the fake client read: fakeclient.ini beside the
// executable (see the comment at the top of linux_main.cpp) and the role
// named on its command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fakeclient {

struct Size {
  unsigned width = 0;
  unsigned height = 0;
};

struct Config {
  Size main{640, 480};
  std::optional<Size> hidden;
  std::optional<Size> extra;
  bool child = false;
  std::optional<long> exitAfterMs;
  bool wmNameOnly = false;
};

// The file's settings; a missing file is all defaults, and a line it cannot
// use is named on standard error and left out.
Config readConfig(const std::filesystem::path& file);

// The value of the argument "role:<name>", or "(jogo)" without one. `args`
// come after the program's own name.
std::string roleOf(const std::vector<std::string>& args);

}  // namespace fakeclient
