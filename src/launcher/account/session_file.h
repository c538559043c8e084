#pragma once
// session.dat: the remembered session, protected so that only this user on this
// machine can open it, stored as lower-case hex text (mode 0600).
//   vault form:    "KTG1:" + the data-protection service's blob over the JSON
//   fallback form: nonce + AES-256-GCM under the local store's key + tag, written
//                  only when data protection fails

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "launcher/account/records.h"
#include "launcher/store/local_store.h"
#include "platform/data_protection.h"

namespace corvane::account {

inline constexpr std::string_view kVaultPrefix = "KTG1:";
inline constexpr std::string_view kSessionFileName = "session.dat";
// Decrypt's answer for a blob that is not in the vault form.
inline constexpr core::ErrorKind LegacySessionFormat{"legacy session format"};

// The keys a session file may be sealed with.
struct SessionKeys {
  store::StoreKey current{};            // the local store's key
  std::vector<store::StoreKey> legacy;  // the store's legacy keys, in order
  platform::VaultIdentity vault = platform::currentVaultIdentity();
};

core::Result<std::string> vaultEncrypt(std::string_view plain, const platform::VaultIdentity& who);
core::Result<std::string> vaultDecrypt(std::string_view blob, const platform::VaultIdentity& who);
core::Result<std::string> encryptLegacy(std::string_view plain, const store::StoreKey& key);
core::Result<std::string> decryptLegacy(std::string_view blob, const store::StoreKey& current,
                                        std::span<const store::StoreKey> legacy);

std::filesystem::path sessionFilePath();
core::Status saveSessionToFile(const UserSession& s, const SessionKeys& keys);
// Any failure (missing, not hex, not openable, not JSON) is an error.
core::Result<UserSession> loadSessionFromFile(const SessionKeys& keys);

}  // namespace corvane::account
