// The server list from the update host, plain or zipped, against the test file
// host and a real client folder.
#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/manager.h"
#include "updater/server_list.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Files = std::vector<std::pair<std::string, std::string>>;

// Fixture for server-list syncs. SetUp leaves a current list longer than anything served, so any
// leftover tail would show if replacement were not whole.
class ServerList : public ::testing::Test {
 protected:
  void SetUp() override {
    DownloadSettings s;
    // Short retry waits keep failing fetches quick.
    s.smallRetryFirst = s.smallRetrySecond = 5ms;
    manager_ = std::make_unique<Manager>(s);
    manager_->setInstallPath(game_ / "element");
    manager_->applyRuntimeConfig(host_.baseURL(), false);
    testing::writeText(list(), "the player's current list, longer than the host's\r\n");
  }
  fs::path list() const { return game_ / "element" / "userdata" / "server" / "serverlist.txt"; }
  // Returns "" on success, otherwise the error message.
  std::string sync() {
    auto st = manager_->syncServerList(core::Context::background(), nullptr);
    return st ? "" : st.error().message();
  }
  // Builds a zip in the host folder and returns its bytes. The temporary file is removed, so the
  // host never serves it under its own name.
  std::string zipped(const Files& files) {
    const fs::path tmp = hostDir_ / "tmp.zip";
    auto w = archive::ZipWriter::create(tmp);
    for (const auto& [name, content] : files) EXPECT_TRUE((*w)->addBytes(name, content));
    EXPECT_TRUE((*w)->close());
    std::string bytes = testing::readText(tmp);
    fs::remove(tmp);
    return bytes;
  }
  // Plain and zipped payloads are both served at the same /serverlist.txt address.
  void serve(const std::string& bytes) { testing::writeText(hostDir_ / "serverlist.txt", bytes); }

  testing::TempDir game_;
  testing::TempDir hostDir_;
  updatehost::UpdateHost host_{hostDir_.path()};
  std::unique_ptr<Manager> manager_;
};

TEST_F(ServerList, ThePayloadReplacesTheListWhole) {
  const std::string gbk =
      "\xb7\xfe\xce\xf1\xc6\xf7 1\t127.0.0.1:29000\r\n";  // GBK bytes, kept as they are
  const std::vector<std::pair<std::string, std::string>> cases = {
      {gbk, gbk},
      {"P", "P"},  // one byte is never an archive
      {zipped({{"lists/serverlist.txt", "from lists/"}, {"serverlist.txt", "the shortest name"}}),
       "the shortest name"},
      {zipped({{"A/SERVERLIST.TXT", "capitals"}, {"readme.txt", "not it"}}), "capitals"},
  };
  for (const auto& [served, installed] : cases) {
    serve(served);
    EXPECT_EQ(sync(), "");
    EXPECT_EQ(testing::readText(list()), installed);
    // No .part file is left after a successful sync.
    EXPECT_FALSE(fs::exists(core::withSuffix(list(), ".part")));
  }
}

TEST_F(ServerList, AFailureKeepsTheListTheGameHas) {
  const std::string before = testing::readText(list());
  // present false removes the host file, so the fetch gets 404.
  struct Case {
    std::string served;  // empty optional body: the host has no list
    bool present;
    std::string error;
  };
  const Case cases[] = {
      {"", true, "serverlist vazia no servidor"},
      {zipped({{"readme.txt", "no list here"}}), true, "serverlist.zip não contém serverlist.txt"},
      {"PK not really an archive", true, "serverlist.zip inválido: "},
      {"", false, "baixar serverlist: status code 404"},
  };
  for (const auto& c : cases) {
    if (c.present) {
      serve(c.served);
    } else {
      fs::remove(hostDir_ / "serverlist.txt");
    }
    // Matches by prefix, since some messages carry details after it.
    EXPECT_TRUE(sync().starts_with(c.error)) << sync();
    EXPECT_EQ(testing::readText(list()), before);
    EXPECT_FALSE(fs::exists(core::withSuffix(list(), ".part")));
  }

  // A manager never given an update address fails with the not-configured message.
  Manager unset;
  unset.setInstallPath(game_ / "element");
  EXPECT_EQ(unset.syncServerList(core::Context::background(), nullptr).error().message(),
            "URL de updates não configurada");
}

}  // namespace
}  // namespace corvane::updater
