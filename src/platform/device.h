#pragma once
// What identifies this machine.

#include <filesystem>
#include <string>

namespace corvane::platform {

// The machine's own stable id (Linux: /etc/machine-id, blanks trimmed; Windows:
// the registry's MachineGuid); empty when it cannot be read.
std::string deviceSeed();

// deviceSeed() read from another file, for machines that keep it elsewhere.
std::string deviceSeedFrom(const std::filesystem::path& file);

}  // namespace corvane::platform
