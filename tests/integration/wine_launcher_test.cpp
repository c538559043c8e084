// The Windows launcher (corvane-launcher.exe, run by Wine) as an administrator
// drives it headless, against the reference update host on 127.0.0.1: a full
// install from packages, an update, a verification that repairs, and a file by
// file install paused and resumed. Its files are compared byte for byte with
// what was published. Then the game: the Windows stand-in client started
// plainly and signed in, followed and ended. The Windows build's tests run this program with
// CORVANE_WINDOWS_LAUNCHER and CORVANE_WINDOWS_FAKECLIENT naming the
// executables; the Linux build only builds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "support/eventually.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/temp_dir.h"
#include "support/zero_files.h"
#include "synth_client.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

fs::path windowsProgram(const char* variable) {
  const char* exe = std::getenv(variable);
  return exe != nullptr ? core::pathFromUtf8(exe) : fs::path();
}
fs::path windowsLauncher() { return windowsProgram("CORVANE_WINDOWS_LAUNCHER"); }
fs::path windowsFakeClient() { return windowsProgram("CORVANE_WINDOWS_FAKECLIENT"); }

class WineLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windowsLauncher().empty()) {
      GTEST_SKIP() << "CORVANE_WINDOWS_LAUNCHER is not set (the Windows build's tests set it)";
    }
    testing::LauncherEnvFile env = world_.panelEnv("https://127.0.0.1:9");
    env.updateServerURL = world_.host().baseURL();
    world_.writeLauncherEnv(env);
  }

  // Version `v` of a small synthetic client, published over the one before,
  // with the host's GBK server list.
  void publish(int v) {
    synthclient::Shape shape;
    shape.files = 60;
    shape.totalBytes = 6u << 20;
    ASSERT_TRUE(synthclient::writeClient(versions_ / std::to_string(v), v, shape));
    std::optional<fs::path> previous;
    if (v > 1) previous = versions_ / std::to_string(v - 1);
    ASSERT_TRUE(world_.publishClient(v, versions_ / std::to_string(v), previous));
    ASSERT_TRUE(synthclient::writeHostServerList(world_.hostDir() / "serverlist.txt", v, false));
  }
  fs::path client() const { return world_.game() / "element"; }
  // Every file of version `v` outside the user data is in the client, byte for byte.
  void expectClientIs(int v) {
    const fs::path want = versions_ / std::to_string(v);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(want)) {
      const fs::path rel = e.path().lexically_relative(want);
      if (!e.is_regular_file() || *rel.begin() == "userdata") continue;
      ++files;
      EXPECT_TRUE(testing::readText(client() / rel) == testing::readText(e.path())) << rel;
    }
    EXPECT_GT(files, 30);
  }
  static bool seen(testing::HeadlessLauncher& l, const std::string& name,
                   const std::function<bool(const json&)>& want,
                   std::chrono::seconds limit = 120s) {
    return testing::eventually(
        [&] {
          for (const auto& args : l.events(name)) {
            if (args.is_array() && !args.empty() && want(args[0])) return true;
          }
          return false;
        },
        limit);
  }
  static bool completed(const json& v) { return v == true; }

  testing::LauncherWorld world_{
      {.clientKey = "wine-key", .launcherProgram = windowsLauncher(), .updateHost = true}};
  testing::TempDir versions_;
};

TEST_F(WineLauncher, InstallsFromPackagesUpdatesAndRepairsWhatVerificationFinds) {
  publish(1);
  auto l = world_.launch();
  EXPECT_EQ(l->call("CheckSystemStatus")["state"], "NEED_INSTALL");
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(seen(*l, "update-complete", completed)) << l->errors();
  ASSERT_TRUE(seen(*l, "serverlist-updated", completed)) << l->errors();
  expectClientIs(1);
  EXPECT_EQ(l->call("CheckSystemStatus")["localVersion"], "1");
  EXPECT_TRUE(testing::readText(client() / "userdata/server/serverlist.txt") ==
              synthclient::hostServerList(1));

  publish(2);
  EXPECT_EQ(l->call("CheckSystemStatus")["state"], "NEED_UPDATE");
  EXPECT_EQ(l->call("StartUpdateProcess", {"UPDATE"}), "");
  ASSERT_TRUE(testing::eventually([&] { return l->events("update-complete").size() == 2; }, 120s))
      << l->errors();
  expectClientIs(2);
  EXPECT_EQ(world_.host().requests("/update_v2.vpak"), 1);

  // A damaged file and a missing one: verification puts both back.
  fs::path damaged, removed;
  for (const auto& e : fs::recursive_directory_iterator(client() / "data")) {
    if (!e.is_regular_file()) continue;
    if (damaged.empty()) {
      damaged = e.path();
    } else {
      removed = e.path();
      break;
    }
  }
  ASSERT_FALSE(removed.empty());
  testing::writeText(damaged, "not what was published");
  fs::remove(removed);
  l->call("VerifyFiles");
  ASSERT_TRUE(testing::eventually([&] { return l->events("update-complete").size() == 3; }, 120s))
      << l->errors();
  expectClientIs(2);
  EXPECT_EQ(l->call("CheckSystemStatus")["state"], "READY");
  EXPECT_EQ(l->finish(), 0) << l->errors();
}

