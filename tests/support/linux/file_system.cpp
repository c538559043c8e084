/*
 * Linux answers for the tests' file-mode helpers: modes read with lstat and set with chmod, each
 * throwing filesystem_error carrying errno on failure.
 */
#include "support/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane::testing {

bool hasPermissionBits() { return true; }

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    throw std::filesystem::filesystem_error("lstat", path,
                                            std::error_code(errno, std::system_category()));
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the type,
  // e.g. a regular 0644 file gives 0644, not 0100644.
  return st.st_mode & 07777;
}

void setMode(const std::filesystem::path& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
    throw std::filesystem::filesystem_error("chmod", path,
                                            std::error_code(errno, std::system_category()));
}

// Returns the mask in force before the call.
unsigned setUmask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }

// A process with effective uid 0 ignores folder write permissions, so only other users are
// stopped.
bool readOnlyFoldersStopWrites() { return ::geteuid() != 0; }

}  // namespace corvane::testing
