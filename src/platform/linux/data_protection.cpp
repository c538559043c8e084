// The user's vault secret: 32 random bytes in <config>/corvane/vault.key, mode
// 0600 in a 0700 folder. The sealing key is HMAC-SHA256 of the machine id under
// that secret, so the blob needs both this user's secret and this machine.
// Blob: 12-byte nonce, AES-256-GCM ciphertext, 16-byte tag.
#include "platform/data_protection.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "platform/device.h"
#include "platform/env.h"
#include "platform/files.h"

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

// A fixed prefix ahead of the machine id in the HMAC input; the bar keeps it apart from the id.
constexpr std::string_view kKeyContext = "corvane-session-vault|";

// Gives back the existing 32-byte secret, or, only when it is absent and create is true, makes the
// folder and stores fresh random bytes; any other read error is returned unchanged.
core::Result<std::string> readOrMakeSecret(const fs::path& folder, bool create) {
  const fs::path file = folder / "vault.key";
  auto existing = readFile(file);
  if (existing) {
    struct stat st {};
    // A secret others could read is no secret: refuse it.
    if (::stat(file.c_str(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0 ||
        existing->size() != 32) {
      return core::fail("segredo do cofre inseguro ou danificado: " + core::pathToUtf8(file));
    }
    return *existing;
  }
  if (!core::is(existing.error(), FileNotFound) || !create)
    return std::unexpected(existing.error());
  // The new secret goes through a temporary file renamed over the name, so a half-written key
  // never appears as vault.key.
  if (auto st = createFolders(folder, 0700); !st) return std::unexpected(st.error());
  auto secret = crypto::randomBytes(32);
  if (!secret) return std::unexpected(secret.error());
  std::string bytes(secret->begin(), secret->end());
  if (auto st = writeFileAtomic(file, bytes, 0600); !st) return std::unexpected(st.error());
  return bytes;
}

// Unsealing passes create as false: a freshly made random secret could never open an older blob,
// so a missing secret fails instead.
core::Result<crypto::AesKey> sealingKey(const VaultIdentity& who, bool create) {
  auto secret = readOrMakeSecret(who.secretFolder, create);
  if (!secret) return std::unexpected(secret.error());
  const std::string input = std::string(kKeyContext) + who.machineID;
  return crypto::hmacSha256(crypto::bytesOf(*secret), crypto::bytesOf(input));
}

}  // namespace

VaultIdentity currentVaultIdentity() {
  fs::path config;
  // XDG_CONFIG_HOME counts only when non-empty and absolute; otherwise HOME/.config, and with
  // neither a per-user folder such as /tmp/corvane-1000.
  if (auto xdg = getEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    config = core::pathFromUtf8(*xdg);
  } else if (auto home = getEnv("HOME"); home && !home->empty()) {
    config = core::pathFromUtf8(*home) / ".config";
  } else {
    config = fs::path("/tmp") / core::pathFromUtf8("corvane-" + std::to_string(::getuid()));
  }
  return {config / "corvane", deviceSeed()};
}

core::Result<std::string> protectData(std::string_view plain, const VaultIdentity& who) {
  auto key = sealingKey(who, true);
  if (!key) return std::unexpected(key.error());
  auto nonce = crypto::randomBytes(crypto::kGcmNonceSize);
  if (!nonce) return std::unexpected(nonce.error());
  auto sealed = crypto::aesGcmSeal(*key, *nonce, crypto::bytesOf(plain));
  if (!sealed) return std::unexpected(sealed.error());
  std::string blob(nonce->begin(), nonce->end());
  blob.append(sealed->begin(), sealed->end());
  return blob;
}

core::Result<std::string> unprotectData(std::string_view blob, const VaultIdentity& who) {
  auto key = sealingKey(who, false);
  if (!key) return std::unexpected(key.error());
  const auto bytes = crypto::bytesOf(blob);
  // Shorter than nonce plus tag cannot hold a blob, so it is refused before any decryption.
  if (bytes.size() < crypto::kGcmNonceSize + crypto::kGcmTagSize)
    return core::fail("dados protegidos curtos demais");
  auto plain = crypto::aesGcmOpen(*key, bytes.first(crypto::kGcmNonceSize),
                                  bytes.subspan(crypto::kGcmNonceSize));
  // A wrong key and altered bytes both fail the tag check, so the two cases cannot be told apart
  // here.
  if (!plain) return core::fail("dados protegidos por outro usuário ou outra máquina");
  return std::string(plain->begin(), plain->end());
}

}  // namespace corvane::platform
