// The per-file update mode against the test file host with real folders.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/manager.h"
#include "updater/update_state.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using updatehost::Misbehaviour;

// Fixture for per-file runs. Each test gets fresh temporary folders for the game and the host, and
// a manager installing into game_/element. publish fills manifest_, and run writes it to the host.
class PerFile : public ::testing::Test {
 protected:
  // Retry, integrity-retry and tick delays are set to a few milliseconds, so tests that force five
  // failed attempts or a stalled manifest finish quickly. The 50 ms manifest tick is well under
  // the 300 ms stall used by the manifest fetch test.
  void SetUp() override {
    DownloadSettings s;
    s.stream.readTimeout = 1s;
    s.retryUnit = 5ms;
    s.smallRetryFirst = 5ms;
    s.smallRetrySecond = 5ms;
    s.integrityRetryUnit = 5ms;
    s.manifestTick = 50ms;
    manager_ = std::make_unique<Manager>(s);
    // The install path is game_/element, so game_ itself stands for the folder beside the client.
    // The tests expect config files there and no launcher files there.
    manager_->setInstallPath(game_ / "element");
    // Points the manager at the test host's base address.
    manager_->applyRuntimeConfig(host_.baseURL(), true);
  }

  // Publishes a file on the host and lists it in the manifest.
  void publish(const std::string& rel, const std::string& content) {
    // A key such as "data\\models.pck" stays as the manifest key. The host file and the "path"
    // field use "data/models.pck".
    std::string slashed = rel;
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    testing::writeText(hostRoot_ / core::pathFromUtf8(slashed), content);
    // Size and SHA-256 hex of the exact content are listed, so the updater can check each download
    // against them.
    manifest_["files"][rel] = {
        {"path", slashed}, {"size", content.size()}, {"hash", crypto::sha256Hex(content)}};
  }
  void writeManifest() { testing::writeText(hostRoot_ / "manifest.json", manifest_.dump()); }

  // One run under `ctx` (its own context, which a pause ends).
  std::vector<ProgressEvent> run(const std::string& local, std::string* error = nullptr,
                                 const core::Context& ctx = core::Context::background()) {
    // The manifest is rewritten on every run, so files published between runs (such as b.bin
    // below) are listed.
    writeManifest();
    ProgressQueue q(10000);
    // The manifest is fetched with a background context, so a context paused before the run
    // affects only processPerFile.
    auto m = manager_->fetchManifest(core::Context::background(), &q);
    EXPECT_TRUE(m) << (m ? "" : m.error().message());
    if (!m) return {};
    // "1532" matches the manifest's version.
    auto st = manager_->processPerFile(ctx, *m, local, "1532", &q);
    // With an error pointer the failure goes to the caller instead of failing the test.
    if (error)
      *error = st ? "" : st.error().message();
    else
      EXPECT_TRUE(st) << st.error().message();
    // Closing first lets pop return empty once the buffered events are drained, which ends the
    // loop below.
    q.close();
    std::vector<ProgressEvent> events;
    while (auto e = q.pop()) events.push_back(*e);
    return events;
  }

  // True when any event of the run carries the given state.
  static bool has(const std::vector<ProgressEvent>& events, std::string_view state) {
    return std::any_of(events.begin(), events.end(),
                       [&](const ProgressEvent& e) { return e.state == state; });
  }

  testing::TempDir game_;
  testing::TempDir hostRootDir_;
  // Declaration order matters: hostRoot_ reads hostRootDir_, and host_ reads hostRoot_.
  fs::path hostRoot_ = hostRootDir_.path();
  updatehost::UpdateHost host_{hostRoot_};
  std::unique_ptr<Manager> manager_;
  json manifest_ = {
      {"version", 1532}, {"files", json::object()}, {"dirs", json::array({"data", "x64"})}};
};

