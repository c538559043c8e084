// The launcher's side of the quick bar without a display: real registry
// entries for real processes, a stand-in program as the bar, the state and
// prefs files as the bar reads them.
#include "launcher/quickbar/quickbar_manager.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "launcher/logs/logs.h"
#include "launcher/paths/data_root.h"
#include "launcher/quickbar/quickbar_files.h"
#include "platform/child_process.h"
#include "support/eventually.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace corvane::quickbar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

template <class Change>
QuickBarPrefs prefs(Change change) {
  QuickBarPrefs p;
  change(p);
  return p;
}

class QuickBarManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(dir_.path()));
    logs::setFileLogging(true);
    // The bar: a program that waits until it is ended.
    bar_ = testing::makeWaitingProgram(dir_.path(), "bar");
  }
  void TearDown() override {
    manager_.stop();
    for (auto& c : clients_) c->kill();
    logs::setFileLogging(false);
    paths::setDataRoot("");
  }
  // A running client registered for the account.
  void run(const std::string& account, const std::string& character) {
    auto c = platform::ChildProcess::start({testing::helperProgram(), {"sleep", "60000"}, {}, {}});
    ASSERT_TRUE(c);
    registry_.registerSession(account, character, (*c)->pid(), "mage", true);
    clients_.push_back(*c);
  }
  void end(const std::string& account) {
    const auto s = registry_.get(account);
    ASSERT_TRUE(s);
    for (auto& c : clients_)
      if (c->pid() == s->pid) {
        c->kill();
        (void)c->wait();
      }
  }
  json state() const { return json::parse(testing::readText(quickBarStatePath())); }
  std::string uiLog() const { return testing::readText(dir_ / "corvane_data" / "launcher_ui.log"); }

  testing::TempDir dir_;
  fs::path bar_;
  game::GameSessionManager registry_;
  std::vector<std::shared_ptr<platform::ChildProcess>> clients_;
  std::atomic<bool> enabled_{true};
  std::atomic<int> hotkeysOn_{0}, hotkeysOff_{0};
  std::mutex focusMu_;
  std::vector<std::pair<std::int64_t, std::string>> focused_;
  QuickBarManager manager_{QuickBarDeps{registry_, [this] { return enabled_.load(); },
                                        [this] { ++hotkeysOn_; }, [this] { ++hotkeysOff_; },
                                        [this](std::int64_t pid, std::string_view character) {
                                          std::lock_guard lock(focusMu_);
                                          focused_.emplace_back(pid, std::string(character));
                                          return core::Status{};
                                        },
                                        std::chrono::milliseconds(1500),
                                        [this] { return core::Result<fs::path>(bar_); }}};
};

TEST_F(QuickBarManagerTest, CommandsAndHotKeysFocusOnlyRunningClientsInTheirSlots) {
  run("ana", "Aninha");
  run("ana_alt", "Sombra");
  manager_.syncQuickBarState();
  EXPECT_EQ(state()["active_account"], "ana");
  EXPECT_GE(hotkeysOn_.load(), 1);

  for (const auto& [action, account] : std::vector<std::pair<std::string, std::string>>{
           {"Focus", "ana_alt"}, {"close", "ana_alt"}, {"focus", "   "}, {"focus", " ghost "}}) {
    manager_.handleQuickBarCommand(action, account);
  }
  EXPECT_TRUE(focused_.empty());
  EXPECT_NE(uiLog().find(R"(focus: session not found account="ghost")"), std::string::npos);
  EXPECT_EQ(state()["active_account"], "ana");  // unchanged

  // The launcher's own focus, then the highlight moves to the account as the
  // registry holds it.
  manager_.handleQuickBarCommand("focus", " ANA_ALT ");
  ASSERT_EQ(focused_.size(), 1u);
  EXPECT_EQ(focused_[0].second, "Sombra");
  EXPECT_EQ(state()["active_account"], "ana_alt");

  // Hot keys: the slots as the bar shows them.
  manager_.focusQuickBarSlot(0);
  manager_.focusQuickBarSlot(2);   // no third client
  manager_.focusQuickBarSlot(-1);  // no such slot
  ASSERT_EQ(focused_.size(), 2u);
  EXPECT_EQ(focused_[1].second, "Aninha");
  EXPECT_EQ(state()["active_account"], "ana");
}

