/*
 * Wraps OpenSSL for hashing, HMAC, AES-256-GCM and random bytes, turning its status codes into
 * Result errors where a function returns Result. OpenSSL contexts live in small owners that free
 * them on scope exit, so every early return releases them. Hashes come out as fixed-size Digest
 * values, which toHex turns into lowercase text.
 */
#include "crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fstream>

#include "core/path_text.h"

namespace corvane::crypto {
namespace {

struct CipherCtx {
  // EVP_CIPHER_CTX_new may return null; the cipher functions test p before using it.
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// OpenSSL takes int lengths; this narrows size_t for those calls.
int len(std::size_t n) { return static_cast<int>(n); }

}  // namespace

// Two characters per byte, high nibble first: bytes 0xAB, 0x01 give "ab01".
std::string toHex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(data.size() * 2, '0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return out;
}

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> data) {
  EVP_DigestUpdate(s_->ctx, data.data(), data.size());
}

Digest Sha256::finish() {
  Digest d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(s_->ctx, d.data(), &n);
  // Re-initialising after the final step lets the same object start a new hash.
  EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr);
  return d;
}

Digest sha256(std::span<const std::uint8_t> data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

std::string sha256Hex(std::string_view data) { return toHex(sha256(bytesOf(data))); }

core::Result<std::string> sha256FileHex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::fail("abrir " + core::pathToUtf8(path) + " para hash");
  Sha256 h;
  std::vector<char> buf(1 << 20);
  // The last read usually fills only part of the buffer and sets failbit, but gcount still reports
  // those bytes, so they are hashed before the loop ends; bad() then tells a read error from plain
  // end of file.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > 0) h.update(std::string_view(buf.data(), n));
  }
  if (in.bad()) return core::fail("ler " + core::pathToUtf8(path) + " para hash");
  const Digest d = h.finish();
  return toHex(d);
}

Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Digest d{};
  unsigned int n = 0;
  // An empty key is valid for HMAC; OpenSSL wants a non-null pointer for it.
  static const std::uint8_t kEmpty = 0;
  HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), len(key.size()), data.data(), data.size(),
       d.data(), &n);
  return d;
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  return toHex(hmacSha256(bytesOf(key), bytesOf(data)));
}

// A length mismatch returns at once; equal lengths go to CRYPTO_memcmp, whose time does not depend
// on where the bytes differ.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

core::Result<Bytes> aesGcmSeal(const AesKey& key, std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> plaintext) {
  if (nonce.size() != kGcmNonceSize) return core::fail("nonce GCM deve ter 12 bytes");
  CipherCtx c;
  // GCM ciphertext is as long as the plaintext, so the output is the ciphertext followed by the
  // tag written at offset plaintext.size().
  Bytes out(plaintext.size() + kGcmTagSize);
  int n = 0;
  int total = 0;
  if (!c.p || EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(c.p, out.data(), &n, plaintext.data(), len(plaintext.size())) != 1) {
    return core::fail("cifrar: falha do AES-GCM");
  }
  total = n;
  if (EVP_EncryptFinal_ex(c.p, out.data() + total, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, len(kGcmTagSize),
                          out.data() + plaintext.size()) != 1) {
    return core::fail("cifrar: falha do AES-GCM");
  }
  return out;
}

core::Result<Bytes> aesGcmOpen(const AesKey& key, std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> sealed) {
  if (nonce.size() != kGcmNonceSize) return core::fail("nonce GCM deve ter 12 bytes");
  if (sealed.size() < kGcmTagSize) return core::fail("decifrar: dados curtos demais");
  const std::size_t textSize = sealed.size() - kGcmTagSize;
  CipherCtx c;
  Bytes out(textSize);
  int n = 0;
  // The tag must be set before DecryptFinal, which checks it; a wrong key, a wrong nonce or an
  // altered byte fails there and no plaintext is returned.
  Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(textSize), sealed.end());
  if (!c.p || EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(c.p, out.data(), &n, sealed.data(), len(textSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, len(kGcmTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.p, out.data() + n, &n) != 1) {
    return core::fail("decifrar: autenticação falhou");
  }
  return out;
}

core::Result<Bytes> randomBytes(std::size_t n) {
  Bytes out(n);
  // n = 0 returns an empty buffer without calling RAND_bytes.
  if (n > 0 && RAND_bytes(out.data(), len(n)) != 1) {
    return core::fail("fonte aleatória indisponível");
  }
  return out;
}

}  // namespace corvane::crypto
