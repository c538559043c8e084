/*
 * Caps the size of files this process may write while a FileSizeLimit lives, ignoring SIGXFSZ so
 * an oversized write fails instead of killing the process; the destructor restores both.
 */
#include "support/file_size_limit.h"

#include <sys/resource.h>

#include <csignal>

namespace corvane::testing {

bool FileSizeLimit::supported() { return true; }

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
  rlimit now{};
  ::getrlimit(RLIMIT_FSIZE, &now);
  soft_ = now.rlim_cur;
  hard_ = now.rlim_max;
  previous_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited{static_cast<rlim_t>(bytes), now.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
  const rlimit restored{static_cast<rlim_t>(soft_), static_cast<rlim_t>(hard_)};
  ::setrlimit(RLIMIT_FSIZE, &restored);
  std::signal(SIGXFSZ, previous_);
}

}  // namespace corvane::testing
