#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or by the time limit
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct ProcessOptions {
  std::filesystem::path workingFolder;
  // Variables to set (a value) or remove (nullopt) on top of the inherited environment.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::milliseconds timeLimit{30000};
  // Written to the program's standard input, which is then closed.
  std::string input;
};

// Runs a program to its end (or kills it at the time limit) and collects its output.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options);

}  // namespace corvane::testing
