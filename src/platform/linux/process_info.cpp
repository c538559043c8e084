/*
 * Reports and changes this process's identity, executable path, working folder and arguments;
 * executablePath reads /proc/self/exe, and workingFolder yields an empty path on error instead of
 * failing.
 */
#include "platform/process_info.h"

#include <unistd.h>

#include <system_error>

namespace corvane::platform {

std::int64_t currentProcessID() { return ::getpid(); }

core::Result<std::filesystem::path> executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail("caminho do executável indisponível: " + ec.message());
  return p;
}

std::filesystem::path workingFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : p;
}

core::Status setWorkingFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (ec) return core::fail("mudar pasta de trabalho: " + ec.message());
  return {};
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  if (argc < 1) return {};
  // argv[0], the program's own name, is dropped, so "prog a b" gives {"a", "b"}; with argc below 1
  // the result is empty.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace corvane::platform
