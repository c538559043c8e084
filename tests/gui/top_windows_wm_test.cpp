// The desktop's windows under a window manager (openbox), with real fake clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fake_client.h"
#include "platform/top_windows.h"
#include "support/process.h"

namespace corvane::platform {
namespace {

using testing::FakeClient;
using testing::listed;
using testing::shownWindowsOf;
using testing::waitFor;
using testing::windowsOf;

// Checks the platform window service against openbox: fake clients open windows with chosen
// titles, sizes and child processes, and each test reads them back through the listing and owner
// lookups or acts on them. Since the window manager applies requests asynchronously, every effect
// (focus, stacking, minimising, hiding, placement, closing) is polled with waitFor rather than
// read once. activates and stackIndex hold the retried activation and the topmost-first position
// that several tests compare. The last test drives zero and vanished handles from several threads
// and expects each call to fail on its own, with kFocusFailed as the activation message.
constexpr const char* kFocusFailed = "não foi possível focar a janela do jogo";

// A loaded machine's window manager may take longer than one activation waits
// for it; the activation is asked again until it takes (bounded).
bool activates(WindowHandle window) {
  // The predicate is true only when an activation returns a value, so a failed attempt just
  // triggers another one until waitFor gives up.
  return waitFor([&] { return activateWindow(window).has_value(); });
}

// The position of a window in the listing, topmost first; -1 when not listed.
long stackIndex(WindowHandle handle) {
  const auto windows = listTopWindows();
  const auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const TopWindow& w) { return w.handle == handle; });
  // -1 is below every listed index, so in the comparisons below an unlisted window counts as above
  // any listed one.
  return it == windows.end() ? -1 : it - windows.begin();
}

TEST(TopWindowsUnderWindowManager, ListsEachClientWindowWithOwnerTitleSizeAndState) {
  struct Case {
    std::vector<std::string> args;
    std::string ini;
    std::string title;
    std::int64_t width, height;
  };
  // Each row gives the client's arguments, its ini text, and the expected title and size; rows
  // without main_size expect 640x480, and the row without a role expects "(jogo)".
  const std::vector<Case> cases = {
      {{"startbypatcher", "user:ana", "pwd:XYZ", "role:Aninha", "area:Duskmere", "console:0"},
       "",
       "Aninha",
       640,
       480},
      {{"startbypatcher", "role:Aninha★"}, "main_size=800x600\n", "Aninha★", 800, 600},
      {{"startbypatcher", "console:0"}, "", "(jogo)", 640, 480},
      // Titles only in WM_NAME: Latin-1 text, and compound text for what Latin-1 lacks.
      {{"role:Zoë"}, "wm_name_only=1\n", "Zoë", 640, 480},
      {{"role:Zoë★"}, "wm_name_only=1\nmain_size=320x200\n", "Zoë★", 320, 200},
  };
  std::vector<std::unique_ptr<FakeClient>> clients;
  // All clients are started before any check, so every window is on the display at once while each
  // is looked up.
  for (const auto& c : cases) clients.push_back(std::make_unique<FakeClient>(c.args, c.ini));

  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Failures inside the loop are tagged with the expected title of the case being checked.
    SCOPED_TRACE(cases[i].title);
    const auto windows = shownWindowsOf(clients[i]->pid());
    ASSERT_EQ(windows.size(), 1u);
    const TopWindow& w = windows.front();
    EXPECT_EQ(w.title, cases[i].title);
    EXPECT_EQ(w.width, cases[i].width);
    EXPECT_EQ(w.height, cases[i].height);
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.iconic);
    // The owner lookup must name the very process that opened the window.
    EXPECT_EQ(windowOwnerPid(w.handle), clients[i]->pid());
  }
}

TEST(TopWindowsUnderWindowManager, NeverShownWindowIsNotListedAndSecondShownWindowIs) {
  FakeClient client({"role:Aninha"}, "hidden_window=1600x1200\nextra_window=300x200\n");
  // The 1600x1200 window is never mapped, so only the main window and the 300x200 extra one are
  // expected.
  auto windows = shownWindowsOf(client.pid(), 2);
  ASSERT_EQ(windows.size(), 2u) << ::testing::PrintToString(windows);
  // Sorting by title makes the check independent of the stacking order the listing returns.
  std::sort(windows.begin(), windows.end(),
            [](const TopWindow& a, const TopWindow& b) { return a.title < b.title; });
  EXPECT_EQ(windows[0].title, "Aninha");
  EXPECT_EQ(windows[0].width, 640);
  EXPECT_EQ(windows[1].title, "Splash");
  EXPECT_EQ(windows[1].width, 300);
  EXPECT_EQ(windows[1].height, 200);
  EXPECT_TRUE(windows[1].visible);
}

TEST(TopWindowsUnderWindowManager, WindowOfAChildProcessNamesTheChild) {
  FakeClient client({"startbypatcher", "role:Aninha", "console:0"}, "child=1\n");
  std::int64_t child = 0;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& line : client.logLines()) {
      // The child is found through the client's log: a line whose ppid is the client's pid carries
      // the child's pid.
      if (line.value("ppid", 0) == client.pid()) child = line.value("pid", 0);
    }
    return child != 0;
  }));
  ASSERT_NE(child, client.pid());

  const auto windows = shownWindowsOf(child);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.front().title, "Aninha");
  EXPECT_EQ(windowOwnerPid(windows.front().handle), child);
  // The window belongs to the child alone, so the parent is listed with none.
  EXPECT_TRUE(windowsOf(client.pid()).empty());
}

