// The quick bar's three files as the other process and other tools leave them:
// older fields, corrupt files, a command consumed once.
#include "launcher/quickbar/quickbar_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/path_text.h"
#include "launcher/paths/data_root.h"
#include "platform/files.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace corvane::quickbar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test points the data root at its own temporary directory, so every quickBar*Path resolves
// inside it. TearDown sets the root back to empty so later tests do not write here.
class QuickBarFiles : public ::testing::Test {
 protected:
  void SetUp() override { paths::setDataRoot(core::pathToUtf8(dir_.path())); }
  void TearDown() override { paths::setDataRoot(""); }
  // The directory is created first because the prefs file may be the first file written under the
  // data root.
  static void writePrefs(const std::string& text) {
    fs::create_directories(quickBarDataDir());
    testing::writeText(quickBarPrefsPath(), text);
  }
  testing::TempDir dir_;
};

// By the expected values, a current "x" or "y" takes the position over both older pairs, even when
// y is 0. A zero x_h/y_h pair does not keep x_v/y_v from being used. minimized and collapsed_h/_v
// set collapsed, hidden_h/_v set userHidden, and unknown keys are ignored.
TEST_F(QuickBarFiles, OlderPrefsFoldIntoTheCurrentFields) {
  struct Case {
    const char* file;
    bool collapsed, hidden;
    std::int64_t x, y;
  };
  const Case cases[] = {
      {R"({"x_h":120,"y_h":40})", false, false, 120, 40},
      {R"({"x":5,"y":0,"x_h":120,"y_h":40})", false, false, 5, 0},  // one coordinate sets it
      {R"({"x_v":7,"y_v":9})", false, false, 7, 9},
      {R"({"x_h":0,"y_h":0,"x_v":7,"y_v":9})", false, false, 7, 9},
      {R"({"minimized":true})", true, false, 0, 0},
      {R"({"collapsed_v":true})", true, false, 0, 0},
      {R"({"collapsed_h":true,"hidden_v":true})", true, true, 0, 0},
      {R"({"hidden_h":true,"unknown":[1,2]})", false, true, 0, 0},
      {R"({"collapsed":true,"user_hidden":true,"x":-30,"y":12})", true, true, -30, 12},
      // Missing, corrupt, wrong types, another JSON value: the empty record.
      {"", false, false, 0, 0},
      {R"({"collapsed":true,"x":)", false, false, 0, 0},
      {R"({"collapsed":"yes"})", false, false, 0, 0},
      {R"([{"collapsed":true}])", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::error_code ec;
    // The error_code overload lets the loop go on when the file is already absent. The empty case
    // relies on this to read a missing file rather than an empty one.
    fs::remove(quickBarPrefsPath(), ec);
    if (*c.file != '\0') writePrefs(c.file);
    const QuickBarPrefs p = readQuickBarPrefs();
    EXPECT_EQ(p.collapsed, c.collapsed);
    EXPECT_EQ(p.userHidden, c.hidden);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

// On the round trip, x/y are filled from x_h/y_h (120, 40) and userHidden from hidden_h. The
// current fields are written first, then orientation, hidden_h and the older pair as read, while
// the unknown "extra" key is dropped.
TEST_F(QuickBarFiles, PrefsAreWrittenBackWithTheOlderFieldsAsRead) {
  writePrefs(R"({"x_h":120,"y_h":40,"orientation":"vertical","hidden_h":true,"extra":1})");
  ASSERT_TRUE(writeQuickBarPrefs(readQuickBarPrefs()));
  EXPECT_EQ(testing::readText(quickBarPrefsPath()),
            R"({"collapsed":false,"user_hidden":true,"x":120,"y":40,"orientation":"vertical",)"
            R"("hidden_h":true,"x_h":120,"y_h":40})");

  // Clearing sets user_hidden to false and removes both older hidden keys, and every other field
  // stays as it was.
  clearQuickBarHiddenFlags();
  const json after = json::parse(testing::readText(quickBarPrefsPath()));
  EXPECT_EQ(after["user_hidden"], false);
  EXPECT_FALSE(after.contains("hidden_h"));
  EXPECT_FALSE(after.contains("hidden_v"));
  EXPECT_EQ(after["x_h"], 120);  // everything else kept
  EXPECT_EQ(after["orientation"], "vertical");
}

// The command file holds one pending command. Consuming it deletes the file and returns the
// account untrimmed. A command with an empty or missing action, or text that is not JSON, yields
// nothing but is deleted all the same, so the next consume does not meet it again.
TEST_F(QuickBarFiles, ACommandIsConsumedOnceAndABadOneIsDropped) {
  EXPECT_FALSE(consumeQuickBarCommand());  // none pending

  ASSERT_TRUE(writeQuickBarCommand("focus", "  Ana  "));
  const auto c = consumeQuickBarCommand();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->action, "focus");
  EXPECT_EQ(c->account, "  Ana  ");  // as written
  EXPECT_FALSE(fs::exists(quickBarCommandPath()));
  EXPECT_FALSE(consumeQuickBarCommand());

  // Only one can be pending: the second write replaces the first.
  ASSERT_TRUE(writeQuickBarCommand("focus", "first"));
  ASSERT_TRUE(writeQuickBarCommand("focus", "second"));
  EXPECT_EQ(consumeQuickBarCommand()->account, "second");

  for (const char* bad :
       {R"({"action":"","account":"Ana"})", R"({"account":"Ana"})", "{not json"}) {
    SCOPED_TRACE(bad);
    testing::writeText(quickBarCommandPath(), bad);
    EXPECT_FALSE(consumeQuickBarCommand());
    EXPECT_FALSE(fs::exists(quickBarCommandPath()));  // gone all the same
  }
}

// A missing state file is an error. Written state lists visible and then sessions, each session
// carrying account, character, pid, online and class_icon. An empty active account does not appear
// in the file. The stopped state writes sessions as null and reads back as an empty list, and one
// session with a wrong-typed pid fails the whole read.
TEST_F(QuickBarFiles, StateRoundTripsAndTheStoppedStateHasNoSessions) {
  EXPECT_FALSE(readQuickBarState());  // missing: an error and the empty state

  const std::vector<game::GameSessionInfo> sessions = {{"Ana", "Aninha", 41, true, "mage"},
                                                       {"Bia", "", 42, true, ""}};
  ASSERT_TRUE(writeQuickBarState(true, "", sessions));
  EXPECT_EQ(testing::readText(quickBarStatePath()),
            R"({"visible":true,"sessions":[{"account":"Ana","character":"Aninha","pid":41,)"
            R"("online":true,"class_icon":"mage"},{"account":"Bia","character":"","pid":42,)"
            R"("online":true,"class_icon":""}]})");
  auto s = readQuickBarState();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->visible);
  ASSERT_EQ(s->sessions.size(), 2u);
  EXPECT_EQ(s->sessions[1].pid, 42);

  ASSERT_TRUE(writeQuickBarState(false, "", {}, /*stopped=*/true));
  EXPECT_EQ(testing::readText(quickBarStatePath()), R"({"visible":false,"sessions":null})");
  s = readQuickBarState();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->visible);
  EXPECT_TRUE(s->sessions.empty());

  testing::writeText(quickBarStatePath(), R"({"visible":true,"sessions":[{"pid":"x"}]})");
  EXPECT_FALSE(readQuickBarState());
}

