#pragma once
// Facts about the running process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace corvane::platform {

// The running process's id.
std::int64_t currentProcessID();
// Absolute path of the running executable.
core::Result<std::filesystem::path> executablePath();

// The process's working folder; empty on failure.
std::filesystem::path workingFolder();

// The arguments the process was started with, after the program's name, as
// UTF-8 text: `argv` as given on Linux; on Windows, where `argv` holds them in
// the narrow code page (anything outside it lost), the wide command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes `dir` the process's working folder.
core::Status setWorkingFolder(const std::filesystem::path& dir);

}  // namespace corvane::platform
