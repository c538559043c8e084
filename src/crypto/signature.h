#pragma once
// Ed25519 signatures over whole files: the update host's signing key (kept by
// the operator, used by the publisher) and the public keys the launcher trusts.
// Keys and signatures travel as base64 text; OpenSSL stays behind this header.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "crypto/crypto.h"

namespace corvane::crypto {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// Standard base64 with padding.
std::string base64Encode(std::span<const std::uint8_t> data);
// Strict: the standard alphabet, padding where due, nothing else (no white
// space, no missing or extra padding, no stray bits in the last character).
core::Result<Bytes> base64Decode(std::string_view text);

// A private signing key. Move-only; the key material never leaves it except as
// the PEM text written to the operator's key file.
class SigningKey {
 public:
  static core::Result<SigningKey> generate();
  // A PKCS#8 PEM private key (what toPem writes); any other key type is refused.
  static core::Result<SigningKey> fromPem(std::string_view pem);

  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;
  ~SigningKey();

  core::Result<std::string> toPem() const;
  // The raw 32-byte public key in base64: the value the launcher is built with.
  std::string publicKeyBase64() const;
  // The signature over exactly `data`, base64.
  core::Result<std::string> signBase64(std::span<const std::uint8_t> data) const;

 private:
  struct Impl;
  explicit SigningKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One or more trusted public keys. Parsed once; verification takes any of them.
class PublicKeyRing {
 public:
  PublicKeyRing();  // no keys: verifies nothing
  // Base64 raw keys separated by commas (blanks around each are ignored). Fails
  // when the list is blank or any entry is not a 32-byte key; never accepts a
  // part of a list.
  static core::Result<PublicKeyRing> parse(std::string_view list);

  PublicKeyRing(PublicKeyRing&&) noexcept;
  PublicKeyRing& operator=(PublicKeyRing&&) noexcept;
  PublicKeyRing(const PublicKeyRing&) = delete;
  PublicKeyRing& operator=(const PublicKeyRing&) = delete;
  ~PublicKeyRing();

  bool empty() const noexcept;
  std::size_t size() const noexcept;
  // True when `signatureBase64` (blanks at either end ignored, as a signature
  // file may end in a line break) is a valid signature over exactly `data` by
  // one of the keys.
  bool verify(std::span<const std::uint8_t> data, std::string_view signatureBase64) const;

 private:
  struct Key;
  std::vector<std::unique_ptr<Key>> keys_;
};

}  // namespace corvane::crypto
