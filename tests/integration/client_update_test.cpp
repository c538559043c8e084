// Whole clients: published with corvane-publish, installed and updated from the
// test file host, interrupted by a pause or by kill -9 on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "support/client_files.h"
#include "support/launcher_world.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/manager.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A small synthetic client: nested folders, a few sizes, an empty file, a
// launcher-layer file.
void makeClient(const fs::path& root, int variant) {
  testing::RandomBytes bytes(variant);
  testing::writeText(root / "x64" / "ElementClient_64.exe", "MZ" + bytes(100000));
  testing::writeText(root / "data" / "models.pck", bytes(3'000'000));
  testing::writeText(root / "data" / "textures.pck", bytes(2'000'000));
  testing::writeText(root / "data" / "sub" / "deep" / "small.txt",
                     "small " + std::to_string(variant));
  testing::writeText(root / "data" / "empty.flag", "");
  testing::writeText(root / "config" / "element" / "launcher.ini", "[Launcher]\r\n");
  for (int i = 0; i < 40; ++i)
    testing::writeText(root / "data" / "many" / core::pathFromUtf8(std::to_string(i) + ".txt"),
                       bytes(1000));
}

class ClientUpdate : public ::testing::Test {
 protected:
  void publishVersion(int version, const fs::path& client,
                      std::optional<fs::path> previous = std::nullopt) {
    ASSERT_TRUE(world_.publishClient(version, client, previous));
  }
  // Starts update-runner for one run and kills it after `after`, or, with
  // `untilExtracting`, as soon as (and a moment after) a package entry is being
  // written, whatever the speed of the machine.
  void killRun(const std::string& local, const std::string& remote, std::chrono::milliseconds after,
               bool untilExtracting = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(CORVANE_UPDATE_RUNNER, CORVANE_UPDATE_RUNNER, server_.baseURL().c_str(),
              (game_ / "element").c_str(), local.c_str(), remote.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    if (untilExtracting) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!extracting() && std::chrono::steady_clock::now() < deadline &&
             ::waitpid(pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(200us);
      }
    }
    std::this_thread::sleep_for(after);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  bool extracting() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(game_ / "element", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".extracting") return true;
    }
    return false;
  }
  std::string run(Manager& m, const std::string& local, const std::string& remote) {
    auto st = m.process(core::Context::background(), local, remote, "UPDATE", nullptr);
    return st ? "" : st.error().message();
  }
  Manager manager() {
    DownloadSettings s;
    s.retryUnit = s.smallRetryFirst = s.smallRetrySecond = 5ms;
    return Manager(s);
  }

  // No launcher: the updater runs in this process (or in update-runner).
  testing::LauncherWorld world_{{.launcher = false, .updateHost = true}};
  const testing::TempDir& game_ = world_.game();
  const testing::TempDir& host_ = world_.hostDir();
  updatehost::UpdateHost& server_ = world_.host();
  testing::TempDir v1_, v2_;
};

TEST_F(ClientUpdate, FileByFileInstallAndAnUpdateThatFetchesOnlyChanges) {
  makeClient(v1_.path(), 1);
  publishVersion(1, v1_.path());
  fs::remove(host_ / "patches.json");  // a host that serves single files only
  Manager m = manager();
  m.setInstallPath(game_ / "element");
  m.applyRuntimeConfig(server_.baseURL(), false);
  ASSERT_EQ(run(m, "0", "1"), "");
  testing::expectClientInstalled(game_.path(), v1_.path());

  makeClient(v2_.path(), 1);  // the same bytes...
  testing::writeText(v2_ / "data" / "sub" / "deep" / "small.txt", "changed in v2");
  testing::writeText(v2_ / "data" / "new.txt", "added in v2");
  publishVersion(2, v2_.path(), v1_.path());
  fs::remove(host_ / "patches.json");
  const int modelsBefore = server_.requests("/data/models.pck");
  ASSERT_EQ(run(m, "1", "2"), "");
  testing::expectClientInstalled(game_.path(), v2_.path());
  EXPECT_EQ(server_.requests("/data/models.pck"), modelsBefore);  // unchanged: not fetched again
  EXPECT_EQ(server_.requests("/data/new.txt"), 1);
}

