/*
 * Tests LocalStore, which keeps one LauncherData record sealed under a StoreKey in
 * corvane_data/updater.dat below the data root. loadStorageWithMigration reads a file sealed with
 * a legacy key and re-seals it under the device key. legacyStorageKeys and storageKeyV2 derive
 * those keys. The file is a 12-byte nonce followed by the sealed bytes of an encodeRecord payload.
 * A damaged, short or foreign file loads as an empty record without failing. The fixture points
 * the data root at a temporary folder and clears it afterwards.
 */
#include "launcher/store/local_store.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "launcher/paths/data_root.h"
#include "launcher/store/record_codec.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace corvane::store {
namespace {

// A fixed device identity, only required to stay constant and to differ from "another machine".
constexpr std::string_view kDevice =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kFallback = "corvane-local-seed";

class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { paths::setDataRoot(core::pathToUtf8(root_.path())); }
  void TearDown() override {
    // The data root and the stored install path are process-wide settings, so both are cleared to
    // keep this test's temporary root out of the next test.
    paths::setDataRoot("");
    paths::setStoredInstallPath("");
  }
  std::filesystem::path file() { return root_ / "corvane_data" / "updater.dat"; }
  // Several fields are filled so that an equality check catches any field lost by a save or a
  // migration.
  static LauncherData sample() {
    LauncherData d;
    d.installedPath = "/games/corvane";
    d.updateURL = "https://cdn.example/";
    d.requiredSpace = 12;
    d.localVersion = "1532";
    d.launcherLang = "ru-ru";
    return d;
  }
  // Writes `d` sealed under `key`, as an installation with that key would have.
  void writeUnder(const StoreKey& key, const LauncherData& d) {
    LocalStore s;
    s.setKey(key);
    // modify edits the record and saves it. A failed ASSERT here only returns from this helper;
    // the calling test goes on.
    ASSERT_TRUE(s.modify([&](LauncherData& r) { r = d; }));
  }
  testing::TempDir root_;
};

TEST_F(LocalStoreTest, LegacyClientKeyFileIsMigratedOnceAndThenReadWithTheDeviceKey) {
  // The client key is trimmed, so this key set matches the one derived from "client-key-123"
  // below. legacy[0] comes from the client key and legacy[1] from the fallback.
  const auto legacy = legacyStorageKeys("  client-key-123 ", kFallback);
  ASSERT_EQ(legacy.size(), 2u);
  writeUnder(legacy[0], sample());

  LocalStore first;
  // true means a legacy key opened the file and it was re-sealed under the device key.
  EXPECT_TRUE(loadStorageWithMigration(first, kDevice, "client-key-123", kFallback));
  EXPECT_EQ(first.data(), sample());

  LocalStore deviceOnly;  // no legacy keys at all
  deviceOnly.setKey(storageKeyV2(kDevice));
  // false only means no legacy key was used; the data still loads, which proves the file was
  // re-sealed under the device key.
  EXPECT_FALSE(deviceOnly.loadWithLegacy());
  EXPECT_EQ(deviceOnly.data(), sample());

  LocalStore again;
  // Nothing is left to migrate, so this reports false while still reading the data.
  EXPECT_FALSE(loadStorageWithMigration(again, kDevice, "client-key-123", kFallback));
  EXPECT_EQ(again.data(), sample());
}

TEST_F(LocalStoreTest, AMigrationThatCannotBeWrittenIsNotReportedAsDone) {
  if (!testing::FileSizeLimit::supported()) GTEST_SKIP() << "no file size limit on this system";
  const auto legacy = legacyStorageKeys("client-key-123", kFallback);
  writeUnder(legacy[0], sample());
  const std::string before = testing::readText(file());
  {
    testing::FileSizeLimit full(8);  // the re-sealed file cannot be written
    LocalStore store;
    // The data is read, but the re-sealed file cannot be written, so the migration is not reported
    // as done.
    EXPECT_FALSE(loadStorageWithMigration(store, kDevice, "client-key-123", kFallback));
    EXPECT_EQ(store.data(), sample());  // still read
  }
  EXPECT_EQ(testing::readText(file()), before);  // the legacy file is intact...
  LocalStore later;
  EXPECT_TRUE(loadStorageWithMigration(later, kDevice, "client-key-123",
                                       kFallback));  // ...and migrates later
}

TEST_F(LocalStoreTest, FixedSeedFileMigratesToo) {
  // With a blank client key, the fallback key is the only legacy key, and it still migrates.
  writeUnder(legacyStorageKeys("", kFallback).at(0), sample());
  LocalStore s;
  EXPECT_TRUE(loadStorageWithMigration(s, kDevice, "", kFallback));
  EXPECT_EQ(s.data(), sample());
}

TEST_F(LocalStoreTest, LegacyKeysSkipBlankAndRepeatedInputs) {
  // A whitespace-only client key is skipped, a client key equal to the fallback collapses into one
  // key, and two blank inputs give no keys.
  EXPECT_EQ(legacyStorageKeys(" \t", kFallback).size(), 1u);
  EXPECT_EQ(legacyStorageKeys(kFallback, kFallback).size(), 1u);
  EXPECT_EQ(legacyStorageKeys("", "").size(), 0u);
  // The V2 key derived from a text differs from the legacy key derived from the same text.
  EXPECT_NE(storageKeyV2(kDevice), legacyStorageKeys(kDevice, "").at(0));
}