TEST_F(PerFile, AFreshInstallPlacesEveryFileAndSkipsTheIgnoredOnes) {
  // The backslash key must still install under element/data.
  publish("data\\models.pck", std::string(200000, 'm'));
  publish("x64/ElementClient_64.exe", "MZ binary");
  // Files under config/ are installed beside the client folder, not inside it.
  publish("config/element/launcher.ini", "[Launcher]\r\n");
  publish("data/space name ção.txt", "escaped");
  // Files under userdata are never downloaded.
  publish("userdata/accounts.txt", "never downloaded");
  // A size-0 entry with an empty hash is not downloaded. The ten-byte file already in place must
  // be cut to zero bytes.
  manifest_["files"]["data/marker.flag"] = {
      {"path", "data/marker.flag"}, {"size", 0}, {"hash", ""}};
  testing::writeText(game_ / "element" / "data" / "marker.flag", "ten bytes!");

  const auto events = run("0");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "models.pck").size(), 200000u);
  EXPECT_EQ(testing::readText(game_ / "element" / "x64" / "ElementClient_64.exe"), "MZ binary");
  EXPECT_EQ(testing::readText(game_ / "config" / "element" / "launcher.ini"),
            "[Launcher]\r\n");  // beside the launcher
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "space name ção.txt"), "escaped");
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "marker.flag"),
            0u);  // truncated, not downloaded
  EXPECT_FALSE(fs::exists(game_ / "element" / "userdata" / "accounts.txt"));
  EXPECT_EQ(host_.requests("/data/marker.flag"), 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().state, kStateCompleted);
  EXPECT_EQ(events.back().totalPercent, 100);
  // A completed run removes the interruption record.
  EXPECT_FALSE(fs::exists(updateStatePath(game_ / "element")));
}

// A second run finds every file already in place. It emits no downloading event, and the host sees
// only the first run's single request.
TEST_F(PerFile, NothingPendingCompletesWithoutDownloading) {
  publish("data/a.bin", "aaa");
  run("0");
  const auto again = run("0");
  EXPECT_FALSE(has(again, kStateDownloading));
  EXPECT_EQ(again.back().state, kStateCompleted);
  EXPECT_EQ(host_.requests("/data/a.bin"), 1);
}

// A .part file holding 4,000,000 of 10,000,000 bytes counts as done. The first downloading event
// reports 4e6/1e7 = 40 %, and the request asks for "bytes=4000000-".
TEST_F(PerFile, APartialDownloadCountsAsDoneAndResumes) {
  const std::string big(10'000'000, 'b');
  publish("data/big.bin", big);
  testing::writeText(game_ / "element" / "data" / "big.bin.part", big.substr(0, 4'000'000));
  const auto events = run("0");
  const auto first = std::find_if(events.begin(), events.end(), [](const ProgressEvent& e) {
    return e.state == kStateDownloading;
  });
  ASSERT_NE(first, events.end());
  EXPECT_DOUBLE_EQ(first->totalPercent, 40);
  EXPECT_EQ(host_.rangesSeen("/data/big.bin"), std::vector<std::string>{"bytes=4000000-"});
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "big.bin"), 10'000'000u);
}

TEST_F(PerFile, ABadDownloadIsFetchedAgainAndTheFifthFailureEndsTheRun) {
  publish("data/a.bin", "the right bytes");
  // The first two responses carry the wrong bytes and the third is correct, so the file is fetched
  // three times and still lands right.
  host_.misbehave("/data/a.bin",
                  Misbehaviour{.times = 2, .content = std::string("the WRONG bytes")});
  run("0");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.bin"), "the right bytes");
  EXPECT_EQ(host_.requests("/data/a.bin"), 3);

  publish("data/b.bin", "the right bytes");
  // Here every response is wrong, so five attempts are made and the run fails with the hash error.
  host_.misbehave("/data/b.bin", Misbehaviour{.content = std::string("the WRONG bytes")});
  std::string error;
  run("0", &error);
  EXPECT_TRUE(error.starts_with("falha ao validar data/b.bin após 5 tentativas: hash incorreto"))
      << error;
  EXPECT_EQ(host_.requests("/data/b.bin"), 5);
  EXPECT_TRUE(fs::exists(updateStatePath(game_ / "element")));  // the run stays interrupted
}

TEST_F(PerFile, MissingFilesEndTheRunAsTheHostDeserves) {
  for (const char* name : {"data/m1.bin", "data/m2.bin", "data/m3.bin", "data/m4.bin"}) {
    publish(name, "x");
    // Each of the four files answers 404.
    host_.misbehave(std::string("/") + name, Misbehaviour{.status = 404});
  }
  std::string error;
  run("0", &error);
  // The message counts all four files but names only the first three.
  EXPECT_EQ(
      error,
      "4 arquivo(s) não encontrados no servidor de updates: data/m1.bin, data/m2.bin, data/m3.bin");

  // Once the host offers a full package in patches.json, the error changes to pointing the player
  // at the package repair.
  testing::writeText(hostRoot_ / "patches.json",
                     R"({"full":{"version":1532,"file":"full_v1532.vpak"}})");
  run("0", &error);
  EXPECT_EQ(error, "arquivos individuais indisponíveis no CDN; use o reparo via pacote (.vpak)");
  EXPECT_EQ(host_.requests("/data/m4.bin"), 1);  // the second run stopped after three
}

