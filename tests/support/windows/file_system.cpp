/*
 * Reports that Windows files have no permission bits; the helpers that would read or change them
 * throw logic_error, so tests must ask hasPermissionBits first.
 */
#include "support/file_system.h"

#include <stdexcept>

namespace corvane::testing {

bool hasPermissionBits() { return false; }

unsigned modeOf(const std::filesystem::path&) {
  throw std::logic_error("Windows files have no permission bits");
}

void setMode(const std::filesystem::path&, unsigned) {
  throw std::logic_error("Windows files have no permission bits");
}

unsigned setUmask(unsigned) { throw std::logic_error("Windows files have no permission bits"); }

bool readOnlyFoldersStopWrites() { return false; }

}  // namespace corvane::testing
