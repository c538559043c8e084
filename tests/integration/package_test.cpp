// The package mode and the entry point against the test file host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "crypto/crypto.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/manager.h"
#include "updater/update_state.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Files = std::vector<std::pair<std::string, std::string>>;

// PlanPatches starts from 0 with the full package, version 3, and then chains the patches above
// it. Patches 1 and 2 are skipped. Version 4 has two entries, and the plan uses update_v4.vpak,
// which was pushed first.
TEST(PackagePlan, ChainsAndNames) {
  PatchesIndex idx;
  idx.full = PatchEntry{3, "full_v3.vpak", 300, ""};
  for (int v : {1, 2, 4, 5})
    idx.patches.push_back({v, "update_v" + std::to_string(v) + ".vpak", 10, ""});
  idx.patches.push_back({4, "second_v4.vpak", 10, ""});
  auto names = [](const std::vector<PatchEntry>& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan) out.push_back(p.file);
    return out;
  };
  EXPECT_EQ(names(*PlanPatches(idx, 0, 5)),
            (std::vector<std::string>{"full_v3.vpak", "update_v4.vpak", "update_v5.vpak"}));
  // From 2 the next version needed is 3. The index has no patch 3, and the full package is not
  // used after 0, so planning fails and names version 3.
  EXPECT_EQ(PlanPatches(idx, 2, 5).error().message(),
            "pacote da versão 3 não encontrado em patches.json");
  PatchesIndex withThree = idx;
  withThree.patches.push_back({3, "update_v3.vpak", 10, ""});
  EXPECT_EQ(names(*PlanPatches(withThree, 2, 5)),  // never the full package after 0
            (std::vector<std::string>{"update_v3.vpak", "update_v4.vpak", "update_v5.vpak"}));
  // The full package is now at 7, above the target of 2, so from 0 the plan is patches 1 and 2
  // only.
  idx.full->version = 7;  // too new for the target: updates from 1
  EXPECT_EQ(PlanPatches(idx, 0, 2)->size(), 2u);
  // When the local version already equals the target, the plan is empty rather than an error.
  EXPECT_TRUE(PlanPatches(idx, 5, 5)->empty());

  // Only lowercase update_v/full_v names yield their number, and a directory prefix is dropped.
  // Other .vpak names lose just the extension. Other extensions and upper-case names come back
  // unchanged.
  const std::pair<const char*, const char*> versions[] = {
      {"full_v12.vpak", "12"},     {"update_v7.vpak", "7"},   {"client.zip", "client.zip"},
      {"dir/update_v3.vpak", "3"}, {"client.vpak", "client"}, {"UPDATE_V3.VPAK", "UPDATE_V3.VPAK"}};
  for (const auto& [in, want] : versions) EXPECT_EQ(patchVersionFromName(in), want) << in;

  // Decided by the system's kind, whatever language the system speaks.
  const core::Error denied("abrir x: Permission denied", platform::AccessDenied, 13);
  EXPECT_TRUE(isAccessDenied(denied));
  EXPECT_TRUE(isAccessDenied(
      core::wrap("extrair", core::Error("abrir x: Permiso denegado", platform::AccessDenied, 13))));
  EXPECT_FALSE(
      isAccessDenied(core::Error("gravar data/permission denied.txt: No space left on device")));
  // formatExtractError prefixes "extrair <entry>: ". For a .ttf entry it also appends the hint
  // about closing the game and fonts being locked; for any other entry, such as .pck, the hint is
  // absent.
  EXPECT_EQ(formatExtractError("fonts/a.ttf", denied).message(),
            "extrair fonts/a.ttf: abrir x: Permission denied — feche o jogo se estiver aberto; o "
            "Windows pode "
            "bloquear fontes (.ttf) em uso");
  EXPECT_EQ(formatExtractError("data/a.pck", denied).message(),
            "extrair data/a.pck: abrir x: Permission denied");
}

// Each test gets a fresh Manager installing into game_/element, fetching from a local UpdateHost
// that serves hostRoot_, and a default manifest.
class PackageMode : public ::testing::Test {
 protected:
  void SetUp() override {
    DownloadSettings s;
    // Every retry and step delay is 5 ms, so the tests that fail downloads on purpose (bad hash,
    // offline host) finish quickly.
    s.retryUnit = 5ms;
    s.smallRetryFirst = 5ms;
    s.smallRetrySecond = 5ms;
    s.openStep = s.commitStep = 5ms;
    manager_ = std::make_unique<Manager>(s);
    manager_->setInstallPath(game_ / "element");
    manager_->applyRuntimeConfig(host_.baseURL(), true);
    // The default manifest is at version 5, with no files and one folder, "data". Tests that need
    // the file-by-file path rewrite it.
    testing::writeText(hostRoot_ / "manifest.json",
                       json{{"version", 5}, {"files", json::object()}, {"dirs", {"data"}}}.dump());
  }

