#pragma once
#include <cstddef>

namespace corvane::testing {

// Makes every write of this process that would grow a file beyond `bytes` fail
// (as a full disk would, with EFBIG instead of a signal) until the object goes.
// Works for root too, where read-only folders do not stop a write.
class FileSizeLimit {
 public:
  // Whether this system has such a limit. Windows has none for a process, and
  // under Wine a test cannot have a small volume of its own to fill either:
  // there the object changes nothing and a test that needs it skips.
  static bool supported();

  explicit FileSizeLimit(std::size_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  unsigned long long soft_ = 0;
  unsigned long long hard_ = 0;
  void (*previous_)(int) = nullptr;
};

}  // namespace corvane::testing