TEST_F(LocalStoreTest, DamagedOrShortOrForeignFilesGiveAnEmptyRecordSilently) {
  const StoreKey key = storageKeyV2(kDevice);
  writeUnder(key, sample());
  const std::string good = testing::readText(file());

  // The inputs are an empty file, 5 bytes, 11 bytes (one short of the 12-byte nonce), and a valid
  // file with one bit flipped in the middle.
  std::vector<std::string> damaged = {"", "short", std::string(11, 'x'), good};
  damaged.back()[good.size() / 2] ^= 0x01;
  for (const auto& bytes : damaged) {
    testing::writeText(file(), bytes);
    LocalStore s;
    s.setKey(key);
    ASSERT_TRUE(
        s.modify([](LauncherData& d) { d.launcherLang = "en-us"; }));  // survives a load first
    // modify had saved a valid file, so the damaged bytes are written again. The in-memory record
    // still holds en-us, and the load must clear it rather than keep stale data.
    testing::writeText(file(), bytes);
    EXPECT_FALSE(s.loadWithLegacy());
    EXPECT_EQ(s.data(), LauncherData{}) << bytes.size();
  }

  // A file sealed with another device's key is also read as an empty record.
  writeUnder(storageKeyV2("another machine"), sample());
  LocalStore s;
  s.setKey(key);
  EXPECT_FALSE(s.loadWithLegacy());
  EXPECT_EQ(s.data(), LauncherData{});
}

TEST_F(LocalStoreTest, EverySaveUsesAFreshNonce) {
  LocalStore s;
  s.setKey(storageKeyV2(kDevice));
  ASSERT_TRUE(s.modify([](LauncherData& d) { d = sample(); }));
  const std::string one = testing::readText(file());
  ASSERT_TRUE(s.save());
  const std::string two = testing::readText(file());
  EXPECT_NE(one, two);
  // The first 12 bytes are the nonce, which must differ between the two saves.
  EXPECT_NE(one.substr(0, 12), two.substr(0, 12));
}

TEST_F(LocalStoreTest, SettersNormaliseAndDeletingTheFileEmptiesTheRecord) {
  LocalStore s;
  s.setKey(storageKeyV2(kDevice));
  // Each setter trims its value, and the language is lowercased. Each setter saves, since a fresh
  // reader sees all three values.
  ASSERT_TRUE(s.setLauncherLang("  PT-BR "));
  ASSERT_TRUE(s.setLauncherVersion(" 1.4.0\n"));
  ASSERT_TRUE(s.setBonusSeenKey(" campaign-7 "));
  LocalStore reader;
  reader.setKey(storageKeyV2(kDevice));
  reader.loadWithLegacy();
  EXPECT_EQ(reader.data().launcherLang, "pt-br");
  EXPECT_EQ(reader.data().launcherVersion, "1.4.0");
  EXPECT_EQ(reader.data().bonusSeenKey, "campaign-7");

  std::filesystem::remove(file());
  // With the file removed, loading resets the record to empty.
  reader.loadWithLegacy();
  EXPECT_EQ(reader.data(), LauncherData{});
}

TEST_F(LocalStoreTest, ARecordWithAFieldTheReaderLacksIsStillRead) {
  // The file is built by hand, as nonce followed by sealed payload. Two fields are names
  // LauncherData does not know, to show that the known fields still decode around them.
  const std::string plain = encodeRecord("LauncherData", {{"InstalledPath", std::string("/g")},
                                                          {"FutureField", std::string("x")},
                                                          {"FutureNumber", std::int64_t{-5}},
                                                          {"LocalVersion", std::string("9")}});
  const StoreKey key = storageKeyV2(kDevice);
  auto nonce = crypto::randomBytes(12);
  auto sealed = crypto::aesGcmSeal(key, *nonce, crypto::bytesOf(plain));
  std::string bytes(nonce->begin(), nonce->end());
  bytes.append(sealed->begin(), sealed->end());
  testing::writeText(file(), bytes);
  LocalStore s;
  s.setKey(key);
  s.loadWithLegacy();
  EXPECT_EQ(s.data().installedPath, "/g");
  EXPECT_EQ(s.data().localVersion, "9");
  EXPECT_EQ(s.data().updateURL, "");  // absent in the file: empty
}

TEST_F(LocalStoreTest, TheStoredInstallPathIsTheDataRootOfLastResort) {
  LocalStore s;
  s.setKey(storageKeyV2(kDevice));
  ASSERT_TRUE(s.modify([&](LauncherData& d) { d.installedPath = core::pathToUtf8(root_.path()); }));
  // With the data root cleared, resolveDataRoot falls back to the install path that the save
  // stored.
  paths::setDataRoot("");
  EXPECT_EQ(paths::resolveDataRoot(), root_.path());
}

TEST(RecordCodec, RoundTripLeavesEmptyValuesOutAndRejectsGarbage) {
  const std::vector<RecordField> fields = {{"A", std::string("text")},
                                           {"B", std::string()},
                                           {"N", std::int64_t{-42}},
                                           {"Z", std::int64_t{0}},
                                           {"Big", std::int64_t{1} << 62}};
  // B (an empty string) and Z (a zero) should be left out of the encoding. The value 2^62 checks
  // that wide integers keep all their bits.
  const std::string bytes = encodeRecord("T", fields);
  auto back = decodeRecord("T", bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 3u);  // B and Z left out
  EXPECT_EQ(std::get<std::string>(back->at("A")), "text");
  EXPECT_EQ(std::get<std::int64_t>(back->at("N")), -42);
  EXPECT_EQ(std::get<std::int64_t>(back->at("Big")), std::int64_t{1} << 62);

  // A wrong type name, a truncated record, a trailing byte, an invalid body and empty input are
  // each rejected.
  EXPECT_FALSE(decodeRecord("Other", bytes));
  EXPECT_FALSE(decodeRecord("T", bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(decodeRecord("T", bytes + "x"));
  EXPECT_FALSE(decodeRecord("T", "CVR1\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"));
  EXPECT_FALSE(decodeRecord("T", ""));
}

}  // namespace
}  // namespace corvane::store
