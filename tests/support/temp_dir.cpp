#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/path_text.h"

namespace corvane::testing {

// A name nobody has taken, made by this call alone (the folder's creation is
// the test of that), open to its owner only.
TempDir::TempDir() {
  namespace fs = std::filesystem;
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  // CORVANE_TEST_TMPDIR moves the test folders without moving the system's
  // own temporary folder, which other programs use to find each other (Wine
  // keeps its server's socket there: a second TMPDIR would start a second
  // server on the same prefix).
  const char* chosen = std::getenv("CORVANE_TEST_TMPDIR");
  const fs::path base =
      chosen != nullptr && *chosen != '\0' ? core::pathFromUtf8(chosen) : fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "corvane-test-";
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(gen)]);
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      path_ = base / name;
      fs::permissions(path_, fs::perms::owner_all, ec);
      return;
    }
    if (ec) throw std::runtime_error("cannot make a folder in " + core::pathToUtf8(base));
  }
  throw std::runtime_error("no free temporary folder name in " + core::pathToUtf8(base));
}

std::filesystem::path TempDir::operator/(std::string_view name) const {
  return path_ / core::pathFromUtf8(name);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made read-only must become writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeText(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + core::pathToUtf8(p));
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace corvane::testing
