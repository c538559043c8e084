// The launcher keeping its quick bar in line with the game clients it runs:
// the real launcher (headless, on the display), signed in at the reference
// panel, starting fake game clients through automatic login; the bar's own
// process, its state file and the global hot keys, under openbox.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "devpanel.h"
#include "fake_client.h"
#include "hotkey_probe.h"
#include "platform/process.h"
#include "platform/top_windows.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/process.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessLauncher;
using testing::waitFor;

constexpr const char* kKey = "quickbar-test-client-key";
constexpr const char* kServer = "Alpha|||127.0.0.1:29000";

std::vector<std::string> commandLine(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  for (std::string part; std::getline(in, part, '\0');) out.push_back(part);
  return out;
}

class QuickBarLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    devpanel::Options o = world_.panelOptions();
    o.fixture["config"]["update_server_url"] = "";
    ASSERT_TRUE(world_.startPanel(std::move(o)));
    launcher_ = world_.launch({.debug = true, .display = true});  // debug: the UI log
    ASSERT_TRUE(launcher_->waitForPreload()) << launcher_->errors();
    ASSERT_EQ(launcher_->call("AuthLogin", {"ana", "senha-da-ana", false, ""}), "OK");
  }
  void TearDown() override { world_.endFakeClients(); }

  std::vector<json> clients() const { return world_.fakeClients(); }
  // The quick-bar processes the launcher started.
  std::vector<std::int64_t> bars() const {
    std::vector<std::int64_t> out;
    for (std::int64_t pid : platform::processTreePIDs(launcher_->pid())) {
      const auto cmd = commandLine(pid);
      if (cmd.size() > 1 && cmd[1] == "--quickbar") out.push_back(pid);
    }
    return out;
  }
  json state() const {
    return json::parse(testing::readText(game_ / "corvane_data" / "quickbar_state.json"), nullptr,
                       false);
  }
  std::string uiLog() const {
    return testing::readText(game_ / "corvane_data" / "launcher_ui.log");
  }
  // Starts the account's client and waits for its window.
  platform::WindowHandle play(const std::string& account, const std::string& role,
                              std::size_t nth) {
    EXPECT_EQ(launcher_->call("AutoLogin", {account, kServer, role}), "");
    EXPECT_TRUE(waitFor([&] { return clients().size() >= nth; }));
    if (clients().size() < nth) return 0;
    const auto shown = testing::shownWindowsOf(clients()[nth - 1].value("pid", 0));
    return shown.empty() ? 0 : shown.front().handle;
  }

  testing::LauncherWorld world_{{.clientKey = kKey, .clientExe = testing::ClientExe::FakeClient}};
  const testing::TempDir& game_ = world_.game();
  std::unique_ptr<HeadlessLauncher> launcher_;
};