TEST_F(ClientUpdate, PackagesInstallAndAPausedExtractionIsAppliedAgain) {
  makeClient(v1_.path(), 3);
  publishVersion(1, v1_.path());
  Manager m = manager();
  m.setInstallPath(game_ / "element");
  m.applyRuntimeConfig(server_.baseURL(), false);

  // Pause as soon as extraction is under way. A queue of one event keeps the
  // run in step with this reader.
  ProgressQueue q(1);
  const core::Context install = core::Context::background().withCancel();
  std::thread pauser([&] {
    while (auto e = q.pop()) {
      if (e->state == kStateInstalling && e->filename.starts_with("Instalando: ") &&
          e->filename.find("preparando") == std::string::npos) {
        pauseRun(install);
      }
    }
  });
  auto st = m.process(install, "0", "1", "INSTALL", &q);
  q.close();
  pauser.join();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(m.checkInterrupted());

  ASSERT_EQ(run(m, "0", "1"), "");  // the next run, a context of its own
  testing::expectClientInstalled(game_.path(), v1_.path());
  for (const auto& e : fs::directory_iterator(game_ / "corvane_data" / "tmp"))
    ADD_FAILURE() << "left: " << e.path();
}

TEST_F(ClientUpdate, KillNineAtAnyMomentNeverLeavesAHalfWrittenFile) {
  makeClient(v1_.path(), 5);
  publishVersion(1, v1_.path());
  fs::remove(host_ / "patches.json");
  server_.misbehave("/data/models.pck", updatehost::Misbehaviour{.dripBytesPerSecond = 4'000'000});
  std::mt19937 gen(11);
  for (int round = 0; round < 4; ++round) {
    killRun("0", "1", std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 600)(gen)));
    // Whatever is in place is either absent or complete: never a torn file. A
    // kill that came before the client folder existed leaves nothing to look at.
    if (!fs::exists(game_ / "element")) continue;
    for (const auto& e : fs::recursive_directory_iterator(game_ / "element")) {
      const std::string rel =
          core::pathToGenericUtf8(e.path().lexically_relative(game_ / "element"));
      if (!e.is_regular_file() || rel.ends_with(".part") || rel.starts_with("corvane_data"))
        continue;
      ASSERT_TRUE(fs::exists(v1_ / rel)) << rel;
      EXPECT_TRUE(crypto::sha256FileHex(e.path()).value() ==
                  crypto::sha256FileHex(v1_ / rel).value())
          << rel;
    }
  }
  Manager m = manager();
  m.setInstallPath(game_ / "element");
  m.applyRuntimeConfig(server_.baseURL(), false);
  ASSERT_EQ(run(m, "0", "1"), "");
  testing::expectClientInstalled(game_.path(), v1_.path());
}

TEST_F(ClientUpdate, KillNineDuringAPackageUpdateLeavesEveryFileOldOrNew) {
  makeClient(v1_.path(), 3);
  publishVersion(1, v1_.path());
  Manager m = manager();
  m.setInstallPath(game_ / "element");
  m.applyRuntimeConfig(server_.baseURL(), false);
  ASSERT_EQ(run(m, "0", "1"), "");

  makeClient(v2_.path(), 4);  // every file changes
  testing::writeText(v2_ / "data" / "only_in_v2.txt", "new in v2");
  publishVersion(2, v2_.path(), v1_.path());
  auto sameAs = [](const fs::path& a, const fs::path& b) {
    return fs::exists(b) && crypto::sha256FileHex(a).value() == crypto::sha256FileHex(b).value();
  };
  std::mt19937 gen(23);
  for (int round = 0; round < 6; ++round) {
    // Each run applies the update package again from "1", so every round has an
    // extraction to cut short.
    killRun("1", "2", std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 15)(gen)),
            true);
    // A file of the old client is never absent or partial: old bytes or new.
    for (const auto& e : fs::recursive_directory_iterator(v1_.path())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = core::pathToGenericUtf8(e.path().lexically_relative(v1_.path()));
      const fs::path name = core::pathFromUtf8(rel);
      const fs::path installed =
          rel.starts_with("config/") ? game_.path() / name : game_ / "element" / name;
      ASSERT_TRUE(fs::exists(installed)) << rel << " vanished (round " << round << ")";
      EXPECT_TRUE(sameAs(installed, e.path()) || sameAs(installed, v2_ / rel))
          << rel << " torn (round " << round << ")";
    }
    const fs::path added = game_ / "element" / "data" / "only_in_v2.txt";
    EXPECT_TRUE(!fs::exists(added) || testing::readText(added) == "new in v2");
  }
  ASSERT_EQ(run(m, "1", "2"), "");
  testing::expectClientInstalled(game_.path(), v2_.path());
}

}  // namespace
}  // namespace corvane::updater