  // A package on the host and its index entry.
  json package(const std::string& file, int version, const Files& files) {
    // The archive is written straight into the host's root. The returned entry's size and sha256
    // are taken from the exact bytes on disk, so they match what the host serves.
    auto w = archive::ZipWriter::create(hostRoot_ / core::pathFromUtf8(file));
    for (const auto& [name, content] : files) EXPECT_TRUE((*w)->addBytes(name, content));
    EXPECT_TRUE((*w)->close());
    const std::string bytes = testing::readText(hostRoot_ / core::pathFromUtf8(file));
    return json{{"version", version},
                {"file", file},
                {"size", bytes.size()},
                {"hash", crypto::sha256Hex(bytes)}};
  }

  // Runs one update from local to remote. The queue is closed only after process returns and is
  // then drained, so events are collected after the run. Returns "" on success, else the error
  // message.
  std::string run(const std::string& local, const std::string& remote,
                  std::vector<ProgressEvent>* events = nullptr) {
    ProgressQueue q(100000);
    auto st = manager_->process(core::Context::background(), local, remote, "UPDATE", &q);
    q.close();
    while (auto e = q.pop()) {
      if (events) events->push_back(*e);
    }
    return st ? "" : st.error().message();
  }
  // The trace lives under game_/corvane_data, beside the install folder element, not inside it.
  std::string trace() { return testing::readText(game_ / "corvane_data" / "updater_trace.log"); }

  testing::TempDir game_;
  testing::TempDir hostDir_;
  // Initialised from hostDir_, which is declared just above. The declaration order keeps hostDir_,
  // then hostRoot_, then host_ constructed in that sequence.
  fs::path hostRoot_ = hostDir_.path();
  updatehost::UpdateHost host_{hostRoot_};
  std::unique_ptr<Manager> manager_;
};

// Covers a chain from 0: full v3, then 4, then 5. Entries with ../ or absolute paths are dropped,
// and so is the serverlist under userdata. config/ entries land beside element rather than inside
// it. A backslash counts as a separator, and a folder entry "data/sub/" is accepted.
TEST_F(PackageMode, AChainFromNothingInstallsTheClient) {
  json idx;
  idx["full"] = package("full_v3.vpak", 3,
                        {{"data/a.txt", "a v3"},
                         {"data/keep.txt", "keep"},
                         {"config/element/x.ini", "launcher layer"},
                         {"../../escape.txt", "never"},
                         {"/abs/place.txt", "never"},
                         {"userdata/server/serverlist.txt", "not from a v3 package"}});
  idx["patches"] = {package("update_v4.vpak", 4, {{"data/a.txt", "a v4"}}),
                    package("update_v5.vpak", 5, {{"data\\b.txt", "b v5"}, {"data/sub/", ""}})};
  testing::writeText(hostRoot_ / "patches.json", idx.dump());
  testing::writeText(game_ / "element" / "data" / "keep.txt", "read-only old");
  ::chmod((game_ / "element" / "data" / "keep.txt").c_str(), 0444);

  std::vector<ProgressEvent> events;
  EXPECT_EQ(run("0", "5", &events), "");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.txt"), "a v4");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "b.txt"), "b v5");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "keep.txt"), "keep");
  EXPECT_EQ(testing::readText(game_ / "config" / "element" / "x.ini"), "launcher layer");
  EXPECT_FALSE(fs::exists(game_.path().parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(game_ / "element" / "userdata" / "server" / "serverlist.txt"));
  // Success leaves the Completed state last and removes the update state file. Nothing is left in
  // corvane_data/tmp.
  EXPECT_EQ(events.back().state, kStateCompleted);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const ProgressEvent& e) { return e.state == kStateInstalling; }));
  EXPECT_FALSE(fs::exists(updateStatePath(game_ / "element")));
  for (const auto& e : fs::directory_iterator(game_ / "corvane_data" / "tmp"))
    ADD_FAILURE() << "left in tmp: " << e.path();
  EXPECT_NE(trace().find("Modo pacotes (.vpak) via patches.json"), std::string::npos);
}

