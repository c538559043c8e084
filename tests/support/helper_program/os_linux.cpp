// The test helper's Linux half: arguments and environment as they come, and
// starting itself. Windows and hot keys are not the helper's on Linux (the
// tests there have their own X11 programs).
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

#include "helper_os.h"

extern char** environ;

namespace corvane::helper {

std::vector<std::string> utf8Args(int argc, char** argv) { return {argv, argv + argc}; }

std::int64_t ownPid() { return ::getpid(); }

std::optional<std::string> envValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::int64_t startSelf(const std::vector<std::string>& args) {
  std::vector<std::string> all{"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool showWindow(const std::string&, bool, const std::function<void()>&) { return false; }

std::optional<std::string> foregroundTitle() { return std::nullopt; }

bool holdHotkeys(const std::function<void(const std::string&)>&) { return false; }

}  // namespace corvane::helper