// The context is paused before the run starts. The run reports a pause, writes no file and keeps
// the interruption record. The next run, under the background context, completes and clears the
// record.
TEST_F(PerFile, APauseEndsTheRunWithTheRecordKept) {
  publish("data/a.bin", "aaa");
  const core::Context paused = core::Context::background().withCancel();
  pauseRun(paused);
  const auto events = run("0", nullptr, paused);
  EXPECT_TRUE(has(events, kStatePaused));
  EXPECT_FALSE(fs::exists(game_ / "element" / "data" / "a.bin"));
  EXPECT_TRUE(manager_->checkInterrupted());
  run("0");  // the next run, a context of its own
  EXPECT_FALSE(manager_->checkInterrupted());
}

TEST_F(PerFile, AHostileManifestNeverWritesOutsideItsPlaces) {
  testing::writeText(game_ / "element" / "userdata" / "accounts.txt", "the player's own");
  // Keys that name the player's data, or the launcher's own files beside the
  // client by way of its layer's prefix; the host serves them where an HTTP
  // client's address resolves them.
  const std::pair<const char*, const char*> hostile[] = {
      {"x/../userdata/accounts.txt", "userdata/accounts.txt"},
      {"./userdata/accounts.txt", "userdata/accounts.txt"},
      {"data\\..\\userdata\\accounts.txt", "userdata/accounts.txt"},
      {"config/../launcher.env", "launcher.env"},
      {"config/../corvane-launcher", "corvane-launcher"},
      {"config/../corvane_data/updater.dat", "corvane_data/updater.dat"},
      {"../launcher.env", "launcher.env"},
      {"x/../../corvane-launcher", "corvane-launcher"},
  };
  const std::string bytes = "from the host";
  // The host serves each file where its key resolves, so a download would succeed if the updater
  // followed the key outside its places.
  for (const auto& [key, served] : hostile) {
    testing::writeText(hostRoot_ / core::pathFromUtf8(served), bytes);
    manifest_["files"][key] = {
        {"path", key}, {"size", bytes.size()}, {"hash", crypto::sha256Hex(bytes)}};
  }
  // One ordinary file keeps the run completing normally.
  publish("data/real.bin", "a real file");
  // An empty file whose place holds a link to something outside the client.
  testing::TempDir elsewhere;
  testing::writeText(elsewhere / "precious", "must stay");
  fs::create_directories(game_ / "element" / "data");
  // marker.flag is a symbolic link to a file outside the game folder. Emptying the entry must
  // replace the link, not write through it.
  fs::create_symlink(elsewhere / "precious", game_ / "element" / "data" / "marker.flag");
  manifest_["files"]["data/marker.flag"] = {
      {"path", "data/marker.flag"}, {"size", 0}, {"hash", ""}};

  const auto events = run("0");
  EXPECT_EQ(events.back().state, kStateCompleted);
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "real.bin"), "a real file");
  EXPECT_EQ(testing::readText(game_ / "element" / "userdata" / "accounts.txt"), "the player's own");
  for (const char* launcherFile :
       {"launcher.env", "corvane-launcher", "corvane_data/updater.dat"}) {
    EXPECT_FALSE(fs::exists(game_ / launcherFile)) << launcherFile;
  }
  EXPECT_EQ(testing::readText(elsewhere / "precious"), "must stay");
  // The link is gone and an empty regular file takes its place, while the outside file keeps its
  // text.
  EXPECT_FALSE(fs::is_symlink(game_ / "element" / "data" / "marker.flag"));
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "marker.flag"), 0u);
}

TEST_F(PerFile, AMissingFileIsToldByItsStatusNeverByItsName) {
  // "404" in the address of a file whose transfer keeps breaking is not a
  // missing file: the run fails for the transfer.
  publish("data/tex404.bin", std::string(50000, 't'));
  // The host keeps breaking the transfer, so the failure is a download error, not the missing-file
  // message.
  host_.misbehave("/data/tex404.bin", Misbehaviour{.resetAfter = 1000});
  std::string error;
  run("0", &error);
  EXPECT_TRUE(error.starts_with("falha ao baixar data/tex404.bin: ")) << error;
}

