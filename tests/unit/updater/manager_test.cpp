/*
 * Unit tests for the updater's version rules, base-address handling, run pausing, parallel file
 * checks, the interrupted-update record and the progress queue. The version tests call the free
 * functions against temporary folders and a scoped environment. The Manager tests build a fresh
 * Manager for each test and point it at a temporary install folder wherever files matter. Several
 * expectations hold Portuguese messages and log lines word for word, so changing that text means
 * changing these tests too.
 */
#include "updater/manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/parallel_check.h"
#include "updater/update_state.h"
#include "updater/versions.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Versions, NormalizeAndParse) {
  const std::pair<const char*, const char*> urls[] = {
      {"   ", ""},
      {"cdn.example/updates", "https://cdn.example/updates/"},
      {"HTTP://cdn.example", "HTTP://cdn.example/"},
      {" https://cdn.example/ ", "https://cdn.example/"},
      {"http://127.0.0.1:8080/x//", "http://127.0.0.1:8080/x//"},
  };
  for (const auto& [in, want] : urls) EXPECT_EQ(NormalizeBaseURL(in), want) << in;
  // Only a plain non-negative decimal, optionally padded with blanks, parses. A sign, letters,
  // trailing characters or no text at all give 0.
  const std::pair<const char*, std::int64_t> versions[] = {
      {"?", 0}, {"-4", 0}, {"abc", 0}, {" 17 ", 17}, {"", 0}, {"12x", 0}, {"1532", 1532}};
  for (const auto& [in, want] : versions) EXPECT_EQ(parseVersion(in), want) << in;
}

TEST(Versions, ClientFilesAndTheRulesThatUseThem) {
  testing::TempDir root;
  EXPECT_EQ(ReadClientGameVersion(root.path()), 0);
  EXPECT_FALSE(GameClientInstalled(root.path()));
  EXPECT_FALSE(GameClientInstalled(""));
  // With an empty folder there is no client, so a zero local version stays 0 and the patch start
  // is 0 as well.
  EXPECT_EQ(EffectiveUpdaterLocalVersion(0, 0, 5, 160, root.path()), 0);
  EXPECT_EQ(ResolvePatchFromVersion(0, 0, 160, root.path()), 0);
  // A positive local version is used as given, and a negative one is clamped to 0.
  EXPECT_EQ(EffectiveUpdaterLocalVersion(5, 0, 3, 160, root.path()), 5);
  EXPECT_EQ(EffectiveUpdaterLocalVersion(-2, 0, 3, 160, root.path()), 0);
  EXPECT_EQ(EffectiveUpdaterLocalVersion(0, 170, 3, 160, root.path()),
            1);  // a complete client from elsewhere

  // The copy inside the client folder, with more fields after the version.
  testing::writeText(root / "element" / "config" / "element" / "version.sw", "  170 build-7\n");
  EXPECT_EQ(ReadClientGameVersion(root.path()), 170);
  EXPECT_EQ(ResolvePatchFromVersion(0, 170, 160, root.path()), 1);
  testing::writeText(root / "config" / "element" / "version.sw",
                     "-3");  // first place unusable: second wins
  EXPECT_EQ(ReadClientGameVersion(root.path()), 170);

  testing::TempDir exeOnly;
  // An executable alone at this place counts as an installed client even without a version file. A
  // zero local version then becomes 1, while a nonzero patch start of 7 is kept.
  testing::writeText(exeOnly / "element" / "x64" / "elementclient_64.exe", "MZ");
  EXPECT_TRUE(GameClientInstalled(exeOnly.path()));
  EXPECT_EQ(EffectiveUpdaterLocalVersion(0, 0, 10, 160, exeOnly.path()), 1);
  EXPECT_EQ(ResolvePatchFromVersion(0, 0, 160, exeOnly.path()), 1);
  EXPECT_EQ(ResolvePatchFromVersion(7, 0, 160, exeOnly.path()), 7);

  // A client root named element maps to its parent as the launcher folder, with or without a
  // trailing separator. A folder with any other name is its own launcher folder.
  EXPECT_EQ(client::ClientLayout::ofClientRoot("/games/corvane/element").launcherFolder(),
            fs::path("/games/corvane"));
  EXPECT_EQ(client::ClientLayout::ofClientRoot("/games/corvane/element/").launcherFolder(),
            fs::path("/games/corvane"));
  EXPECT_EQ(client::ClientLayout::ofClientRoot("/games/corvane/client").launcherFolder(),
            fs::path("/games/corvane/client"));
}

