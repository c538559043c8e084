/*
 * Checks the client folder rules against real temporary folders. It covers seeding the bundled
 * user data once under a marker file and removing misplaced or legacy game files while the client
 * and the launcher binary stay. It also covers finding the 64-bit client executable and the
 * user-data snapshot taken and restored around an update. kDefaults is the table of embedded files
 * that the seed lays down.
 */
#include "launcher/client_folder/client_folder.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include "support/file_system.h"
#include "support/temp_dir.h"

namespace corvane::client_folder {
namespace {

// The literals end in a NUL, so each size is sizeof minus one; currentserver.ini takes only the
// first three bytes of kSettings.
const unsigned char kSettings[] = "[Video]\r\nRenderWid=1280\r\n";
const unsigned char kList[] = "Corvane\r\nDuskmere\t127.0.0.1:29000\r\n";
const unsigned char kNothing[] = "";
const core::EmbeddedFile kDefaults[] = {
    {"systemsettings.ini", kSettings, sizeof kSettings - 1},
    {"accounts.txt", kNothing, 0},
    {"currentserver.ini", kSettings, 3},
    {"server/serverlist.txt", kList, sizeof kList - 1},
    {"character/_keep", kNothing, 0},
};

// The player's own systemsettings.ini survives the seed, serverlist.txt lands under
// userdata/server, no _keep file is created, and the marker under corvane_data holds "1\n".
TEST(ClientFolder, LayoutSeedsOnceAndNeverOverwritesThePlayersFiles) {
  testing::TempDir root;
  std::string recorded = "0";
  const SeedSource seed{[&] { return recorded; }, kDefaults};
  testing::writeText(root / "element" / "userdata" / "systemsettings.ini", "the player's own");

  ensureGameClientLayout(ClientLayout(root.path()), seed);
  for (const char* f : {"logs", "screenshots", "configs", "cache", "temp", "userdata/Layout",
                        "userdata/server", "x64"}) {
    EXPECT_TRUE(fs::is_directory(root / "element" / core::pathFromUtf8(f))) << f;
  }
  EXPECT_EQ(testing::readText(root / "element" / "userdata" / "systemsettings.ini"),
            "the player's own");
  EXPECT_EQ(testing::readText(root / "element" / "userdata" / "server" / "serverlist.txt"),
            std::string(reinterpret_cast<const char*>(kList)));
  EXPECT_FALSE(fs::exists(root / "element" / "userdata" / "character" / "_keep"));
  EXPECT_EQ(testing::readText(root / "corvane_data" / "userdata_seed.done"), "1\n");

  // Seeded once: a file the player removed later is not brought back.
  fs::remove(root / "element" / "userdata" / "accounts.txt");
  ensureGameClientLayout(ClientLayout(root.path()), seed);
  EXPECT_FALSE(fs::exists(root / "element" / "userdata" / "accounts.txt"));

  // Without the marker a recorded client seeds only when a key file is missing.
  testing::TempDir other;
  // With recorded "7" and all four key files present, no seed is needed; removing
  // currentserver.ini makes one needed again.
  recorded = "7";
  for (const char* f :
       {"accounts.txt", "systemsettings.ini", "currentserver.ini", "server/serverlist.txt"}) {
    testing::writeText(other / "element" / "userdata" / core::pathFromUtf8(f), "x");
  }
  EXPECT_FALSE(shouldSeedBundledUserData(ClientLayout(other.path()), recorded));
  fs::remove(other / "element" / "userdata" / "currentserver.ini");
  EXPECT_TRUE(shouldSeedBundledUserData(ClientLayout(other.path()), recorded));

  // After a first install the seed is laid down only where it never was, and
  // says whether it was (the update's trace lines follow that answer).
  EXPECT_FALSE(seedBundledUserDataAfterFirstInstall(ClientLayout(root.path()), kDefaults));
  EXPECT_TRUE(seedBundledUserDataAfterFirstInstall(ClientLayout(other.path()), kDefaults));
  EXPECT_TRUE(isUserDataSeedDone(ClientLayout(other.path())));
  EXPECT_FALSE(seedBundledUserDataAfterFirstInstall(ClientLayout(other.path()), kDefaults));
}

// The top-level data, x64, fonts, launcher and patcher folders and ElementClient.exe are removed.
// The element client folder, the launcher binary and config/element stay, and no line is logged.
TEST(ClientFolder, MisplacedAndLegacyContentGoesTheClientStays) {
  testing::TempDir root;
  for (const char* f : {"data/models.pck", "x64/a.dll", "fonts/a.ttf", "element/data/models.pck",
                        "launcher/x", "patcher/y", "config/element/version.sw"}) {
    testing::writeText(root / f, f);
  }
  testing::writeText(root / "ElementClient.exe", "MZ");
  testing::writeText(root / "corvane-launcher", "the launcher itself");
  testing::writeText(root / "config" / "element" / "version.sw", "170");

  removeMisplacedGameContent(ClientLayout(root.path()));
  std::vector<std::string> lines;
  removeLegacyGameFolders(ClientLayout(root.path()),
                          [&](std::string_view l) { lines.emplace_back(l); });
  for (const char* gone : {"data", "x64", "fonts", "ElementClient.exe", "launcher", "patcher"}) {
    EXPECT_FALSE(fs::exists(root / gone)) << gone;
  }
  for (const char* kept :
       {"element/data/models.pck", "corvane-launcher", "config/element/version.sw"}) {
    EXPECT_TRUE(fs::exists(root / kept)) << kept;
  }
  EXPECT_TRUE(lines.empty());

  // Without a client folder nothing counts as legacy.
  testing::TempDir bare;
  // bare has no element folder, so its launcher folder is not legacy and stays; a null log
  // callback is accepted.
  testing::writeText(bare / "launcher" / "x", "kept");
  removeLegacyGameFolders(ClientLayout(bare.path()), nullptr);
  EXPECT_TRUE(fs::exists(bare / "launcher" / "x"));
}

// With no file present, the usual name ElementClient_64.exe is returned. On a file system that
// keeps case, an existing lower-case file is found instead. Once the usual name exists it wins,
// and folder is always x64.
TEST(ClientFolder, TheClientExecutable) {
  testing::TempDir root;
  const fs::path x64 = root / "element" / "x64";
  EXPECT_EQ(GameClient64Paths(ClientLayout(root.path())).path, x64 / "ElementClient_64.exe");
  testing::writeText(x64 / "elementclient_64.exe", "MZ");
  if (fs::exists(x64 / "ELEMENTCLIENT_64.EXE")) {
    // A file system that ignores case (Windows'): the usual name is that file.
    EXPECT_TRUE(fs::equivalent(GameClient64Paths(ClientLayout(root.path())).path,
                               x64 / "elementclient_64.exe"));
  } else {
    EXPECT_EQ(GameClient64Paths(ClientLayout(root.path())).path, x64 / "elementclient_64.exe");
  }
  testing::writeText(x64 / "ElementClient_64.exe", "MZ");
  EXPECT_EQ(GameClient64Paths(ClientLayout(root.path())).path, x64 / "ElementClient_64.exe");
  EXPECT_EQ(GameClient64Paths(ClientLayout(root.path())).folder, x64);
}

// backupUserData snapshots userdata into corvane_data/userdata_snapshot, leaving out
// server/serverlist.txt. restoreUserData puts back the player's files and their permission bits,
// while the update's server list and added files stay. No ".copying" temporaries are left anywhere
// in the client.
TEST(ClientFolder, TheSnapshotGivesThePlayerBackTheirFilesButNeverTheServerList) {
  testing::TempDir root;
  const fs::path client = root / "element";
  testing::writeText(client / "userdata" / "systemsettings.ini", "the player's settings");
  testing::writeText(client / "userdata" / "Layout" / "bar.ini", "the player's layout");
  testing::writeText(client / "userdata" / "server" / "serverlist.txt", "host list v1");
  if (testing::hasPermissionBits())
    testing::setMode(client / "userdata" / "Layout" / "bar.ini", 0600);
  ASSERT_TRUE(backupUserData(ClientLayout(root.path())));
  EXPECT_FALSE(
      fs::exists(root / "corvane_data" / "userdata_snapshot" / "server" / "serverlist.txt"));

  // What an update (or a manual copy) does to the user data.
  testing::writeText(client / "userdata" / "systemsettings.ini", "written by the update");
  testing::writeText(client / "userdata" / "server" / "serverlist.txt", "host list v2");
  testing::writeText(client / "userdata" / "added.txt", "new with the update");

  ASSERT_TRUE(restoreUserData(ClientLayout(root.path())));
  EXPECT_EQ(testing::readText(client / "userdata" / "systemsettings.ini"), "the player's settings");
  EXPECT_EQ(testing::readText(client / "userdata" / "Layout" / "bar.ini"), "the player's layout");
  EXPECT_EQ(testing::readText(client / "userdata" / "server" / "serverlist.txt"), "host list v2");
  EXPECT_EQ(testing::readText(client / "userdata" / "added.txt"), "new with the update");
  if (testing::hasPermissionBits()) {
    EXPECT_EQ(testing::modeOf(client / "userdata" / "Layout" / "bar.ini") & 0777, 0600u);
  }
  for (const auto& e : fs::recursive_directory_iterator(client)) {
    EXPECT_NE(e.path().extension(), ".copying") << e.path();
  }
  // The check ignores case and accepts backslashes; only serverlist.txt under server counts.
  EXPECT_TRUE(isRemoteManagedUserData("SERVER\\ServerList.txt"));
  EXPECT_FALSE(isRemoteManagedUserData("server/other.txt"));
}

}  // namespace
}  // namespace corvane::client_folder
