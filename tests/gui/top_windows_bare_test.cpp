// The desktop's windows on a display without a window manager, and without a
// display at all, with real fake clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "fake_client.h"
#include "platform/top_windows.h"
#include "support/scoped_env.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace corvane::platform {
namespace {

using testing::FakeClient;
using testing::listed;
using testing::shownWindowsOf;
using testing::waitFor;
using testing::windowsOf;

// The handler in place before the window service first connects (as a GTK
// window's would be): it must get the errors of every connection but the
// service's own.
std::mutex seenMu;
std::vector<Display*> seenErrors;
// The test's own connection, open for the whole run: an X server left without
// clients resets, and refuses connections while it does.
Display* ownDisplay = nullptr;

int recordError(Display* dpy, XErrorEvent*) {
  const std::lock_guard lock(seenMu);
  seenErrors.push_back(dpy);
  return 0;
}

std::vector<Display*> errorsSeen() {
  const std::lock_guard lock(seenMu);
  return seenErrors;
}

TEST(TopWindowsWithoutWindowManager, ListsTopmostFirstWithNeverShownWindowsHidden) {
  FakeClient first({"role:Ana"}, "hidden_window=1600x1200\n");
  ASSERT_FALSE(shownWindowsOf(first.pid()).empty());
  FakeClient second({"role:Bia"});
  ASSERT_EQ(shownWindowsOf(second.pid()).size(), 1u);

  const auto all = listTopWindows();
  const auto at = [&](std::int64_t pid, const std::string& title) {
    const auto it = std::find_if(all.begin(), all.end(), [&](const TopWindow& w) {
      return w.pid == pid && w.title == title;
    });
    return it - all.begin();
  };
  EXPECT_LT(at(second.pid(), "Bia"), at(first.pid(), "Ana"));

  auto own = windowsOf(first.pid());
  ASSERT_EQ(own.size(), 2u);
  std::sort(own.begin(), own.end(),
            [](const TopWindow& a, const TopWindow& b) { return a.title < b.title; });
  EXPECT_EQ(own[0].title, "Ana");
  EXPECT_TRUE(own[0].visible);
  EXPECT_EQ(own[1].title, "Loader");
  EXPECT_EQ(own[1].width, 1600);
  EXPECT_EQ(own[1].height, 1200);
  EXPECT_FALSE(own[1].visible);
  EXPECT_FALSE(own[1].iconic);
}

TEST(TopWindowsWithoutWindowManager, ActivationRaisesAndFocusesTheWindowBelow) {
  FakeClient first({"role:Ana"});
  const auto a = shownWindowsOf(first.pid());
  FakeClient second({"role:Bia"});
  const auto b = shownWindowsOf(second.pid());
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  const WindowHandle ana = a.front().handle;

  ASSERT_TRUE(activateWindow(ana));
  EXPECT_EQ(focusedWindow(), ana);
  const auto all = listTopWindows();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().handle, ana);
}

TEST(TopWindowsWithoutWindowManager, VanishedWindowsKeepTheirErrorsAndOthersKeepTheirHandler) {
  listTopWindows();  // the service's handler is in place from here on

  FakeClient client({"role:Ana"});
  const auto windows = shownWindowsOf(client.pid());
  ASSERT_EQ(windows.size(), 1u);
  const WindowHandle gone = windows.front().handle;
  client.stop();
  ASSERT_TRUE(waitFor([&] { return listed(gone).handle == 0; }));
  EXPECT_EQ(windowOwnerPid(gone), 0);
  EXPECT_FALSE(activateWindow(gone));
  EXPECT_TRUE(errorsSeen().empty());

  XWindowAttributes attrs{};
  EXPECT_EQ(XGetWindowAttributes(ownDisplay, static_cast<Window>(gone), &attrs), 0);
  EXPECT_EQ(errorsSeen(), std::vector<Display*>{ownDisplay});
}

TEST(TopWindowsWithoutDisplay, NothingIsListedOrFocused) {
  FakeClient client({"role:Ana"});
  const auto windows = shownWindowsOf(client.pid());
  ASSERT_EQ(windows.size(), 1u);

  testing::ScopedEnv env;
  env.unset("DISPLAY");
  EXPECT_TRUE(listTopWindows().empty());
  EXPECT_EQ(focusedWindow(), 0u);
  EXPECT_EQ(windowOwnerPid(windows.front().handle), 0);
  const auto result = activateWindow(windows.front().handle);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "não foi possível focar a janela do jogo");
}

}  // namespace
}  // namespace corvane::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  corvane::platform::ownDisplay = XOpenDisplay(nullptr);
  if (corvane::platform::ownDisplay == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(corvane::platform::recordError);
  const int result = RUN_ALL_TESTS();
  XCloseDisplay(corvane::platform::ownDisplay);
  return result;
}
