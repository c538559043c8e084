/*
 * Checks the launcher's log writers against a temporary data root: the UI log and the updater
 * trace under corvane_data, their line layouts, and the file-logging switch with how it follows
 * the debug variable or the panel configuration. SetUp unsets the debug variable and turns file
 * logging off, so each test starts with logging off. TearDown turns logging off again before
 * clearing the data root. Later tests cover an unwritable data folder and many threads writing at
 * once.
 */
#include "launcher/logs/logs.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "launcher/paths/data_root.h"
#include "support/file_system.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::logs {
namespace {

// UI log lines carry a millisecond timestamp, while updater trace lines use whole seconds.
const std::string kStampMs = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\])";
const std::string kStamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\])";

class Logs : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset(std::string(kDebugVariable));
    paths::setDataRoot(core::pathToUtf8(root_.path()));
    setFileLogging(false);
  }
  void TearDown() override {
    setFileLogging(false);
    paths::setDataRoot("");
  }
  std::string uiLog() { return testing::readText(root_ / "corvane_data" / "launcher_ui.log"); }
  std::string trace() { return testing::readText(root_ / "corvane_data" / "updater_trace.log"); }

  testing::TempDir root_;
  testing::ScopedEnv env_;
};

// The [app], [ui] and [auth] lines all go into launcher_ui.log, and a message's own newline is
// written as is. appTrace writes to updater_trace.log without a tag.
TEST_F(Logs, LineLayoutsOfTheThreeWriters) {
  setFileLogging(true);
  writeUILog(kSourceBackend, "startup begin");
  writeUILog(kSourceUI, "two\nlines");
  writeAuthLog("auth falhou status=401");
  appTrace("UpdateMgr ready baseURL=https://cdn/");

  EXPECT_TRUE(std::regex_match(uiLog(), std::regex(kStampMs + R"( \[app\] startup begin\n)" +
                                                   kStampMs + R"( \[ui\] two\nlines\n)" + kStampMs +
                                                   R"( \[auth\] auth falhou status=401\n)")))
      << uiLog();
  EXPECT_TRUE(
      std::regex_match(trace(), std::regex(kStamp + R"( UpdateMgr ready baseURL=https://cdn/\n)")))
      << trace();
}

// With file logging off, auth lines are still written and the trace file is never created.
TEST_F(Logs, SwitchOffKeepsOnlyAuthLines) {
  writeUILog(kSourceBackend, "not written");
  UILog("not written either");
  appTrace("no trace");
  writeAuthLog("always");
  EXPECT_TRUE(std::regex_match(uiLog(), std::regex(kStampMs + R"( \[auth\] always\n)"))) << uiLog();
  EXPECT_FALSE(std::filesystem::exists(root_ / "corvane_data" / "updater_trace.log"));
}

TEST_F(Logs, DebugVariableMustBeExactlyOneAfterTrimming) {
  // True only when the variable, trimmed of whitespace, is exactly "1". Values such as "01", "1
  // 1", "true" and "2" count as off.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},   {" 1 ", true}, {"\t1\n", true}, {"true", false}, {"yes", false},
      {"01", false}, {"", false},   {"1 1", false},  {"2", false},
  };
  for (const auto& [value, on] : cases) {
    env_.set(std::string(kDebugVariable), value);
    EXPECT_EQ(IsDebugEnabled(), on) << '"' << value << '"';
  }
  env_.unset(std::string(kDebugVariable));
  EXPECT_FALSE(IsDebugEnabled());
}

TEST_F(Logs, SwitchFollowsDebugVariableOrLoadedPanelConfiguration) {
  struct Case {
    bool debug;
    PanelLogging panel;
    bool want;
  };
  // A configuration never served: its switch is ignored (the second row).
  const Case cases[] = {
      {false, {false, false}, false}, {false, {false, true}, false}, {false, {true, false}, false},
      {false, {true, true}, true},    {true, {false, false}, true},
  };
  for (const auto& c : cases) {
    if (c.debug) {
      env_.set(std::string(kDebugVariable), "1");
    } else {
      env_.unset(std::string(kDebugVariable));
    }
    EXPECT_EQ(IsLauncherLogsEnabled(c.panel), c.want);
    EXPECT_EQ(syncFileLogging(c.panel), c.want);
    EXPECT_EQ(fileLoggingEnabled(), c.want);
  }
}

// ClientTrace writes nothing without the debug variable, even with logging on. With the variable
// set, one call writes a [trace] line to the UI log and a [ui] line to the trace file.
TEST_F(Logs, ClientTraceNeedsTheDebugVariableEvenWhenThePanelEnablesLogs) {
  ASSERT_TRUE(syncFileLogging({true, true}));
  ClientTrace("clicked play");
  EXPECT_EQ(uiLog(), "");
  EXPECT_EQ(trace(), "");

  env_.set(std::string(kDebugVariable), "1");
  ClientTrace("clicked play");
  EXPECT_TRUE(std::regex_match(uiLog(), std::regex(kStampMs + R"( \[trace\] clicked play\n)")));
  EXPECT_TRUE(std::regex_match(trace(), std::regex(kStamp + R"( \[ui\] clicked play\n)")));
}

TEST_F(Logs, PathsPointIntoTheDataFolder) {
  EXPECT_EQ(GetUILogPath(), core::pathToUtf8(root_ / "corvane_data" / "launcher_ui.log"));
  EXPECT_EQ(GetUpdateTracePath(), core::pathToUtf8(root_ / "corvane_data" / "updater_trace.log"));
}

// Writers must drop lines quietly when the data folder cannot be created: the file in its place
// stays unchanged and no exception escapes.
TEST_F(Logs, UnwritableDataFolderOnlyLosesLines) {
  setFileLogging(true);
  // A file where the data folder should be: nothing can be created below it,
  // whatever the user's rights.
  testing::writeText(root_ / "corvane_data", "not a folder");
  writeUILog(kSourceUI, "lost");
  writeAuthLog("lost too");
  appTrace("lost as well");
  EXPECT_EQ(testing::readText(root_ / "corvane_data"), "not a folder");

  if (testing::readOnlyFoldersStopWrites()) {  // not for root, nor on Windows
    std::filesystem::remove(root_ / "corvane_data");
    std::filesystem::create_directories(root_ / "corvane_data");
    // Read and execute without write permission stops file creation only where
    // readOnlyFoldersStopWrites says so.
    std::filesystem::permissions(root_ / "corvane_data", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
    writeAuthLog("lost");
    EXPECT_FALSE(std::filesystem::exists(root_ / "corvane_data" / "launcher_ui.log"));
  }
}

// Eight threads each write 200 lines of 300 copies of their own letter, alternating UI and auth
// lines.
TEST_F(Logs, ConcurrentWritersNeverInterleaveWithinALine) {
  setFileLogging(true);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string payload(300, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        if (i % 2 == 0) {
          writeUILog(kSourceUI, payload);
        } else {
          writeAuthLog(payload);
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  std::istringstream in(uiLog());
  // The back-reference \2{299} requires all 300 letters on a line to be the same. Together with
  // the total of 1600 lines, this shows that no line was split, merged or lost.
  const std::regex line(kStampMs + R"( \[(ui|auth)\] ([a-h])\2{299})");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) {
    ASSERT_TRUE(std::regex_match(l, line)) << "line " << count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace corvane::logs
