#pragma once
// Facts about the running process.

#include <cstdint>
#include <filesystem>

#include "core/error.h"

namespace corvane::platform {

// The running process's id.
std::int64_t currentProcessID();
// Absolute path of the running executable.
core::Result<std::filesystem::path> executablePath();

// The process's working folder; empty on failure.
std::filesystem::path workingFolder();

// Makes `dir` the process's working folder.
core::Status setWorkingFolder(const std::filesystem::path& dir);

}  // namespace corvane::platform
