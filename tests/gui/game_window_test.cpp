// Finding and focusing a game client's window, and the launcher following the
// process that owns it, under a window manager (openbox) with real fake clients.
#include <gtest/gtest.h>

#include "fake_client.h"
#include "launcher/game/focus.h"
#include "platform/process.h"
#include "platform/top_windows.h"
#include "support/headless.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeClient;
using testing::waitFor;

// Takes the first visible window of `pid` whose title matches exactly, or 0 when none does, which
// the tests assert against.
platform::WindowHandle titled(std::int64_t pid, const std::string& title) {
  for (const auto& w : testing::windowsOf(pid)) {
    if (w.title == title && w.visible) return w.handle;
  }
  return 0;
}

TEST(GameWindow, FocusTakesTheShownWindowTitledWithTheCharacter) {
  // A second client with a window of its own, so the search must choose by process and title.
  FakeClient other({"startbypatcher"});
  FakeClient client({"startbypatcher", "role:Aninha"},
                    "hidden_window=1600x1200\nextra_window=1024x768\nmain_size=640x480\n");
  // Two of the client's windows must be shown, so the titled one has a shown rival inside the same
  // process.
  ASSERT_EQ(testing::shownWindowsOf(client.pid(), 2).size(), 2u);
  ASSERT_EQ(testing::shownWindowsOf(other.pid(), 1).size(), 1u);
  const platform::WindowHandle want = titled(client.pid(), "Aninha");
  ASSERT_NE(want, 0u);
  const platform::WindowHandle otherWindow = titled(other.pid(), "(jogo)");
  // Focus goes to the other client first, so the later focus check proves a move; activation is
  // retried until it succeeds.
  ASSERT_TRUE(waitFor([&] { return platform::activateWindow(otherWindow).has_value(); }));

  // "ANINHA" and "aninha" against the title "Aninha": the match is expected to ignore case.
  auto best = game::findBestGameWindow(platform::processTreePIDs(client.pid()), "ANINHA");
  ASSERT_TRUE(best) << best.error().message();
  EXPECT_EQ(*best, want);
  ASSERT_TRUE(waitFor([&] { return game::focusGameWindowEx(client.pid(), "aninha").has_value(); }));
  EXPECT_TRUE(waitFor([&] { return platform::focusedWindow() == want; }));

  // A pid of 0 is refused with this message.
  EXPECT_EQ(game::focusGameWindowEx(0, "Aninha").error().message(), "pid inválido");
}

TEST(GameWindow, TheLauncherFollowsTheProcessThatOwnsTheWindow) {
  testing::TempDir game, runtime;
  fs::copy_file(CORVANE_LAUNCHER_EXE, game / "corvane-launcher");
  const fs::path x64 = game / "element" / "x64";
  fs::create_directories(x64);
  fs::copy_file(CORVANE_FAKECLIENT_EXE, x64 / "ElementClient_64.exe");
  testing::writeText(x64 / "fakeclient.ini", "child=1\n");  // the window is the child's
  testing::writeText(game / "launcher.env", "PANEL_URL=https://127.0.0.1:9\n");
  auto env = testing::isolatedLauncherEnv(runtime.path());
  env["DISPLAY"] = std::getenv("DISPLAY");
  testing::HeadlessLauncher l(game / "corvane-launcher", game.path(), env);

  ASSERT_EQ(l.call("StartGame", {"Alpha|||127.0.0.1:29000"}), "");
  std::int64_t parent = 0, child = 0;
  auto lines = [&] {
    std::vector<json> out;
    std::istringstream in(testing::readText(x64 / "fakeclient.log"));
    for (std::string line; std::getline(in, line);)
      out.push_back(json::parse(line, nullptr, false));
    return out;
  };
  // Parent and child each log one line with their pid and ppid.
  ASSERT_TRUE(waitFor([&] { return lines().size() == 2; }));
  // The line whose ppid is the first line's pid is the child's; the other one is the parent's.
  for (const json& c : lines()) {
    (c["ppid"] == lines()[0]["pid"] ? child : parent) = c["pid"].get<std::int64_t>();
  }
  ASSERT_NE(child, 0);
  // The single session must carry the child's pid, the process that owns the window.
  EXPECT_TRUE(waitFor([&] {
    const json s = l.call("GetGameSessions");
    return s.size() == 1 && s[0]["pid"] == child;
  })) << l.call("GetGameSessions");

  // The client closes (its window's process first): it leaves the list.
  ASSERT_TRUE(platform::killProcess(child));
  EXPECT_TRUE(waitFor([&] { return l.call("GetGameSessions").empty(); }));
  // Once the child is killed, the parent is expected to exit as well.
  EXPECT_TRUE(waitFor([&] { return !platform::processRunning(parent); }));
  // Both are killed again, errors ignored, so neither outlives a failed expectation.
  for (const auto pid : {parent, child}) (void)platform::killProcess(pid);
  EXPECT_EQ(l.finish(), 0);
}

}  // namespace
}  // namespace corvane
