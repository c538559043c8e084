/*
 * Makes symbolic links for tests, telling an unsupported library apart from other failures so that
 * a test about links can skip.
 */
#include "support/file_system.h"

#include <system_error>

namespace corvane::testing {

bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  if (!ec) return true;
  // Either code means the library makes no links.
  if (ec == std::errc::function_not_supported || ec == std::errc::not_supported) return false;
  throw std::filesystem::filesystem_error("cannot make the link", link, target, ec);
}

}  // namespace corvane::testing