// Each oversized file is valid JSON, so the rejection comes from its size alone. The command is
// deleted, the prefs fall back to the default record, and the state read fails with FileTooLarge.
// A 60 KiB account still round-trips, so the limit lies between that record and one padded past 64
// KiB.
TEST_F(QuickBarFiles, AFileLargerThanARecordIsCorruptWhateverItHolds) {
  // Valid JSON each, padded past 64 KiB by a long text.
  const std::string pad(64 * 1024, 'a');
  fs::create_directories(quickBarDataDir());

  testing::writeText(quickBarCommandPath(), R"({"action":"focus","account":")" + pad + R"("})");
  EXPECT_FALSE(consumeQuickBarCommand());
  EXPECT_FALSE(fs::exists(quickBarCommandPath()));  // dropped like any corrupt command

  testing::writeText(quickBarPrefsPath(),
                     R"({"collapsed":true,"x":5,"y":6,"orientation":")" + pad + R"("})");
  EXPECT_EQ(readQuickBarPrefs(), QuickBarPrefs{});

  testing::writeText(quickBarStatePath(),
                     R"({"visible":true,"active_account":")" + pad + R"(","sessions":[]})");
  const auto state = readQuickBarState();
  ASSERT_FALSE(state);
  EXPECT_TRUE(core::is(state.error(), platform::FileTooLarge));

  // Just under the limit is still a record.
  const std::string under(60 * 1024, 'b');
  ASSERT_TRUE(writeQuickBarCommand("focus", under));
  const auto c = consumeQuickBarCommand();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->account, under);
}

// Each case pairs a path getter with a check. returnsWithoutAWriter confirms that the check
// finishes although the FIFO has no writer.
TEST_F(QuickBarFiles, AFifoInPlaceOfAFileIsNeitherWaitedOnNorTaken) {
  // Each file in turn is a FIFO that nobody writes: every operation on it
  // returns at once with what an unreadable file gives.
  struct Case {
    fs::path (*path)();
    std::function<void()> check;
  };
  const Case cases[] = {
      {quickBarStatePath, [] { EXPECT_FALSE(readQuickBarState()); }},
      {quickBarCommandPath,
       [] {
         EXPECT_FALSE(consumeQuickBarCommand());
         EXPECT_FALSE(consumeQuickBarCommand());  // the next poll too
       }},
      {quickBarPrefsPath,
       [] {
         EXPECT_EQ(readQuickBarPrefs(), QuickBarPrefs{});
         clearQuickBarHiddenFlags();  // reads, then writes a file in its place
         EXPECT_TRUE(fs::is_regular_file(quickBarPrefsPath()));
       }},
  };
  fs::create_directories(quickBarDataDir());
  for (const auto& c : cases) {
    // The previous case left all three files as regular files, so every name is cleared and only
    // the FIFO under test exists.
    for (const fs::path& p : {quickBarStatePath(), quickBarCommandPath(), quickBarPrefsPath()})
      fs::remove(p);
    const fs::path fifo = c.path();
    SCOPED_TRACE(core::pathToUtf8(fifo.filename()));
    // GTEST_SKIP ends the whole test, so the remaining cases are skipped along with this one.
    if (!testing::makeFifo(fifo)) GTEST_SKIP() << "this system has no FIFOs";
    EXPECT_TRUE(testing::returnsWithoutAWriter(fifo, c.check));
    // A writer replaces the name, as it replaces any file.
    EXPECT_TRUE(writeQuickBarState(false, "", {}, /*stopped=*/true));
    ASSERT_TRUE(writeQuickBarCommand("focus", "ana"));
    EXPECT_TRUE(writeQuickBarPrefs(QuickBarPrefs{}));
    EXPECT_TRUE(fs::is_regular_file(fifo));
    // The command reads back in every case, including the one where its own name was the FIFO, so
    // the writers leave a regular file wherever a FIFO stood.
    const auto back = consumeQuickBarCommand();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->account, "ana");
  }
}

}  // namespace
}  // namespace corvane::quickbar