TEST(Versions, BaselineFromTheEnvironment) {
  testing::ScopedEnv env;
  // Zero, negative and non-numeric values fall back to the default 160, and a padded positive
  // number is used.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 160}, {"-5", 160}, {"abc", 160}, {" 200 ", 200}};
  for (const auto& [value, want] : cases) {
    env.set(std::string(kBaselineVariable), value);
    EXPECT_EQ(DefaultInitBaselineGameVersion(), want) << value;
  }
  env.unset(std::string(kBaselineVariable));
  EXPECT_EQ(DefaultInitBaselineGameVersion(), 160);
}

TEST(ManagerTest, AddressesPauseAndResume) {
  Manager m;
  m.ensureBaseURL({"", "   ", "cdn.example/u"});
  EXPECT_EQ(m.baseURL(), "https://cdn.example/u/");
  m.ensureBaseURL({"other.example"});
  EXPECT_EQ(m.baseURL(), "https://cdn.example/u/");  // a set address ignores candidates
  // A blank runtime address keeps the current one while the flag still switches logging on. A
  // non-blank address replaces the current one even though an address was already set.
  m.applyRuntimeConfig("  ", true);
  EXPECT_EQ(m.baseURL(), "https://cdn.example/u/");
  EXPECT_TRUE(m.logsEnabled());
  m.applyRuntimeConfig("http://127.0.0.1:9/", false);
  EXPECT_EQ(m.baseURL(), "http://127.0.0.1:9/");

  // A pause stops the run it is given (its own context); the next run has a
  // context of its own.
  const core::Context run = core::Context::background().withCancel();
  // Pausing cancels the given context and marks it paused. A context created afterwards carries
  // neither mark.
  pauseRun(run);
  pauseRun(run);  // never waits, once is enough
  EXPECT_TRUE(pausedRun(run));
  EXPECT_TRUE(run.done());
  const core::Context next = core::Context::background().withCancel();
  EXPECT_FALSE(pausedRun(next));
  EXPECT_FALSE(next.done());
}

TEST(ManagerTest, PauseAndResumeRacingNeverLeaveAStopWithoutThePause) {
  // A stop without the pause made a run end early and report its files as
  // complete. Whatever order a pause and the next run's start (the resume)
  // interleave in, a stopped run is a paused one.
  for (int round = 0; round < 10000; ++round) {
    const core::Context run = core::Context::background().withCancel();
    core::Context next = core::Context::background();
    std::atomic<int> ready{0};
    // A spin barrier: each thread waits until both have arrived, so the pause and the new run's
    // creation start as close together as possible.
    auto together = [&] {
      ++ready;
      while (ready.load() < 2) {
      }
    };
    std::thread pauser([&] {
      together();
      pauseRun(run);
    });
    std::thread resumer([&] {
      together();
      next = core::Context::background().withCancel();
    });
    pauser.join();
    resumer.join();
    // The checks run after both joins, so they see the final state: any context that ended up
    // cancelled must also report itself paused.
    ASSERT_TRUE(!run.done() || pausedRun(run)) << "round " << round;
    ASSERT_TRUE(!next.done() || pausedRun(next)) << "round " << round;
  }
}

