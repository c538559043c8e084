#pragma once
// The launcher's few remembered values, in one encrypted file, updater.dat, in
// the data folder: a fresh 12-byte nonce, then the record sealed with AES-256-GCM
// under a key derived from this machine's device id. Files of older
// installations, sealed under keys derived from the client key or from a fixed
// seed, are opened once and sealed again under the device key.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvane::store {

struct LauncherData {
  std::string sessionToken;  // not used by this launcher; kept when present
  std::string userLogin;     // not used by this launcher; kept when present
  std::string installedPath;
  std::string updateURL;
  std::int64_t requiredSpace = 0;
  std::string localVersion;
  std::string launcherVersion;
  std::string launcherLang;
  std::string bonusSeenKey;

  bool operator==(const LauncherData&) const = default;
};

std::string encodeLauncherData(const LauncherData& d);
core::Result<LauncherData> decodeLauncherData(std::string_view bytes);

using StoreKey = std::array<std::uint8_t, 32>;

// Fixed inputs of the keys. Files of other installations open only with the
// same values.
inline constexpr std::string_view kStoreKeyPrefix = "corvane-store-2";  // 15 characters
inline constexpr std::string_view kLegacyKeyPrefix = "corvane-v1";      // 10 characters
inline constexpr std::string_view kStoreFileName = "updater.dat";

// SHA-256 of the prefix and the device id.
StoreKey storageKeyV2(std::string_view deviceID);
// From the trimmed client key, then from the local fallback seed; blank inputs
// and repeated inputs are skipped.
std::vector<StoreKey> legacyStorageKeys(std::string_view clientKey, std::string_view fallbackSeed);

class LocalStore {
 public:
  // Until set, the key is 32 zero bytes.
  void setKey(const StoreKey& key);
  StoreKey key() const;

  // Reloads the record from the file, trying the current key and then the legacy
  // keys. True only when a legacy key opened it and the file was sealed again
  // under the current key. A missing or unreadable-by-any-key file empties the
  // record; a file that cannot be read at all leaves it as it was.
  bool loadWithLegacy(std::span<const StoreKey> legacyKeys = {});
  // Seals the record and replaces the file.
  core::Status save();

  LauncherData data() const;
  // Reload, change, save, all under the store's mutex.
  core::Status modify(const std::function<void(LauncherData&)>& change);

  core::Status setLauncherVersion(std::string_view version);  // trimmed
  core::Status setLauncherLang(std::string_view code);        // trimmed, lower case
  core::Status setBonusSeenKey(std::string_view key);         // trimmed

  std::filesystem::path filePath() const;

 private:
  bool loadLocked(std::span<const StoreKey> legacyKeys);
  core::Status saveLocked();

  mutable std::recursive_mutex mu_;
  StoreKey key_{};
  LauncherData record_;
};

// The process entry's first load: current key from the device id, legacy keys
// from the client key and the fallback seed. True when the file was migrated.
bool loadStorageWithMigration(LocalStore& store, std::string_view deviceID,
                              std::string_view clientKey, std::string_view fallbackSeed);

}  // namespace corvane::store
