#include "platform/disk.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "core/path_text.h"

namespace corvane::platform {

core::Result<std::uint64_t> diskFreeBytes(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) {
    return core::fail("statvfs " + core::pathToUtf8(path) + ": " + std::strerror(errno));
  }
  // The blocks an unprivileged user may use, not those kept for the system.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace corvane::platform
