/*
 * Keeps the launcher's record (session, paths, versions, language, bonus key) in one file sealed
 * with AES-GCM under a key derived from the device ID. A file sealed under an older key is opened
 * once with that key and sealed again under the current one. Every access goes through mu_, and
 * modify reloads the file, applies the change and saves it in one locked step. Each load and save
 * also hands the record's install path to the paths module.
 */
#include "launcher/store/local_store.h"

#include "core/text.h"
#include "crypto/crypto.h"
#include "launcher/paths/data_root.h"
#include "launcher/store/record_codec.h"
#include "platform/files.h"

namespace corvane::store {
namespace {

constexpr std::string_view kTypeName = "LauncherData";

// The key is the SHA-256 of the prefix followed by the input, so two prefixes give unrelated keys
// for the same input.
StoreKey keyOf(std::string_view prefix, std::string_view input) {
  std::string text(prefix);
  text.append(input);
  return crypto::sha256(crypto::bytesOf(text));
}

bool isZero(const StoreKey& k) {
  for (auto b : k) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace

std::string encodeLauncherData(const LauncherData& d) {
  return encodeRecord(kTypeName, {
                                     {"SessionToken", d.sessionToken},
                                     {"UserLogin", d.userLogin},
                                     {"InstalledPath", d.installedPath},
                                     {"UpdateURL", d.updateURL},
                                     {"RequiredSpace", d.requiredSpace},
                                     {"LocalVersion", d.localVersion},
                                     {"LauncherVersion", d.launcherVersion},
                                     {"LauncherLang", d.launcherLang},
                                     {"BonusSeenKey", d.bonusSeenKey},
                                 });
}

core::Result<LauncherData> decodeLauncherData(std::string_view bytes) {
  auto values = decodeRecord(kTypeName, bytes);
  if (!values) return std::unexpected(values.error());
  LauncherData d;
  // Fields are looked up by name; a missing field, or one of another type, keeps its default, so a
  // partial record still decodes.
  auto text = [&](const char* name, std::string& into) {
    if (auto it = values->find(name); it != values->end()) {
      if (const auto* s = std::get_if<std::string>(&it->second)) into = *s;
    }
  };
  text("SessionToken", d.sessionToken);
  text("UserLogin", d.userLogin);
  text("InstalledPath", d.installedPath);
  text("UpdateURL", d.updateURL);
  if (auto it = values->find("RequiredSpace"); it != values->end()) {
    if (const auto* n = std::get_if<std::int64_t>(&it->second)) d.requiredSpace = *n;
  }
  text("LocalVersion", d.localVersion);
  text("LauncherVersion", d.launcherVersion);
  text("LauncherLang", d.launcherLang);
  text("BonusSeenKey", d.bonusSeenKey);
  return d;
}

StoreKey storageKeyV2(std::string_view deviceID) { return keyOf(kStoreKeyPrefix, deviceID); }

std::vector<StoreKey> legacyStorageKeys(std::string_view clientKey, std::string_view fallbackSeed) {
  std::vector<StoreKey> keys;
  std::vector<std::string> seen;
  // Both inputs are trimmed; an empty one adds nothing, and neither does a seed equal to the
  // client key, so at most two keys result, client key first.
  for (std::string_view input : {core::trimView(clientKey), core::trimView(fallbackSeed)}) {
    if (input.empty() || std::find(seen.begin(), seen.end(), input) != seen.end()) continue;
    seen.emplace_back(input);
    keys.push_back(keyOf(kLegacyKeyPrefix, input));
  }
  return keys;
}

std::filesystem::path LocalStore::filePath() const {
  return paths::launcherDataFile(kStoreFileName);
}

void LocalStore::setKey(const StoreKey& key) {
  std::lock_guard lock(mu_);
  key_ = key;
}

StoreKey LocalStore::key() const {
  std::lock_guard lock(mu_);
  return key_;
}

bool LocalStore::loadWithLegacy(std::span<const StoreKey> legacyKeys) {
  std::lock_guard lock(mu_);
  return loadLocked(legacyKeys);
}

bool LocalStore::loadLocked(std::span<const StoreKey> legacyKeys) {
  (void)platform::createFolders(paths::dataFolder(), 0755);
  auto file = platform::readFile(filePath());
  if (!file) {
    // A missing file clears the record and the stored install path.
    if (core::is(file.error(), platform::FileNotFound)) {
      record_ = {};
      paths::setStoredInstallPath({});
    }
    return false;  // unreadable for another reason: keep what we have
  }
  // The current key is tried first, then the legacy keys in order. The result is true only when a
  // legacy key opened the file and the resealed file was written.
  std::vector<StoreKey> candidates{key_};
  candidates.insert(candidates.end(), legacyKeys.begin(), legacyKeys.end());
  const auto bytes = crypto::bytesOf(*file);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (isZero(candidates[i]) && i > 0) continue;
    // The file is the nonce followed by the sealed bytes; one shorter than the nonce cannot be
    // opened by any key.
    if (bytes.size() < crypto::kGcmNonceSize) break;
    auto plain = crypto::aesGcmOpen(candidates[i], bytes.first(crypto::kGcmNonceSize),
                                    bytes.subspan(crypto::kGcmNonceSize));
    if (!plain) continue;
    auto record = decodeLauncherData({reinterpret_cast<const char*>(plain->data()), plain->size()});
    if (!record) continue;
    record_ = std::move(*record);
    paths::setStoredInstallPath(record_.installedPath);
    // Opened with the current key, so there is nothing to migrate.
    if (i == 0) return false;
    // Sealed again under the current key; a migration counts only once that
    // write succeeded (an unwritable folder migrates again on the next start).
    return saveLocked().has_value();
  }
  // No key opens it (another machine's copy, damage): start empty; the next save
  // replaces the file.
  record_ = {};
  paths::setStoredInstallPath({});
  return false;
}

core::Status LocalStore::save() {
  std::lock_guard lock(mu_);
  return saveLocked();
}

core::Status LocalStore::saveLocked() {
  // Each save uses a fresh random nonce, written ahead of the sealed bytes.
  auto nonce = crypto::randomBytes(crypto::kGcmNonceSize);
  if (!nonce) return std::unexpected(nonce.error());
  auto sealed = crypto::aesGcmSeal(key_, *nonce, crypto::bytesOf(encodeLauncherData(record_)));
  if (!sealed) return std::unexpected(sealed.error());
  std::string file(nonce->begin(), nonce->end());
  file.append(sealed->begin(), sealed->end());
  // The install path is handed on before the write, so it follows the record even when the write
  // fails.
  paths::setStoredInstallPath(record_.installedPath);
  if (auto st = platform::createFolders(paths::dataFolder(), 0755); !st) return st;
  return platform::writeFileAtomic(filePath(), file, 0644);
}

LauncherData LocalStore::data() const {
  std::lock_guard lock(mu_);
  return record_;
}

core::Status LocalStore::modify(const std::function<void(LauncherData&)>& change) {
  std::lock_guard lock(mu_);
  // The reload picks up what was written since the last load, and its result is not used. When no
  // key opens the file, record_ is empty, and the change is applied to that empty record before it
  // is saved.
  loadLocked({});
  change(record_);
  return saveLocked();
}

core::Status LocalStore::setLauncherVersion(std::string_view version) {
  return modify([&](LauncherData& d) { d.launcherVersion = core::trim(version); });
}

core::Status LocalStore::setLauncherLang(std::string_view code) {
  // Language codes are stored trimmed and lower-case.
  return modify([&](LauncherData& d) { d.launcherLang = core::toLower(core::trimView(code)); });
}

core::Status LocalStore::setBonusSeenKey(std::string_view key) {
  return modify([&](LauncherData& d) { d.bonusSeenKey = core::trim(key); });
}

bool loadStorageWithMigration(LocalStore& store, std::string_view deviceID,
                              std::string_view clientKey, std::string_view fallbackSeed) {
  // The current key is set before loading, so it is the first one tried and the one a migrated
  // file is sealed again under.
  store.setKey(storageKeyV2(deviceID));
  const auto legacy = legacyStorageKeys(clientKey, fallbackSeed);
  return store.loadWithLegacy(legacy);
}

}  // namespace corvane::store
