#pragma once
// Large files of zero bytes that take no room on the disk, and their SHA-256,
// for the tests that need a big client without writing one.

#include <cstdint>
#include <filesystem>

#include "support/temp_dir.h"

namespace corvane::testing {

inline constexpr const char* kZeros1GiBSha256 =
    "49bc20df15e412a64472421e13fe86ff1c5165e18b2afccf160d4dc19fe68a14";
inline constexpr const char* kZeros128MiBSha256 =
    "254bcc3fc4f27172636df4bf32de9f107f620d559b20d760197e452b97453917";

inline void writeZeros(const std::filesystem::path& p, std::uintmax_t size) {
  writeText(p, "");
  std::filesystem::resize_file(p, size);
}

}  // namespace corvane::testing