// With the 64-bit client executable already present, the local version is raised from 0 to 1.
// Neither the full package nor patch 1 is requested, and only patch 2 is applied.
TEST_F(PackageMode, APresentClientStartsAtOneWithoutTheFullPackage) {
  json idx;
  idx["full"] = package("full_v3.vpak", 3, {{"data/a.txt", "full"}});
  idx["patches"] = {package("update_v1.vpak", 1, {{"data/a.txt", "v1"}}),
                    package("update_v2.vpak", 2, {{"data/a.txt", "v2"}})};
  testing::writeText(hostRoot_ / "patches.json", idx.dump());
  testing::writeText(game_ / "element" / "x64" / "ElementClient_64.exe", "MZ");
  EXPECT_EQ(run("0", "2"), "");
  EXPECT_EQ(host_.requests("/full_v3.vpak"), 0);
  EXPECT_EQ(host_.requests("/update_v1.vpak"), 0);  // starts at 1: only 2 is applied
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.txt"), "v2");
  EXPECT_NE(trace().find("cliente já instalado — versão local do updater ajustada 0 → 1"),
            std::string::npos);
}

// 64 'f' characters never match the real sha256. The downloaded file is removed from tmp, but the
// update state file stays. A second run fails the same way.
TEST_F(PackageMode, ABadPackageHashStopsTheChain) {
  json entry = package("update_v1.vpak", 1, {{"data/a.txt", "v1"}});
  entry["hash"] = std::string(64, 'f');
  testing::writeText(hostRoot_ / "patches.json", json{{"patches", {entry}}}.dump());
  EXPECT_EQ(run("0", "1"), "hash incorreto em update_v1.vpak");
  EXPECT_FALSE(fs::exists(game_ / "corvane_data" / "tmp" / "update_v1.vpak"));
  EXPECT_TRUE(fs::exists(updateStatePath(game_ / "element")));
  EXPECT_EQ(run("0", "1").substr(0, 5), "hash ");

  // An index holding only patch 3 and no full package leaves version 1 unreachable from 0.
  testing::writeText(hostRoot_ / "patches.json",
                     json{{"patches", {package("update_v3.vpak", 3, {{"a", "b"}})}}}.dump());
  EXPECT_EQ(run("0", "3"), "pacote da versão 1 não encontrado em patches.json");
}

// Without patches.json the run falls back to the manifest and fetches each file. Size 8 is the
// length of "per file".
TEST_F(PackageMode, WithoutAPackageIndexTheRunGoesFileByFile) {
  testing::writeText(hostRoot_ / "data" / "f.txt", "per file");
  testing::writeText(
      hostRoot_ / "manifest.json",
      json{{"version", 5},
           {"files", {{"data/f.txt", {{"size", 8}, {"hash", crypto::sha256Hex("per file")}}}}}}
          .dump());
  EXPECT_EQ(run("0", "5"), "");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "f.txt"), "per file");
  EXPECT_NE(trace().find("patches.json indisponível — modo legado arquivo a arquivo"),
            std::string::npos);

  // With the manifest gone, the run fails as offline. patches.json was requested three times in
  // all across both runs, which was the first run's three attempts.
  fs::remove(hostRoot_ / "manifest.json");
  EXPECT_EQ(run("0", "5"), "servidor offline ou informações indisponível");
  EXPECT_EQ(host_.requests("/patches.json"), 3);  // only the first run asked (three attempts)
}

// installManual returns the version taken from the file name ("client" from client.vpak), not the
// "7" passed in. A missing file fails with the "abrir pacote: " prefix.
TEST_F(PackageMode, ManualPackagesAndTheSizeEstimate) {
  const json entry = package("client.vpak", 0, {{"data/m.txt", "manual"}});
  auto v = manager_->installManual(core::Context::background(), hostRoot_ / "client.vpak", "7");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, "client");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "m.txt"), "manual");
  EXPECT_TRUE(manager_->installManual(core::Context::background(), hostRoot_ / "nothing.vpak", "7")
                  .error()
                  .message()
                  .starts_with("abrir pacote: "));

  json idx;
  idx["patches"] = {package("update_v1.vpak", 1, {{"a", "1"}}),
                    package("update_v2.vpak", 2, {{"a", "22"}})};
  testing::writeText(hostRoot_ / "patches.json", idx.dump());
  // The estimate for 0 → 2 is the sum of the index sizes of patches 1 and 2. A target of 0 is
  // rejected.
  EXPECT_EQ(*manager_->estimatePatchChainBytes(core::Context::background(), 0, 2),
            idx["patches"][0]["size"].get<std::int64_t>() +
                idx["patches"][1]["size"].get<std::int64_t>());
  EXPECT_EQ(manager_->estimatePatchChainBytes(core::Context::background(), 0, 0).error().message(),
            "versão destino inválida");
}

