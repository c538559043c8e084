/*
 * Turns a session into the hex text of session.dat and back. Saving seals the session's JSON with
 * the platform's data protection, or with AES-GCM under the store's current key when that fails.
 * Loading parses the hex and tries the vault form first; only a blob without the vault prefix is
 * tried against the store's keys.
 */
#include "launcher/account/session_file.h"

#include "core/text.h"
#include "crypto/crypto.h"
#include "launcher/panel/json_fields.h"
#include "launcher/paths/data_root.h"
#include "platform/files.h"

namespace corvane::account {
namespace {

// Surrounding whitespace such as a trailing newline is trimmed first. An odd length or any non-hex
// digit fails the whole parse, and empty input yields an empty string. Each pair becomes one byte
// as hi*16+lo, so "a3" gives 10*16+3 = 163.
core::Result<std::string> fromHex(std::string_view hex) {
  hex = core::trimView(hex);
  if (hex.size() % 2 != 0) return core::fail("session.dat: hexadecimal inválido");
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return core::fail("session.dat: hexadecimal inválido");
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

core::Result<std::string> vaultEncrypt(std::string_view plain, const platform::VaultIdentity& who) {
  // An empty payload is refused before the platform is called.
  if (plain.empty()) return core::fail("empty session payload");
  auto blob = platform::protectData(plain, who);
  if (!blob) return core::fail(core::wrap("CryptProtectData", blob.error()));
  // The prefix is what lets vaultDecrypt tell this form from a fallback blob.
  return std::string(kVaultPrefix) + *blob;
}

core::Result<std::string> vaultDecrypt(std::string_view blob, const platform::VaultIdentity& who) {
  // LegacySessionFormat is the only error that loadSessionFromFile answers by trying the store's
  // keys.
  if (blob.size() <= 4 || !blob.starts_with(kVaultPrefix))
    return core::fail(core::Error(LegacySessionFormat));
  const std::string_view inner = blob.substr(kVaultPrefix.size());
  if (inner.empty()) return core::fail("empty protected blob");
  auto plain = platform::unprotectData(inner, who);
  if (!plain) return core::fail(core::wrap("CryptUnprotectData", plain.error()));
  return plain;
}

core::Result<std::string> encryptLegacy(std::string_view plain, const store::StoreKey& key) {
  // Each seal gets a fresh nonce. It is stored in front of the sealed bytes, where decryptLegacy
  // splits it off again by kGcmNonceSize.
  auto nonce = crypto::randomBytes(crypto::kGcmNonceSize);
  if (!nonce) return std::unexpected(nonce.error());
  auto sealed = crypto::aesGcmSeal(key, *nonce, crypto::bytesOf(plain));
  if (!sealed) return std::unexpected(sealed.error());
  std::string out(nonce->begin(), nonce->end());
  out.append(sealed->begin(), sealed->end());
  return out;
}

core::Result<std::string> decryptLegacy(std::string_view blob, const store::StoreKey& current,
                                        std::span<const store::StoreKey> legacy) {
  const auto bytes = crypto::bytesOf(blob);
  if (bytes.size() >= crypto::kGcmNonceSize) {
    // The current key is tried first, then each legacy key in order, and the first key that opens
    // the blob wins. A blob shorter than a nonce fails with no attempt.
    std::vector<store::StoreKey> keys{current};
    keys.insert(keys.end(), legacy.begin(), legacy.end());
    for (const auto& key : keys) {
      auto plain = crypto::aesGcmOpen(key, bytes.first(crypto::kGcmNonceSize),
                                      bytes.subspan(crypto::kGcmNonceSize));
      if (plain) return std::string(plain->begin(), plain->end());
    }
  }
  return core::fail("invalid legacy session blob");
}

std::filesystem::path sessionFilePath() { return paths::launcherDataFile(kSessionFileName); }

core::Status saveSessionToFile(const UserSession& s, const SessionKeys& keys) {
  const std::string json = nlohmann::json(s).dump();
  auto blob = vaultEncrypt(json, keys.vault);
  // If both seals fail, the fallback's error is the one returned.
  if (!blob) blob = encryptLegacy(json, keys.current);
  if (!blob) return std::unexpected(blob.error());
  // A failure to create the folder stops the save before any write.
  if (auto st = platform::createFolders(paths::dataFolder(), 0755); !st) return st;
  return platform::writeFileAtomic(sessionFilePath(), crypto::toHex(crypto::bytesOf(*blob)), 0600);
}

core::Result<UserSession> loadSessionFromFile(const SessionKeys& keys) {
  auto text = platform::readFile(sessionFilePath());
  if (!text) return std::unexpected(text.error());
  auto blob = fromHex(*text);
  if (!blob) return std::unexpected(blob.error());
  auto plain = vaultDecrypt(*blob, keys.vault);
  // Only a blob that is not in the vault form is tried with the store's keys.
  if (!plain && core::is(plain.error(), LegacySessionFormat))
    plain = decryptLegacy(*blob, keys.current, keys.legacy);
  if (!plain) return std::unexpected(plain.error());
  // Any JSON reads as a record (what is not an object, as an empty one).
  auto j = panel::parseJSON(*plain);
  if (!j) return core::fail(core::wrap("session.dat", j.error()));
  return j->get<UserSession>();
}

}  // namespace corvane::account