TEST_F(QuickBarLauncher, TheBarFollowsTheClientsAndItsHotKeysFocusThem) {
  // Nothing runs: no bar, a state that hides it, the keys free.
  EXPECT_TRUE(bars().empty());
  EXPECT_EQ(state()["visible"], false);
  EXPECT_TRUE(testing::hotkeyIsFree('1'));

  const platform::WindowHandle sombra = play("ana_alt", "Sombra", 1);
  ASSERT_NE(sombra, 0u);
  ASSERT_TRUE(waitFor([&] { return bars().size() == 1; })) << uiLog();
  const std::int64_t bar = bars()[0];
  EXPECT_EQ(commandLine(bar),
            (std::vector<std::string>{(game_ / "corvane-launcher").string(), "--quickbar",
                                      "--parent-pid=" + std::to_string(launcher_->pid())}));
  json s = state();
  EXPECT_EQ(s["visible"], true);
  EXPECT_EQ(s["active_account"], "ana_alt");
  ASSERT_EQ(s["sessions"].size(), 1u);
  EXPECT_EQ(s["sessions"][0]["character"], "Sombra");
  EXPECT_TRUE(waitFor([] { return !testing::hotkeyIsFree('1'); })) << "the hot keys were not taken";

  // Another synchronisation with the bar running starts no second one.
  launcher_->call("SetQuickBarEnabled", {true});
  EXPECT_EQ(bars(), std::vector<std::int64_t>{bar});

  // A bar ended from outside comes back at the next change of the clients.
  ASSERT_TRUE(platform::killProcess(bar));
  ASSERT_TRUE(waitFor([&] { return bars().empty(); }));
  const platform::WindowHandle aninha = play("ana", "Aninha", 2);
  ASSERT_NE(aninha, 0u);
  ASSERT_TRUE(waitFor([&] { return bars().size() == 1; })) << uiLog();
  EXPECT_NE(bars()[0], bar);
  s = state();
  ASSERT_EQ(s["sessions"].size(), 2u);
  EXPECT_EQ(s["sessions"][1]["account"], "ana_alt");

  // The bar shows itself, one row 48 pixels high, and leaves the keyboard
  // with the game that has it.
  const auto barWindows = testing::shownWindowsOf(bars()[0]);
  ASSERT_EQ(barWindows.size(), 1u) << "the bar did not show";
  EXPECT_EQ(barWindows[0].height, 48);
  EXPECT_EQ(barWindows[0].title, "CW QuickBar");
  EXPECT_NE(platform::focusedWindow(), barWindows[0].handle);

  // Ctrl+Shift+2 brings the second slot's client to the front while another
  // window has the keyboard; Ctrl+Shift+3 has no slot.
  testing::FakeClient other({"startbypatcher"});
  const auto otherShown = testing::shownWindowsOf(other.pid());
  ASSERT_FALSE(otherShown.empty());
  ASSERT_TRUE(waitFor([&] {
    (void)platform::activateWindow(otherShown.front().handle);
    return platform::focusedWindow() == otherShown.front().handle;
  }));
  ASSERT_EQ(testing::runProcess(XDOTOOL_EXE, {"key", "ctrl+shift+2"}, {}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return platform::focusedWindow() == sombra; })) << uiLog();
  // The window manager may finish the activation after the keys are let go:
  // let it settle before the keyboard moves again.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(platform::focusedWindow(), sombra);
  ASSERT_TRUE(waitFor([&] {
    (void)platform::activateWindow(otherShown.front().handle);
    return platform::focusedWindow() == otherShown.front().handle;
  }));
  ASSERT_EQ(testing::runProcess(XDOTOOL_EXE, {"key", "ctrl+shift+3"}, {}).exitCode, 0);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(platform::focusedWindow(), otherShown.front().handle)
      << "focus went to "
      << testing::runProcess(XDOTOOL_EXE, {"getwindowfocus", "getwindowname"}, {}).out << uiLog();

  // For the eye: the bar over the two clients, painted by now.
  fs::create_directories(CORVANE_TEST_OUTPUT);
  (void)testing::runProcess(
      "/usr/bin/import",
      {"-window", "root", std::string(CORVANE_TEST_OUTPUT) + "/quickbar-with-two-clients.png"}, {});

  // The last client gone: the bar ends, the keys are free again, the state
  // hides the bar and lists nothing.
  launcher_->call("KillAllGameSessions");
  EXPECT_TRUE(waitFor([&] { return bars().empty(); }));
  EXPECT_TRUE(waitFor([] { return testing::hotkeyIsFree('1') && testing::hotkeyIsFree('0'); }));
  EXPECT_EQ(testing::readText(game_ / "corvane_data" / "quickbar_state.json"),
            R"({"visible":false,"sessions":null})");
  EXPECT_EQ(launcher_->finish(), 0);
}

TEST_F(QuickBarLauncher, ClosingTheLauncherEndsTheBar) {
  ASSERT_NE(play("ana_alt", "Sombra", 1), 0u);
  ASSERT_TRUE(waitFor([&] { return bars().size() == 1; })) << uiLog();
  const std::int64_t bar = bars()[0];
  EXPECT_EQ(launcher_->finish(), 0);
  EXPECT_TRUE(waitFor([&] { return !platform::processRunning(bar); }, 5s));
}

}  // namespace
}  // namespace corvane
