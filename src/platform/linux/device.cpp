/*
 * Reads the machine id from a file, trimmed of surrounding whitespace; an unreadable file yields
 * an empty string.
 */
#include "platform/device.h"

#include "core/text.h"
#include "platform/files.h"

namespace corvane::platform {

std::string deviceSeedFrom(const std::filesystem::path& file) {
  auto text = readFile(file);
  return text ? core::trim(*text) : std::string();
}

std::string deviceSeed() { return deviceSeedFrom("/etc/machine-id"); }

}  // namespace corvane::platform
