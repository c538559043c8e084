/*
 * Base64 text conversion plus Ed25519 signing and verification through OpenSSL's EVP interface.
 * SigningKey holds one private key, made fresh or read from PEM, and can write itself back as PEM
 * or sign data into base64. PublicKeyRing parses a comma-separated list of raw base64 public keys
 * and accepts a base64 signature made by any of them. Keys and signatures leave this code only as
 * text from these two codec functions, and every OpenSSL handle sits in a unique_ptr so each early
 * return frees it.
 */
#include "crypto/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/text.h"

namespace corvane::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one alphabet character to its 6-bit value (A is 0, / is 63). Anything else, including '=',
// gives -1, which base64Decode reports as an invalid character.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Four characters for each started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes are zero-filled to 24 bits. One byte yields two characters and "==",
  // two bytes yield three characters and "=", so "Ma" becomes "TWE=".
  if (const std::size_t rest = data.size() - i; rest > 0) {
    unsigned v = unsigned{data[i]} << 16;
    if (rest == 2) v |= unsigned{data[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

core::Result<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return core::fail("base64 inválido: comprimento");
  std::size_t pad = 0;
  // Padding is counted only at the end, one or two '='. A '=' anywhere earlier fails later as an
  // invalid character, because valueOf rejects it.
  if (!text.empty() && text.back() == '=')
    pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the final group may carry padding, so every earlier group needs four real digits. For
    // "TWE=", pad is 1 and digits is 3.
    const std::size_t digits = last ? 4 - pad : 4;
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (k < digits) {
        d = valueOf(text[i + k]);
        if (d < 0) return core::fail("base64 inválido: caractere");
      } else if (text[i + k] != '=') {
        return core::fail("base64 inválido: preenchimento");
      }
      // Padding positions shift in zeros, so v always holds 24 bits: for "TWE=" it is 0x4D6100,
      // giving the bytes 0x4D and 0x61.
      v = (v << 6) | static_cast<unsigned>(d);
    }
    // Two digits give one byte, three give two and four give three. If the stray-bit check below
    // fails, the bytes already pushed are discarded with out.
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (digits > 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (digits > 3) out.push_back(static_cast<std::uint8_t>(v));
    // The bits below the last whole byte must be zero: one text per byte string.
    if ((digits == 2 && (v & 0xFFFF) != 0) || (digits == 3 && (v & 0xFF) != 0))
      return core::fail("base64 inválido: bits excedentes");
  }
  return out;
}

// --- the signing key ----------------------------------------------------------------

struct SigningKey::Impl {
  Pkey key;
};

// Only generate and fromPem call this, and both pass a non-null key.
SigningKey::SigningKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

core::Result<SigningKey> SigningKey::generate() {
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (raw == nullptr) return core::fail("falha ao gerar chave Ed25519");
  return SigningKey(std::make_unique<Impl>(Impl{Pkey(raw)}));
}

core::Result<SigningKey> SigningKey::fromPem(std::string_view pem) {
  // A read-only memory BIO over the caller's text. It is freed before returning, so it never
  // outlives pem.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return core::fail("falha ao ler chave privada");
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return core::fail("chave privada ilegível (PEM PKCS#8 esperado)");
  // PEM_read accepts any private key type, so the type is checked afterwards and a non-Ed25519 key
  // is refused.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    return core::fail("chave privada não é Ed25519");
  return SigningKey(std::make_unique<Impl>(Impl{std::move(key)}));
}

core::Result<std::string> SigningKey::toPem() const {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), impl_->key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1) {
    return core::fail("falha ao escrever chave privada");
  }
  char* data = nullptr;
  // The written PEM belongs to the memory BIO and is copied out before the BIO is freed on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  std::string out(data, static_cast<std::size_t>(n));
  return out;
}

std::string SigningKey::publicKeyBase64() const {
  std::uint8_t raw[kEd25519PublicKeySize] = {};
  std::size_t n = sizeof raw;
  // A failure gives an empty string, not an error.
  if (EVP_PKEY_get_raw_public_key(impl_->key.get(), raw, &n) != 1 || n != sizeof raw) return {};
  return base64Encode(raw);
}

core::Result<std::string> SigningKey::signBase64(std::span<const std::uint8_t> data) const {
  MdCtx ctx(EVP_MD_CTX_new());
  std::uint8_t sig[kEd25519SignatureSize] = {};
  std::size_t n = sizeof sig;
  // Ed25519 signs the message itself (no separate digest): a NULL digest.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, impl_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &n, data.data(), data.size()) != 1 || n != sizeof sig) {
    return core::fail("falha ao assinar");
  }
  return base64Encode(sig);
}

// --- the trusted keys ---------------------------------------------------------------

struct PublicKeyRing::Key {
  Pkey key;
};

PublicKeyRing::PublicKeyRing() = default;
PublicKeyRing::PublicKeyRing(PublicKeyRing&&) noexcept = default;
PublicKeyRing& PublicKeyRing::operator=(PublicKeyRing&&) noexcept = default;
PublicKeyRing::~PublicKeyRing() = default;

core::Result<PublicKeyRing> PublicKeyRing::parse(std::string_view list) {
  PublicKeyRing ring;
  // A blank list is refused outright. Any bad entry fails the whole call, so a partly parsed ring
  // is never returned.
  if (core::trimView(list).empty()) return core::fail("nenhuma chave pública");
  std::size_t start = 0;
  // number counts entries from 1 for the messages. A trailing comma leaves an empty last entry,
  // which decodes to 0 bytes and fails the size check.
  for (std::size_t number = 1;; ++number) {
    const std::size_t comma = list.find(',', start);
    const std::string_view entry = core::trimView(list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    auto raw = base64Decode(entry);
    if (!raw) return core::fail(core::wrap("chave pública " + std::to_string(number), raw.error()));
    if (raw->size() != kEd25519PublicKeySize) {
      return core::fail("chave pública " + std::to_string(number) + ": " +
                        std::to_string(raw->size()) + " bytes, 32 esperados");
    }
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
    if (!key) return core::fail("chave pública " + std::to_string(number) + " recusada");
    ring.keys_.push_back(std::make_unique<Key>(Key{std::move(key)}));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ring;
}

bool PublicKeyRing::empty() const noexcept { return keys_.empty(); }
std::size_t PublicKeyRing::size() const noexcept { return keys_.size(); }

bool PublicKeyRing::verify(std::span<const std::uint8_t> data,
                           std::string_view signatureBase64) const {
  auto sig = base64Decode(core::trimView(signatureBase64));
  // A signature that is not strict base64 of exactly 64 bytes fails before any key is tried. An
  // empty ring also ends in false.
  if (!sig || sig->size() != kEd25519SignatureSize) return false;
  // Keys are tried in list order, each with a fresh context, and the first one that verifies ends
  // the search.
  for (const auto& k : keys_) {
    MdCtx ctx(EVP_MD_CTX_new());
    // OpenSSL's check compares in constant time; nothing is compared here.
    if (ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k->key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), data.data(), data.size()) == 1) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane::crypto