TEST(ManagerTest, AFileNobodyCouldCheckCountsAsInconsistent) {
  std::vector<std::string> paths;
  // 40 paths over 4 workers give each worker several files, so results and progress arrive out of
  // order.
  for (int i = 0; i < 40; ++i) paths.push_back("data/" + std::to_string(i) + ".pck");
  std::atomic<std::size_t> lastSeen{0};
  auto bad = checkInParallel(
      core::Context::background(), paths, 4,
      [](const std::string& rel) {
        // A check that throws counts its file as inconsistent, and a skipped file is left out of
        // the result.
        if (rel == "data/7.pck") throw std::runtime_error("leitura impossível");
        if (rel == "data/9.pck") return CheckOutcome::Skipped;
        return rel == "data/3.pck" ? CheckOutcome::Inconsistent : CheckOutcome::Consistent;
      },
      [&](std::size_t processed) {
        std::size_t seen = lastSeen.load();
        // Progress calls come from several threads and may arrive out of order, so the
        // compare-and-swap loop keeps only the largest count seen.
        while (processed > seen && !lastSeen.compare_exchange_weak(seen, processed)) {
        }
      });
  // The order of the result depends on the workers, so it is sorted before the comparison.
  std::sort(bad.begin(), bad.end());
  EXPECT_EQ(bad, (std::vector<std::string>{"data/3.pck", "data/7.pck"}));
  EXPECT_LE(lastSeen.load(), paths.size());
}

TEST(ManagerTest, InterruptedRecordMovesFromTheOlderPlace) {
  testing::TempDir root;
  const fs::path install = root / "element";
  Manager m;
  m.setInstallPath(install);
  EXPECT_FALSE(m.checkInterrupted());

  // The older place is the corvane_data folder beside the install folder, one level above the
  // client.
  testing::writeText(root / "corvane_data" / "update_state.json",
                     R"({"remoteVersion":"1532","startedAt":1700000000,"pendingCount":0})");
  EXPECT_FALSE(m.checkInterrupted());  // nothing pending: left where it is
  EXPECT_TRUE(fs::exists(root / "corvane_data" / "update_state.json"));

  testing::writeText(root / "corvane_data" / "update_state.json",
                     R"({"remoteVersion":"1532","startedAt":1700000000,"pendingCount":3})");
  // With files pending, the record moves under the install folder with its three fields intact,
  // and the older copy is removed.
  EXPECT_TRUE(m.checkInterrupted());
  EXPECT_FALSE(fs::exists(root / "corvane_data" / "update_state.json"));
  auto moved = readUpdateState(install / "corvane_data" / "update_state.json");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (UpdateState{"1532", 1700000000, 3}));

  // The record written here reads back with a start time later than the fixture's. Clearing it
  // leaves nothing to report.
  writeUpdateState(install, "1600", 0, 5);
  EXPECT_GT(readUpdateState(updateStatePath(install))->startedAt, 1700000000);
  clearUpdateState(install);
  EXPECT_FALSE(m.checkInterrupted());
  // The filesystem root has no folder above it, so it has no older place.
  EXPECT_FALSE(legacyUpdateStatePath("/"));
}

TEST(ManagerTest, AFullProgressQueueDropsTheEventAfterItsLimitAndSaysSo) {
  testing::TempDir root;
  Manager m;
  m.setInstallPath(root / "element");
  // Logging is on so that the dropped event leaves a line in the trace log under corvane_data
  // beside the install folder.
  m.applyRuntimeConfig("", true);
  // With capacity 1, the first event fills the queue and the second finds it full.
  ProgressQueue q(1);
  m.emit(&q, {std::string(kStateChecking), "a", 0, 0, "", "", ""});
  const auto start = std::chrono::steady_clock::now();
  m.emit(&q, {std::string(kStateChecking), "b", 0, 0, "", "", ""});  // waits 2 s, then drops
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(q.size(), 1u);
  EXPECT_NE(testing::readText(root / "corvane_data" / "updater_trace.log")
                .find("] canal de progresso saturado; evento descartado\n"),
            std::string::npos);
  m.emit(nullptr, {});  // without a queue: nothing
  // The event's JSON carries every field, including zeroed byte counts and speed, though the
  // caller gave only the state and a file name.
  const nlohmann::json j = *q.tryPop();
  EXPECT_EQ(j, nlohmann::json::parse(R"({"state":"CHECKING","filename":"a","filePercent":0.0,
      "totalPercent":0.0,"speed":"","eta":"","message":"","doneBytes":0,"totalBytes":0,
      "bytesPerSecond":0.0})"));
}

}  // namespace
}  // namespace corvane::updater
