#pragma once
// Hashes, message authentication, authenticated encryption and random bytes.
// OpenSSL stays behind this header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvane::crypto {

using Digest = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

inline std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Lower-case hexadecimal.
std::string toHex(std::span<const std::uint8_t> data);

// Streaming SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data) { update(bytesOf(data)); }
  // Finishes the hash; the object is then reset for a new one.
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

Digest sha256(std::span<const std::uint8_t> data);
std::string sha256Hex(std::string_view data);
// The file's SHA-256 in lower-case hexadecimal, read in 1 MiB blocks.
core::Result<std::string> sha256FileHex(const std::filesystem::path& path);

Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// Compares every byte whatever the earlier ones were (no early exit); unequal
// lengths compare unequal.
bool constantTimeEqual(std::string_view a, std::string_view b);

inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
using AesKey = std::array<std::uint8_t, 32>;

// AES-256-GCM without additional data. Returns ciphertext followed by the tag.
core::Result<Bytes> aesGcmSeal(const AesKey& key, std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> plaintext);
// Takes ciphertext followed by the tag; fails when the tag does not authenticate.
core::Result<Bytes> aesGcmOpen(const AesKey& key, std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> sealed);

// Bytes from the system's secure random source.
core::Result<Bytes> randomBytes(std::size_t n);

}  // namespace corvane::crypto