TEST_F(QuickBarManagerTest, ALongAccountFromTheBarIsQuotedShortInTheLog) {
  // The longest command the file takes, for an account nobody runs.
  const std::string account = std::string(60 * 1024, 'g') + "\n[quickbar] forged line";
  ASSERT_TRUE(writeQuickBarCommand("focus", account));
  const auto c = consumeQuickBarCommand();
  ASSERT_TRUE(c);
  manager_.handleQuickBarCommand(c->action, c->account);

  const std::string log = uiLog();
  const auto at = log.find("focus: session not found account=");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 500);
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_LT(line.size(), 1024u);
  EXPECT_TRUE(line.ends_with(" bytes)")) << line.substr(0, 400);  // marked as cut
  EXPECT_EQ(log.find("forged line"), std::string::npos);
}

TEST_F(QuickBarManagerTest, AClosedBarComesBackWhenItIsShownAnew) {
  ASSERT_TRUE(writeQuickBarPrefs(prefs([](QuickBarPrefs& p) {
    p.userHidden = true;
    p.x = 300;
    p.y = 200;
  })));
  run("ana", "Aninha");
  manager_.syncQuickBarState();
  EXPECT_FALSE(readQuickBarPrefs().userHidden);  // shown anew: the flag goes
  EXPECT_EQ(readQuickBarPrefs().x, 300);

  // Closed while shown: it stays closed through later synchronisations.
  ASSERT_TRUE(writeQuickBarPrefs(prefs([](QuickBarPrefs& p) { p.hiddenH = true; })));
  manager_.syncQuickBarState();
  EXPECT_TRUE(readQuickBarPrefs().userHidden);

  // The last client ends: the bar stops; the next client shows it again.
  end("ana");
  manager_.syncQuickBarState();
  EXPECT_EQ(testing::readText(quickBarStatePath()), R"({"visible":false,"sessions":null})");
  EXPECT_GE(hotkeysOff_.load(), 1);
  run("bia", "Bela");
  manager_.syncQuickBarState();
  EXPECT_FALSE(readQuickBarPrefs().userHidden);
  EXPECT_EQ(state()["active_account"], "bia");

  // Switched off: stopped whatever runs; switched on: back, hide flags cleared.
  enabled_ = false;
  manager_.quickBarSwitched(false);
  EXPECT_EQ(state()["visible"], false);
  ASSERT_TRUE(writeQuickBarPrefs(prefs([](QuickBarPrefs& p) { p.userHidden = true; })));
  enabled_ = true;
  manager_.quickBarSwitched(true);
  EXPECT_EQ(state()["visible"], true);
  EXPECT_FALSE(readQuickBarPrefs().userHidden);
}

TEST_F(QuickBarManagerTest, ABarThatCannotStartIsTriedAgainAndLogged) {
  fs::remove(bar_);
  run("ana", "Aninha");
  manager_.syncQuickBarState();
  manager_.syncQuickBarState();
  const std::string log = uiLog();
  const auto first = log.find("spawn error: ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("spawn error: ", first + 1), std::string::npos);
  EXPECT_EQ(state()["visible"], true);  // the state is written all the same
}

TEST_F(QuickBarManagerTest, ALauncherThatNeverTookTheBarOverLeavesItsFilesAlone) {
  // The first launcher's bar shows a client; a second start hands over and ends.
  run("ana", "Aninha");
  ASSERT_TRUE(writeQuickBarState(true, "ana", registry_.list()));
  const std::string before = testing::readText(quickBarStatePath());
  {
    QuickBarManager second{QuickBarDeps{registry_,
                                        [] { return true; },
                                        {},
                                        {},
                                        {},
                                        std::chrono::milliseconds(1500),
                                        [this] { return core::Result<fs::path>(bar_); }}};
  }
  EXPECT_EQ(testing::readText(quickBarStatePath()), before);

  // One that did take it over marks it stopped when it ends.
  manager_.syncQuickBarState();
  manager_.stop();
  EXPECT_TRUE(state()["sessions"].is_null());
}

}  // namespace
}  // namespace corvane::quickbar