TEST(TopWindowsUnderWindowManager, ActivationRaisesFocusesAndRestoresAMinimisedWindow) {
  FakeClient first({"role:Ana"});
  FakeClient second({"role:Bia"});
  const auto a = shownWindowsOf(first.pid());
  const auto b = shownWindowsOf(second.pid());
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  const WindowHandle ana = a.front().handle;
  const WindowHandle bia = b.front().handle;

  ASSERT_TRUE(activates(bia));
  EXPECT_TRUE(waitFor([&] { return focusedWindow() == bia; }));
  // A smaller index is higher in the stack, so this asks for bia above ana.
  EXPECT_TRUE(waitFor([&] { return stackIndex(bia) < stackIndex(ana); }));

  // The one below comes to the top with the focus.
  ASSERT_TRUE(activates(ana));
  EXPECT_TRUE(waitFor([&] { return focusedWindow() == ana; }));
  EXPECT_TRUE(waitFor([&] { return stackIndex(ana) < stackIndex(bia); }));

  // A minimised one is shown again.
  const auto minimise =
      testing::runProcess(XDOTOOL_EXE, {"windowminimize", std::to_string(bia)}, {});
  ASSERT_EQ(minimise.exitCode, 0) << minimise.err;
  ASSERT_TRUE(waitFor([&] {
    const auto w = listed(bia);
    // Once minimised, the window stays listed but as iconic and not visible.
    return w.iconic && !w.visible;
  }));
  ASSERT_TRUE(activates(bia));
  EXPECT_TRUE(waitFor([&] {
    const auto w = listed(bia);
    return !w.iconic && w.visible && focusedWindow() == bia;
  }));
}

TEST(TopWindowsUnderWindowManager, AWindowIsPlacedMinimisedHiddenAndClosedOnRequest) {
  FakeClient client({"role:Movida"});
  const auto shown = shownWindowsOf(client.pid());
  ASSERT_EQ(shown.size(), 1u);
  const WindowHandle w = shown.front().handle;

  // The frame goes where it is asked, and the area inside it takes the size.
  ASSERT_TRUE(moveWindow(w, 40, 60));
  ASSERT_TRUE(resizeWindow(w, 500, 300));
  EXPECT_TRUE(waitFor([&] {
    const auto p = windowPlace(w);
    // The expected x and y are the frame's, while 500x300 is the inner area.
    return p && p->x == 40 && p->y == 60 && p->width == 500 && p->height == 300;
  })) << (windowPlace(w) ? windowPlace(w)->x : -1);
  ASSERT_TRUE(moveWindow(w, 120, 90));
  EXPECT_TRUE(waitFor([&] {
    const auto p = windowPlace(w);
    // The move must keep the width set by the resize above.
    return p && p->x == 120 && p->y == 90 && p->width == 500;
  }));

  ASSERT_TRUE(minimiseWindow(w));
  EXPECT_TRUE(waitFor([&] { return listed(w).iconic; }));
  ASSERT_TRUE(activates(w));
  EXPECT_TRUE(waitFor([&] { return listed(w).visible && !listed(w).iconic; }));

  ASSERT_TRUE(hideWindow(w));
  EXPECT_TRUE(waitFor([&] { return !listed(w).visible; }));
  ASSERT_TRUE(activates(w));
  EXPECT_TRUE(waitFor([&] { return listed(w).visible; }));

  // Closing asks the program, which ends as its close button would end it.
  ASSERT_TRUE(closeWindow(w));
  // windowPlace comes back empty once the program has closed its window.
  EXPECT_TRUE(waitFor([&] { return !windowPlace(w); }));
  for (const auto& gone : {moveWindow(w, 0, 0), resizeWindow(w, 10, 10), minimiseWindow(w),
                           hideWindow(w), closeWindow(w)}) {
    EXPECT_FALSE(gone);
  }
  // A zero handle fails the same way as a vanished one.
  EXPECT_FALSE(resizeWindow(0, 10, 10));
}

TEST(TopWindowsUnderWindowManager, WindowsThatAreGoneOrNoneFailQuietlyFromManyThreads) {
  // A zero handle is refused with its own message, unlike the vanished window below.
  const auto zero = activateWindow(0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "hwnd inválido");
  EXPECT_EQ(windowOwnerPid(0), 0);

  FakeClient client({"role:Ana"});
  const auto windows = shownWindowsOf(client.pid());
  ASSERT_EQ(windows.size(), 1u);
  const WindowHandle gone = windows.front().handle;
  client.stop();
  ASSERT_TRUE(waitFor([&] { return listed(gone).handle == 0; }));

  // Every query of the vanished window fails on the server; none of it may end
  // the process or leak into another call.
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and an empty string means that thread saw no failure.
  std::vector<std::string> failures(4);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        if (windowOwnerPid(gone) != 0) failures[t] = "owner of a vanished window";
        const auto result = activateWindow(gone);
        // Both a success and a failure with any other message are counted as wrong.
        if (result || result.error().message() != kFocusFailed) {
          failures[t] = "activation of a vanished window";
        }
        listTopWindows();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
}  // namespace corvane::platform