TEST_F(WineLauncher, AFileByFileInstallPausesAndResumesFromWhatItHad) {
  testing::writeZeros(world_.hostDir() / "data" / "big.pck", 128ull << 20);
  testing::writeText(world_.hostDir() / "version.sw", "1\n");
  testing::writeText(world_.hostDir() / "x64" / "ElementClient_64.exe", "MZ");
  testing::writeText(
      world_.hostDir() / "manifest.json",
      json{{"version", 1},
           {"files",
            {{"data/big.pck", {{"size", 128ull << 20}, {"hash", testing::kZeros128MiBSha256}}},
             {"x64/ElementClient_64.exe", {{"size", 2}, {"hash", crypto::sha256Hex("MZ")}}}}}}
          .dump());
  world_.host().misbehave("/data/big.pck",
                          updatehost::Misbehaviour{.times = 1, .dripBytesPerSecond = 8'000'000});

  auto l = world_.launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(seen(*l, "update-progress", [](const json& e) {
    return e.value("state", "") == "DOWNLOADING" && e.value("filename", "") == "big.pck";
  })) << l->errors();
  l->call("PauseUpdate");
  ASSERT_TRUE(seen(*l, "update-paused", completed)) << l->errors();
  EXPECT_TRUE(l->events("update-complete").empty());
  json s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["isInterrupted"], true);
  const auto kept = fs::file_size(client() / "data" / "big.pck.part");
  EXPECT_GT(kept, 0u);

  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(seen(*l, "update-complete", completed)) << l->errors();
  EXPECT_EQ(world_.host().rangesSeen("/data/big.pck").back(),
            "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(fs::file_size(client() / "data" / "big.pck"), 128ull << 20);
  EXPECT_EQ(testing::readText(client() / "x64" / "ElementClient_64.exe"), "MZ");
  s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "READY");
  EXPECT_EQ(s["localVersion"], "1");
  EXPECT_EQ(l->finish(), 0) << l->errors();
}

// The Windows launcher starts the Windows stand-in client, plainly and signed in
// to an account with the panel's one-time token, follows it and ends it.
class WineGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (windowsLauncher().empty() || windowsFakeClient().empty()) {
      GTEST_SKIP() << "CORVANE_WINDOWS_LAUNCHER and CORVANE_WINDOWS_FAKECLIENT are not set";
    }
    devpanel::Options o = world_.panelOptions();
    o.fixture["config"]["update_server_url"] = "";
    ASSERT_TRUE(world_.startPanel(std::move(o)));
    // However a test ends, its clients do not outlive it by much.
    testing::writeText(world_.x64() / "fakeclient.ini", "exit_after_ms=120000\n");
  }
  bool waitForClients(std::size_t n) {
    return testing::eventually([&] { return world_.fakeClients().size() >= n; }, 60s);
  }

  testing::LauncherWorld world_{{.clientKey = "wine-game-key",
                                 .launcherProgram = windowsLauncher(),
                                 .clientExe = testing::ClientExe::FakeClient,
                                 .fakeClientProgram = windowsFakeClient()}};
};

TEST_F(WineGame, StartsTheClientPlainlyAndSignedInThenEndsIt) {
  constexpr const char* server = "Alpha|||127.0.0.1:29000";
  auto l = world_.launch({.waitForPreload = true});
  EXPECT_EQ(l->call("StartGame", {server}), "");
  ASSERT_TRUE(waitForClients(1)) << l->errors();
  EXPECT_EQ(world_.fakeClients()[0]["args"],
            json::array({"startbypatcher", "area:Alpha", "console:0"}));

  ASSERT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", false, ""}), "OK");
  EXPECT_EQ(l->call("AutoLogin", {"ana_alt", server, "Sombra"}), "");
  ASSERT_TRUE(waitForClients(2)) << l->errors();
  const json args = world_.fakeClients()[1]["args"];
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[1], "user:ana_alt");
  const std::string token = args[2].get<std::string>().substr(4);
  EXPECT_TRUE(world_.panel()->consumeGameToken("ana_alt", token));
  EXPECT_EQ(args[3], "role:Sombra");

  // Both are followed by their Windows process ids, and ended through them.
  ASSERT_TRUE(testing::eventually([&] { return l->call("GetGameSessions").size() == 2; }, 30s));
  std::set<std::int64_t> pids;
  for (const auto& c : world_.fakeClients()) pids.insert(c["pid"].get<std::int64_t>());
  for (const auto& s : l->call("GetGameSessions")) {
    EXPECT_TRUE(pids.contains(s["pid"].get<std::int64_t>())) << s;
  }
  EXPECT_EQ(l->call("KillAllGameSessions"), "2 sessões encerradas.");
  EXPECT_TRUE(testing::eventually([&] { return l->call("HasActiveGameSessions") == false; }, 30s));
  EXPECT_EQ(l->finish(), 0) << l->errors();
}

}  // namespace
}  // namespace corvane
