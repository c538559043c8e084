// Verification and repair against the test file host with real folders.
#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "crypto/crypto.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/manager.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The host serves three files and a version 5 manifest, and the local copies all match, so each
// test spoils one part and checks what verification does about it.
class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    DownloadSettings s;
    // 5 ms retry delays keep failing downloads from slowing the tests.
    s.retryUnit = s.smallRetryFirst = s.smallRetrySecond = s.integrityRetryUnit = 5ms;
    manager_ = std::make_unique<Manager>(s);
    manager_->setInstallPath(game_ / "element");
    manager_->applyRuntimeConfig(host_.baseURL(), true);
    for (const auto& [rel, body] :
         std::vector<std::pair<std::string, std::string>>{{"data/a.pck", std::string(300000, 'a')},
                                                          {"data/b.pck", "bbbb"},
                                                          {"config/element/c.ini", "layer"}}) {
      const fs::path name = core::pathFromUtf8(rel);
      testing::writeText(hostRoot_ / name, body);
      manifest_["files"][rel] = {{"size", body.size()}, {"hash", crypto::sha256Hex(body)}};
      // Manifest names starting with config/ live in the game folder beside element, and all
      // others live under element: config/element/c.ini goes to game_/config/element/c.ini, while
      // data/a.pck goes to game_/element/data/a.pck.
      const fs::path local =
          rel.starts_with("config/") ? game_.path() / name : game_ / "element" / name;
      testing::writeText(local, body);  // an installed, matching client
    }
    testing::writeText(hostRoot_ / "manifest.json", manifest_.dump());
  }

  // The run goes to its end on a background context; the queue is closed afterwards, so pop hands
  // out what was queued and then ends the loop.
  std::vector<ProgressEvent> verify(const std::string& local) {
    ProgressQueue q(100000);
    auto st = manager_->verifyIntegrity(core::Context::background(), local, &q);
    EXPECT_TRUE(st) << (st ? "" : st.error().message());
    q.close();
    std::vector<ProgressEvent> events;
    while (auto e = q.pop()) events.push_back(*e);
    return events;
  }
  // Only the messages of completed events are kept, and the tests compare these sequences.
  static std::vector<std::string> completions(const std::vector<ProgressEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.state == kStateCompleted) out.push_back(e.message);
    }
    return out;
  }

  testing::TempDir game_;
  testing::TempDir hostDir_;
  // This is declared after hostDir_ so it can be built from it, and host_ after it for the same
  // reason.
  fs::path hostRoot_ = hostDir_.path();
  updatehost::UpdateHost host_{hostRoot_};
  std::unique_ptr<Manager> manager_;
  json manifest_ = {{"version", 5}, {"files", json::object()}};
};

TEST_F(Verify, AMatchingClientEndsWithOneClientOK) {
  // One completion and no download of a.pck: a matching client fetches nothing.
  EXPECT_EQ(completions(verify("5")), std::vector<std::string>{"Cliente OK"});
  EXPECT_EQ(host_.requests("/data/a.pck"), 0);
}

TEST_F(Verify, ACorruptedFileIsRepairedFileByFileWithoutPackages) {
  // The file keeps its size but not its bytes, so only a hash comparison can catch it.
  testing::writeText(game_ / "element" / "data" / "a.pck",
                     std::string(300000, 'x'));  // same size, other bytes
  // The repair ends with two completions, the first with an empty message.
  EXPECT_EQ(completions(verify("5")), (std::vector<std::string>{"", "Reparo Concluído"}));
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.pck"), std::string(300000, 'a'));
  // b.pck still matches and is never fetched, so the repair goes file by file.
  EXPECT_EQ(host_.requests("/data/b.pck"), 0);
}

TEST_F(Verify, ACorruptedFileIsRepairedThroughTheChainWithPackages) {
  // The package carries only b.pck, and patches.json lists it for version 5 with a blank hash.
  auto w = archive::ZipWriter::create(hostRoot_ / "update_v5.vpak");
  ASSERT_TRUE((*w)->addBytes("data/b.pck", "bbbb"));
  ASSERT_TRUE((*w)->close());
  testing::writeText(hostRoot_ / "patches.json",
                     json{{"patches",
                           {{{"version", 5},
                             {"file", "update_v5.vpak"},
                             {"size", fs::file_size(hostRoot_ / "update_v5.vpak")},
                             {"hash", ""}}}}}
                         .dump());
  fs::remove(game_ / "element" / "data" / "b.pck");
  testing::writeText(game_ / "element" / "data" / "a.pck", "short");

  // Recorded 4, the manifest says 5: the package is applied, then the sequential
  // check repairs what it did not carry.
  const auto events = verify("4");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "b.pck"), "bbbb");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.pck"), std::string(300000, 'a'));
  EXPECT_EQ(host_.requests("/update_v5.vpak"), 1);
  // The integrity-check stage reports its progress within 88 to 95 percent of the whole run.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const ProgressEvent& e) {
    return e.filename.starts_with("Verificando integridade (") && e.totalPercent >= 88 &&
           e.totalPercent <= 95;
  }));
  EXPECT_EQ(events.back().state, kStateCompleted);
}

TEST_F(Verify, ACompleteClientOfTheBaselineIsOnlyCheckedForItsLauncherLayer) {
  // With a version.sw of 170 in config/element and a recorded version of 3, the changed b.pck
  // passes unnoticed; with a recorded version of 0 it is found and restored.
  testing::writeText(game_ / "config" / "element" / "version.sw", "170");
  testing::writeText(game_ / "element" / "data" / "b.pck", "BBBB");
  EXPECT_EQ(completions(verify("3")), std::vector<std::string>{"Cliente OK"});  // not noticed
  EXPECT_EQ(completions(verify("0")), (std::vector<std::string>{"", "Reparo Concluído"}));
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "b.pck"), "bbbb");
}

TEST_F(Verify, AnEmptyManifestEndsAtOnce) {
  // A manifest with no files has nothing to compare, so the run ends with a single completion.
  testing::writeText(hostRoot_ / "manifest.json", R"({"version":5,"files":{}})");
  EXPECT_EQ(completions(verify("5")), std::vector<std::string>{"Cliente OK"});
}

}  // namespace
}  // namespace corvane::updater
