#include "platform/disk.h"

#include "core/path_text.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

core::Result<std::uint64_t> diskFreeBytes(const std::filesystem::path& path) {
  // The bytes this user may still write, after quotas: not the volume's free
  // total. The call takes a folder; for a file, the folder that holds it.
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
    return std::uint64_t{available.QuadPart};
  DWORD err = GetLastError();
  if (err == ERROR_DIRECTORY && path.has_parent_path()) {
    if (GetDiskFreeSpaceExW(path.parent_path().c_str(), &available, nullptr, nullptr))
      return std::uint64_t{available.QuadPart};
    err = GetLastError();
  }
  return core::fail("espaço livre em " + core::pathToUtf8(path) + ": " + win::systemMessage(err));
}

}  // namespace corvane::platform