TEST_F(PerFile, AStopWithoutAPauseNeverEndsTheRunAsComplete) {
  // A pause taken back at once: the paused run's context is its own, so the
  // next run never sees that stop, and ends only with every file there.
  publish("data/a.bin", std::string(300000, 'a'));
  publish("data/b.bin", std::string(300000, 'b'));
  // The paused context belongs to no run, so the run below under the background context must still
  // finish both files.
  pauseRun(core::Context::background().withCancel());
  const auto events = run("0");
  EXPECT_EQ(events.back().state, kStateCompleted);
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "a.bin"), 300000u);
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "b.bin"), 300000u);
}

TEST_F(PerFile, PausesAndResumesRacingARunNeverReportMissingFilesAsComplete) {
  for (int i = 0; i < 12; ++i)
    publish("data/f" + std::to_string(i) + ".bin",
            std::string(40000u + static_cast<unsigned>(i), 'x'));
  // f5 is sent at 200,000 bytes per second, so its 40,005 bytes take about 0.2 s. That gives the
  // toggler time to pause runs midway.
  host_.misbehave("/data/f5.bin", Misbehaviour{.dripBytesPerSecond = 200000});
  // Each round is a run of its own (the resume); the toggler pauses the run of
  // the moment.
  std::mutex runMu;
  // The context of the round now running, which the toggler pauses.
  core::Context current = core::Context::background().withCancel();  // guarded by runMu
  // Each round gets a new cancelable context, stored under the lock, so the toggler always pauses
  // the live run.
  auto nextRun = [&] {
    std::lock_guard lock(runMu);
    current = core::Context::background().withCancel();
    return current;
  };
  std::atomic<bool> racing{true};
  std::thread toggler([&] {
    // A fixed seed makes the pause timing repeat from run to run.
    std::mt19937 gen(7);
    while (racing) {
      {
        std::lock_guard lock(runMu);
        pauseRun(current);
      }
      // Between pauses the toggler sleeps 0 to 6000 microseconds.
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 6000)(gen)));
    }
  });
  // A round that did not end COMPLETED must leave the record in place. One that did must have all
  // twelve files at their exact sizes (40000 + i) and no record.
  auto expectConsistent = [&](const std::vector<ProgressEvent>& events) {
    if (events.empty() || events.back().state != kStateCompleted) {
      EXPECT_TRUE(manager_->checkInterrupted());  // paused: still interrupted
      return;
    }
    for (int i = 0; i < 12; ++i) {
      const fs::path f =
          game_ / "element" / "data" / core::pathFromUtf8("f" + std::to_string(i) + ".bin");
      ASSERT_TRUE(fs::exists(f)) << f << " missing after COMPLETED";
      EXPECT_EQ(fs::file_size(f), 40000u + static_cast<unsigned>(i)) << f;
    }
    EXPECT_FALSE(manager_->checkInterrupted());
  };
  for (int round = 0; round < 8; ++round) expectConsistent(run("0", nullptr, nextRun()));
  // The toggler stops before the last run, so that run must complete.
  racing = false;
  toggler.join();
  const auto last = run("0");
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().state, kStateCompleted);
  expectConsistent(last);
}

TEST_F(PerFile, TheManifestFetchReportsWhileItWaitsAndFailsClearly) {
  writeManifest();
  // The host stalls the first manifest response for 300 ms, six ticks of 50 ms. The test expects
  // at least one waiting event with totalPercent 1.
  host_.misbehave("/manifest.json", Misbehaviour{.times = 1, .stallAt = 2, .stallFor = 300ms});
  ProgressQueue q(100);
  ASSERT_TRUE(manager_->fetchManifest(core::Context::background(), &q));
  q.close();
  bool ticked = false;
  while (auto e = q.pop())
    ticked |= e->filename.starts_with("Baixando informações... (") && e->totalPercent == 1;
  EXPECT_TRUE(ticked);

  // A server error gives the offline message.
  host_.misbehave("/manifest.json", Misbehaviour{.status = 500});
  EXPECT_EQ(manager_->fetchManifest(core::Context::background(), nullptr).error().message(),
            "servidor offline ou informações indisponível");
  // A body that is not a manifest gives a message starting "informações inválidas: ".
  host_.misbehave("/manifest.json", Misbehaviour{.content = std::string("[not a manifest")});
  EXPECT_TRUE(manager_->fetchManifest(core::Context::background(), nullptr)
                  .error()
                  .message()
                  .starts_with("informações inválidas: "));
}

}  // namespace
}  // namespace corvane::updater
