#pragma once
#include <filesystem>
#include <string_view>

namespace corvane::testing {

// A fresh folder under the system's temporary folder (or CORVANE_TEST_TMPDIR),
// removed with its content when the object goes away.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

void writeText(const std::filesystem::path& p, std::string_view text);
std::string readText(const std::filesystem::path& p);

}  // namespace corvane::testing
