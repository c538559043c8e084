#pragma once
// Synthetic clients for the updater's tests: reproducible random bytes, and the
// check that an installed client is the one published.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>

#include "support/temp_dir.h"

namespace corvane::testing {

// Bytes from a seed: the same seed gives the same bytes, so a client made
// twice from one seed is the same client.
class RandomBytes {
 public:
  explicit RandomBytes(int seed) : gen_(static_cast<unsigned>(seed)) {}
  std::string operator()(std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen_());
    return s;
  }

 private:
  std::mt19937 gen_;
};

// Every file of the published `client` is in the game folder, byte for byte:
// config/ under the launcher's root, everything else under element/.
inline void expectClientInstalled(const std::filesystem::path& game,
                                  const std::filesystem::path& client) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(client)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = e.path().lexically_relative(client);
    const fs::path installed = *rel.begin() == "config" ? game / rel : game / "element" / rel;
    ASSERT_TRUE(fs::exists(installed)) << rel;
    EXPECT_TRUE(readText(installed) == readText(e.path())) << rel;
  }
}

// Every file of the published version folder `published` outside its user data
// is in the client folder `client` (element/), byte for byte; there are more
// than `atLeast` of them.
inline void expectClientIs(const std::filesystem::path& client,
                           const std::filesystem::path& published, int atLeast) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(published)) {
    const fs::path rel = e.path().lexically_relative(published);
    if (!e.is_regular_file() || *rel.begin() == "userdata") continue;
    ++files;
    EXPECT_TRUE(readText(client / rel) == readText(e.path())) << rel;
  }
  EXPECT_GT(files, atLeast);
}

}  // namespace corvane::testing