// A package whose stored entry has one byte changed after it was written: the
// archive's checksum no longer matches.
void writeDamagedPackage(const fs::path& path, const std::string& name,
                         const std::string& content) {
  // Stored uncompressed, so the content appears verbatim in the archive and find() can locate it.
  auto w = archive::ZipWriter::create(path);
  ASSERT_TRUE((*w)->addBytes(name, content, /*compress=*/false));
  ASSERT_TRUE((*w)->close());
  std::string bytes = testing::readText(path);
  const auto at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // Flips the low bit of the middle content byte. For 5011 bytes that is index 2505, an 'n' that
  // becomes 'o'. The entry's stored CRC then no longer matches its data.
  bytes[at + content.size() / 2] ^= 0x01;
  testing::writeText(path, bytes);
}

// The CRC failure is reported under "extrair data/a.txt: ". The player's file is untouched, and no
// a.txt.extracting file is left behind.
TEST_F(PackageMode, ADamagedEntryFailsAndLeavesThePlayersFileAsItWas) {
  const fs::path old = game_ / "element" / "data" / "a.txt";
  testing::writeText(old, "the player's working file");
  writeDamagedPackage(hostRoot_ / "client.vpak", "data/a.txt",
                      std::string(5000, 'n') + "new content");

  // A manual package has no index hash: the archive's own check is all there is.
  auto v = manager_->installManual(core::Context::background(), hostRoot_ / "client.vpak", "7");
  ASSERT_FALSE(v) << "a damaged entry was installed";
  EXPECT_TRUE(v.error().message().starts_with("extrair data/a.txt: ")) << v.error().message();
  EXPECT_NE(v.error().message().find("CRC"), std::string::npos) << v.error().message();
  EXPECT_EQ(testing::readText(old), "the player's working file");
  EXPECT_FALSE(fs::exists(game_ / "element" / "data" / "a.txt.extracting"));
}

// A folder standing where the a.txt.extracting temporary file would go makes extraction fail. The
// old file keeps its bytes, and the folder with its child survives. Once the folder is removed,
// the same install succeeds.
TEST_F(PackageMode, AFailedExtractionKeepsTheOldFileByteForByte) {
  const fs::path old = game_ / "element" / "data" / "a.txt";
  testing::writeText(old, "old bytes");
  package("client.vpak", 0, {{"data/a.txt", "new bytes"}});
  // The temporary file's place is taken by a folder the updater must not remove.
  fs::create_directories(game_ / "element" / "data" / "a.txt.extracting" / "kept");
  auto v = manager_->installManual(core::Context::background(), hostRoot_ / "client.vpak", "7");
  ASSERT_FALSE(v);
  EXPECT_TRUE(v.error().message().starts_with("extrair data/a.txt: ")) << v.error().message();
  EXPECT_EQ(testing::readText(old), "old bytes");
  EXPECT_TRUE(fs::exists(game_ / "element" / "data" / "a.txt.extracting" / "kept"));

  fs::remove_all(game_ / "element" / "data" / "a.txt.extracting");
  ASSERT_TRUE(manager_->installManual(core::Context::background(), hostRoot_ / "client.vpak", "7"));
  EXPECT_EQ(testing::readText(old), "new bytes");
  EXPECT_FALSE(fs::exists(game_ / "element" / "data" / "a.txt.extracting"));
}

// Each "dirs" entry that would leave the client is refused. "../../" reaches game_'s parent,
// "..\\" reaches game_ with backslash as separator, "/tmp/" is absolute, and "x/../../" normalises
// to game_. Only data/sub is created. The pid in the names keeps parallel test processes sharing
// /tmp apart.
TEST_F(PackageMode, FoldersOfTheListAreMadeOnlyInsideTheClient) {
  const std::string mark = "corvane-dirs-" + std::to_string(::getpid());
  const fs::path outside = game_.path().parent_path();
  testing::writeText(hostRoot_ / "manifest.json",
                     json{{"version", 5},
                          {"files", json::object()},
                          {"dirs",
                           {"data/sub", "../../" + mark, "..\\" + mark + "-b",
                            "/tmp/" + mark + "-abs", "x/../../" + mark + "-c"}}}
                         .dump());
  EXPECT_EQ(run("0", "5"), "");
  EXPECT_TRUE(fs::is_directory(game_ / "element" / "data" / "sub"));
  for (const fs::path& p :
       {outside / core::pathFromUtf8(mark), game_.path() / core::pathFromUtf8(mark + "-b"),
        fs::path("/tmp") / core::pathFromUtf8(mark + "-abs"),
        game_.path() / core::pathFromUtf8(mark + "-c")}) {
    EXPECT_FALSE(fs::exists(p)) << p;
  }
}

}  // namespace
}  // namespace corvane::updater
