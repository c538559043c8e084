/*
 * Unit tests for the manifest rules: which relative paths the updater ignores, where a patched
 * file may land on disk, and how files are checked and manifests decoded. Path rules are fed raw
 * spellings that must be cleaned before they are judged. Placement is tested through a Manager
 * whose install folder is a temporary element folder, with the launcher's layer in its parent.
 * File checks write real files and compare them against sizes and SHA-256 hashes, expecting the
 * Portuguese error texts word for word.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "support/temp_dir.h"
#include "updater/manager.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;

TEST(ManifestRules, IgnoredPathsAndTheServerListException) {
  // Matches ignore case and cover user data, logs, partial downloads, .vpak files, the version
  // file, manifests and corvane_data. A name that only begins like a .vpak file, such as
  // update_v12.vpak.txt, is kept.
  const std::pair<const char*, bool> ignore[] = {
      {"UserData/accounts.txt", true},
      {"userdata", true},
      {"element/logs/x.log", true},
      {"data/a.part.bin", true},
      {"update_v12.vpak", true},
      {"sub/FULL_V3.VPAK", true},
      {"VERSION.SW", true},
      {"x/manifest.json", true},
      {"corvane_data/tmp/a", true},
      {"userdata\\server\\serverlist.txt", false},
      {"element/data/models.pck", false},
      {"config/element/foo.ini", false},
      {"update_v12.vpak.txt", false},
  };
  for (const auto& [p, want] : ignore) EXPECT_EQ(ShouldIgnore(p), want) << p;
  // The server list escapes the general rule, but the narrower checks still drop it for some
  // argument values. Verify drops it with 1 and keeps it with 0. Apply keeps it only for the pair
  // 0 and 1.
  EXPECT_TRUE(ShouldIgnoreForVerify("userdata\\server\\serverlist.txt", 1));
  EXPECT_FALSE(ShouldIgnoreForVerify("userdata/server/serverlist.txt", 0));
  EXPECT_FALSE(ShouldIgnoreForApply("userdata/server/serverlist.txt", 0, 1));
  EXPECT_TRUE(ShouldIgnoreForApply("userdata/server/serverlist.txt", 0, 2));
  EXPECT_TRUE(ShouldIgnoreForApply("userdata/server/serverlist.txt", 3, 1));
  // The launcher's layer is any path that starts with config or patcher, in any case and with
  // either separator. A config folder inside element belongs to the client.
  EXPECT_TRUE(IsLauncherLayerPath("Config\\element\\foo.ini"));
  EXPECT_TRUE(IsLauncherLayerPath("patcher/x"));
  EXPECT_FALSE(IsLauncherLayerPath("element/config/x"));
}

TEST(ManifestRules, RulesLookAtTheCleanPath) {
  // What lands in the player's data is ignored however the host spells it.
  const std::pair<const char*, bool> ignore[] = {
      {"x/../userdata/accounts.txt", true},
      {"./userdata/accounts.txt", true},
      {".\\UserData\\a.txt", true},
      {"data//./../userdata", true},
      {"data/../../x.txt", true},
      {"../x.txt", true},
      {"/etc/passwd", true},
      {"\\server\\share", true},
      {"C:/Windows/x.dll", true},
      {"data/a.pck:stream", true},
      {"", true},
      {".", true},
      {"data/./a.pck", false},
      {"data/sub/../a.pck", false},
  };
  // Paths are judged after cleaning. Anything that climbs out, is absolute, names a drive or a
  // stream, or cleans to nothing is ignored. Dot parts that stay inside change nothing.
  for (const auto& [p, want] : ignore) EXPECT_EQ(ShouldIgnore(p), want) << p;
  // Backslashes become slashes, empty and dot parts drop out, and each .. removes the part before
  // it. A path that climbs above its start has no clean form.
  EXPECT_EQ(cleanRelativePath("a\\.\\b//c/../d"), "a/b/d");
  EXPECT_FALSE(cleanRelativePath("a/../.."));
  EXPECT_TRUE(IsLauncherLayerPath("x/../config/a.ini"));
  EXPECT_FALSE(IsLauncherLayerPath("config/../a.ini"));
  EXPECT_FALSE(IsLauncherLayerPath("config"));
}

TEST(ManifestRules, FilesLandOnlyInTheClientOrTheLaunchersLayer) {
  testing::TempDir root;
  Manager m;
  m.setInstallPath(root / "element" / "");  // a trailing separator changes nothing
  const fs::path install = root / "element";
  // An empty expected path means the file has no place: it climbs out of root, is absolute, or
  // names the launcher's own files or its data folder beside the client.
  const std::pair<const char*, fs::path> places[] = {
      {"data/./a.pck", install / "data" / "a.pck"},
      {"x/../config/a.ini", root / "config" / "a.ini"},
      {"Patcher\\p.bin", root / "Patcher" / "p.bin"},
      {"config/../launcher.env", install / "launcher.env"},  // not the launcher's own file
      {"../launcher.env", {}},
      {"x/../../corvane-launcher", {}},
      {"config/../../corvane_data/updater.dat", {}},
      {"/abs/place.txt", {}},
  };
  for (const auto& [rel, want] : places) EXPECT_EQ(m.resolvePatchDest(rel), want) << rel;

  // The guard accepts only absolute paths inside the install folder, or below the launcher's
  // config or launcher folders in any case. Root's own files, the config folder itself, a sibling
  // folder sharing the element prefix and any relative path are refused.
  const std::pair<fs::path, bool> guard[] = {
      {install / "data" / "a.pck", true},
      {root / "config" / "element" / "x.ini", true},
      {root / "launcher" / "x", true},
      {root / "CONFIG" / "x", true},
      {root / "launcher.env", false},
      {root / "corvane-launcher", false},
      {root / "corvane_data" / "updater.dat", false},
      {root / "config", false},
      {install / ".." / ".." / "x", false},
      {root.path().parent_path() / "element-other" / "x", false},
      {"data/a.pck", false},
  };
  for (const auto& [disk, want] : guard) EXPECT_EQ(m.isAllowedPatchDest(disk), want) << disk;

  // Without an absolute client folder nothing has a place.
  for (const fs::path& folder : {fs::path(), fs::path("element"), fs::path("game/element")}) {
    // Empty, bare and nested relative install folders all leave every destination empty and refuse
    // every disk path.
    Manager relative;
    relative.setInstallPath(folder);
    EXPECT_EQ(relative.resolvePatchDest("data/a.pck"), fs::path()) << folder;
    EXPECT_FALSE(relative.isAllowedPatchDest(fs::absolute("game/element/data/a.pck"))) << folder;
    EXPECT_FALSE(relative.isAllowedPatchDest("/etc/passwd")) << folder;
  }
}

TEST(ManifestRules, PlacesAndTheCompleteClientRule) {
  testing::TempDir root;
  Manager m;
  m.setInstallPath(root / "element");
  // Backslashes in a launcher-layer path resolve the same as slashes.
  EXPECT_EQ(m.resolvePatchDest("config\\element\\foo.ini"),
            root / "config" / "element" / "foo.ini");
  EXPECT_EQ(m.resolvePatchDest("data/a.pck"), root / "element" / "data" / "a.pck");
  EXPECT_FALSE(m.shouldSkipVerify("data/a.pck", 5));  // no client version file yet
  // A version file in the launcher's config folder marks a complete client. With a nonzero local
  // version, client files are then skipped in verification, while the launcher layer is still
  // checked.
  testing::writeText(root / "config" / "element" / "version.sw", "170");
  EXPECT_TRUE(m.shouldSkipVerify("data/a.pck", 5));  // complete client: only its launcher layer
  EXPECT_FALSE(m.shouldSkipVerify("config/element/foo.ini", 5));
  EXPECT_FALSE(m.shouldSkipVerify("data/a.pck", 0));  // local 0 compares everything
}

TEST(ManifestRules, FileChecks) {
  testing::TempDir dir;
  const std::string body = "conteúdo do arquivo";
  testing::writeText(dir / "f", body);
  // The entry's hash is the SHA-256 hex of exactly the text written above, so the file matches in
  // both size and hash.
  const FileEntry good{"f", static_cast<std::int64_t>(body.size()), crypto::sha256Hex(body), 0};
  EXPECT_TRUE(VerifyFileProgress(dir / "f", good, nullptr));
  // An empty hash means only the size is checked.
  EXPECT_TRUE(
      VerifyFileProgress(dir / "f", FileEntry{"f", good.size, "", 0}, nullptr));  // size only
  std::int64_t hashed = 0;
  // The callback receives hashed byte counts whose sum is the whole file size.
  EXPECT_TRUE(VerifyFileProgress(dir / "f", good, [&](std::int64_t n) { hashed += n; }));
  EXPECT_EQ(hashed, good.size);

  auto bad =
      VerifyFileProgress(dir / "f", FileEntry{"f", good.size, std::string(64, 'a'), 0}, nullptr);
  // Mismatch messages name the expected value first, then the one found on disk.
  EXPECT_EQ(bad.error().message(),
            "hash incorreto: esperado " + std::string(64, 'a') + ", obtido " + good.hash);
  EXPECT_EQ(
      VerifyFileProgress(dir / "f", FileEntry{"f", 5, "", 0}, nullptr).error().message(),
      "tamanho incorreto: esperado 5 bytes, obtido " + std::to_string(body.size()) + " bytes");
  EXPECT_TRUE(VerifyFileProgress(dir / "missing", good, nullptr)
                  .error()
                  .message()
                  .starts_with("arquivo ausente: "));
  // A zero-length file fails against a non-empty entry with a message of its own. It passes an
  // entry of size 0 whose hash is the empty-input SHA-256 constant.
  testing::writeText(dir / "empty", "");
  EXPECT_EQ(VerifyFileProgress(dir / "empty", good, nullptr).error().message(), "arquivo vazio");
  EXPECT_TRUE(
      VerifyFileProgress(dir / "empty", FileEntry{"", 0, std::string(kEmptySha256), 0}, nullptr));

  // fastNeedsDownload looks only at existence and size, so a wrong hash with the right size still
  // counts as present.
  EXPECT_TRUE(fastNeedsDownload(dir / "missing", good));
  EXPECT_FALSE(fastNeedsDownload(dir / "f", good));
  EXPECT_TRUE(
      fastNeedsDownload(dir / "f", FileEntry{"", 0, "", 0}));  // an empty entry wants an empty file
  EXPECT_FALSE(fastNeedsDownload(dir / "empty", FileEntry{"", 0, "", 0}));
  EXPECT_FALSE(fastNeedsDownload(dir / "f",
                                 FileEntry{"", good.size, std::string(64, 'b'), 0}));  // sizes only
}

TEST(ManifestRules, Decoding) {
  // Files are keyed by the manifest's own key rather than the entry's path field, and unknown
  // top-level members are ignored.
  auto m =
      decodeManifest(R"({"version":1532,"files":{"a\\b.txt":{"path":"a/b.txt","size":3,"hash":"x"}},
                              "dirs":["a","c/d"],"other":1})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, 1532);
  EXPECT_EQ(m->files.at("a\\b.txt").size, 3);
  EXPECT_EQ(m->dirs, (std::vector<std::string>{"a", "c/d"}));
  // A top-level array and malformed text both fail to decode. An empty patches list is an error of
  // its own.
  EXPECT_FALSE(decodeManifest("[1]"));
  EXPECT_FALSE(decodeManifest("{not json"));
  EXPECT_EQ(decodePatchesIndex(R"({"patches":[]})").error().message(), "patches.json vazio");
  EXPECT_EQ(decodePatchesIndex(R"({"full":{"version":3,"file":"full_v3.vpak"}})")->full->version,
            3);

  // Numbers without a 64-bit value read as absent, never as whatever a cast makes.
  auto huge = decodeManifest(
      R"({"version":1e300,"files":{"a":{"size":-1e300,"updatedAt":18446744073709551615},
                                                           "b":{"size":12.9}}})");
  // Values outside the 64-bit range read as 0 rather than a wrapped or saturated number, and a
  // fraction such as 12.9 truncates to 12.
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->version, 0);
  EXPECT_EQ(huge->files.at("a").size, 0);
  EXPECT_EQ(huge->files.at("a").updatedAt, 0);
  EXPECT_EQ(huge->files.at("b").size, 12);
  // 9.3e18 is above the largest signed 64-bit value, about 9.22e18, and 1e19 is too, so both read
  // as 0.
  auto idx =
      decodePatchesIndex(R"({"patches":[{"version":9.3e18,"file":"update_v1.vpak","size":1e19}]})");
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->patches.at(0).version, 0);
  EXPECT_EQ(idx->patches.at(0).size, 0);
}

}  // namespace
}  // namespace corvane::updater
