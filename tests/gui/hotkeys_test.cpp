// The quick bar's hot keys on a real display under a window manager (openbox):
// the keys pressed with xdotool while a fake game client has the keyboard,
// another X client (this test's own connections) holding or probing the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_client.h"
#include "launcher/logs/logs.h"
#include "launcher/paths/data_root.h"
#include "launcher/quickbar/hotkeys.h"
#include "platform/global_hotkeys.h"
#include "platform/top_windows.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace corvane::quickbar {
namespace {

using namespace std::chrono_literals;
using testing::FakeClient;
using testing::waitFor;

// This test's connections count their protocol errors here. The handler is in
// place before the listener first connects, as a GTK window's would be: the
// hot keys' own errors must never reach it.
std::mutex errorsMu;
std::map<Display*, int> errorsOf;
// Open for the whole run: an X server left without clients resets.
Display* ownDisplay = nullptr;

int recordError(Display* dpy, XErrorEvent*) {
  const std::lock_guard lock(errorsMu);
  ++errorsOf[dpy];
  return 0;
}

int errorCount(Display* dpy) {
  const std::lock_guard lock(errorsMu);
  return errorsOf[dpy];
}

class DisplayReady : public ::testing::Environment {
 public:
  void SetUp() override {
    ownDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(ownDisplay, nullptr);
    XSetErrorHandler(recordError);
  }
};
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayReady);

constexpr unsigned kCtrlShift = ControlMask | ShiftMask;
// Every way the listener takes a key: Caps Lock and Num Lock (Mod2 on Xvfb's
// keyboard) add bits to the state.
constexpr unsigned kVariants[] = {kCtrlShift, kCtrlShift | LockMask, kCtrlShift | Mod2Mask,
                                  kCtrlShift | LockMask | Mod2Mask};

KeyCode digitKey(Display* dpy, int slot) {
  return XKeysymToKeycode(dpy, slot == 9 ? XK_0 : static_cast<KeySym>(XK_1 + slot));
}

// The slots whose key, with any of `modifiers`, some other client holds: a
// fresh connection tries to take each and lets go at once.
std::vector<int> heldSlots(std::vector<unsigned> modifiers = {std::begin(kVariants),
                                                              std::end(kVariants)}) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return {-1};
  const Window root = DefaultRootWindow(dpy);
  std::vector<int> held;
  for (int slot = 0; slot < 10; ++slot) {
    const KeyCode key = digitKey(dpy, slot);
    for (const unsigned m : modifiers) {
      const int before = errorCount(dpy);
      XGrabKey(dpy, key, m, root, False, GrabModeAsync, GrabModeAsync);
      XSync(dpy, False);
      if (errorCount(dpy) != before) {
        held.push_back(slot);
        break;
      }
      XUngrabKey(dpy, key, m, root);
    }
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  {
    const std::lock_guard lock(errorsMu);
    errorsOf.erase(dpy);
  }
  return held;
}

std::vector<int> slots(int first, int last) {
  std::vector<int> out;
  for (int s = first; s <= last; ++s) out.push_back(s);
  return out;
}

void press(const std::string& keys) {
  const auto r = testing::runProcess(XDOTOOL_EXE, {"key", keys}, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string comboOf(int slot) { return "ctrl+shift+" + std::to_string((slot + 1) % 10); }

// The slots the listener handed on, in order.
class Deliveries {
 public:
  void add(int slot) {
    const std::lock_guard lock(mu_);
    slots_.push_back(slot);
  }
  std::vector<int> all() const {
    const std::lock_guard lock(mu_);
    return slots_;
  }
  bool has(int slot) const {
    const std::lock_guard lock(mu_);
    return std::find(slots_.begin(), slots_.end(), slot) != slots_.end();
  }
  void clear() {
    const std::lock_guard lock(mu_);
    slots_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<int> slots_;
};

// Presses the slot's key until the listener hands it on (its loop may still be
// taking the keys; presses before that go to the focused client).
bool reaches(Deliveries& d, int slot) {
  d.clear();
  return waitFor(
      [&] {
        press(comboOf(slot));
        return waitFor([&] { return d.has(slot); }, 1s);
      },
      30s);
}

// Leaves `d` empty with nothing of earlier presses still on its way: the display
// hands a client its key events in order, so once a marker key arrived every
// earlier one has.
constexpr int kMarker = 7;  // Ctrl+Shift+8
void settle(Deliveries& d) {
  press(comboOf(kMarker));
  ASSERT_TRUE(waitFor([&] { return d.has(kMarker); }));
  d.clear();
}

std::vector<std::string> failedLines() {
  std::vector<std::string> out;
  std::istringstream in(testing::readText(paths::launcherDataFile(logs::kUILogFile)));
  for (std::string line; std::getline(in, line);) {
    if (const auto at = line.find("RegisterHotKey failed"); at != std::string::npos)
      out.push_back(line.substr(line.find("] [") + 2));
  }
  return out;
}

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(data_.path().string());
    logs::setFileLogging(true);
    const auto windows = testing::shownWindowsOf(client_.pid());
    ASSERT_EQ(windows.size(), 1u);
    window_ = windows.front().handle;
    ASSERT_TRUE(waitFor([&] { return platform::activateWindow(window_).has_value(); }));
    ASSERT_EQ(platform::focusedWindow(), window_);
  }
  void TearDown() override {
    logs::setFileLogging(false);
    paths::setDataRoot("");
  }

  testing::TempDir data_;
  FakeClient client_{{"role:Ana"}};  // the program that has the keyboard
  platform::WindowHandle window_ = 0;
  Deliveries delivered_;
};

bool lockOn(unsigned mask) {
  Window root = None, child = None;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned state = 0;
  XQueryPointer(ownDisplay, DefaultRootWindow(ownDisplay), &root, &child, &x, &y, &wx, &wy, &state);
  return (state & mask) != 0;
}

TEST_F(Hotkeys, KeysReachTheListenerWhateverHasTheKeyboardAndWhateverTheLocks) {
  auto listener = std::make_unique<QuickBarHotkeyListener>([&](int slot) { delivered_.add(slot); });
  listener->start();
  ASSERT_TRUE(reaches(delivered_, 2));
  settle(delivered_);

  struct Case {
    std::string lock;  // a lock key turned on for the press, and off after
    unsigned lockMask;
    std::string keys;
    int slot;  // -1: not a hot key
  };
  const std::vector<Case> cases = {
      {"", 0, "ctrl+shift+2", 1},
      {"", 0, "ctrl+shift+0", 9},
      {"", 0, "ctrl+alt+shift+3", -1},
      {"", 0, "ctrl+3", -1},
      {"", 0, "shift+4", -1},
      {"Num_Lock", Mod2Mask, "ctrl+shift+5", 4},
      {"Caps_Lock", LockMask, "ctrl+shift+9", 8},
      {"Caps_Lock", LockMask, "ctrl+shift+1", 0},
  };
  std::vector<int> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock + " " + c.keys);
    if (!c.lock.empty()) {
      press(c.lock);
      ASSERT_TRUE(waitFor([&] { return lockOn(c.lockMask); }));
    }
    press(c.keys);
    if (c.slot >= 0) {
      expected.push_back(c.slot);
      // A key that was not ours and was handed on anyway shows here too.
      EXPECT_TRUE(waitFor([&] { return delivered_.all().size() >= expected.size(); }));
      EXPECT_EQ(delivered_.all(), expected);
    }
    if (!c.lock.empty()) {
      press(c.lock);
      ASSERT_TRUE(waitFor([&] { return !lockOn(c.lockMask); }));
    }
  }
  EXPECT_EQ(platform::focusedWindow(), window_);  // the client kept the keyboard

  // Held from another connection's view, and free once the listener is gone.
  EXPECT_EQ(heldSlots(), slots(0, 9));
  listener.reset();
  EXPECT_EQ(heldSlots(), std::vector<int>{});
  EXPECT_EQ(failedLines(), std::vector<std::string>{});
}

TEST_F(Hotkeys, AKeyAnotherClientHoldsIsLoggedAndLeftAloneWhileTheOthersWork) {
  const Window root = DefaultRootWindow(ownDisplay);
  const KeyCode one = digitKey(ownDisplay, 0);
  XGrabKey(ownDisplay, one, kCtrlShift, root, False, GrabModeAsync, GrabModeAsync);
  XSync(ownDisplay, False);
  ASSERT_EQ(errorCount(ownDisplay), 0);
  struct Release {
    KeyCode key;
    ~Release() {
      XUngrabKey(ownDisplay, key, kCtrlShift, DefaultRootWindow(ownDisplay));
      XSync(ownDisplay, True);  // and its key events go
    }
  } release{one};

  QuickBarHotkeyListener listener([&](int slot) { delivered_.add(slot); });
  listener.start();
  ASSERT_TRUE(reaches(delivered_, 1));
  EXPECT_EQ(failedLines(), std::vector<std::string>{"[quickbar] RegisterHotKey failed slot=1"});

  // The listener kept nothing of Ctrl+Shift+1, not even the lock variants its
  // holder left free; every other key is the listener's.
  EXPECT_EQ(heldSlots({kCtrlShift}), slots(0, 9));
  for (const unsigned m : {kVariants[1], kVariants[2], kVariants[3]}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(heldSlots({m}), slots(1, 9));
  }

  // Ctrl+Shift+1 goes to its holder; Ctrl+Shift+2 still to the listener.
  settle(delivered_);
  press("ctrl+shift+1");
  XEvent event{};
  EXPECT_TRUE(waitFor([&] { return XCheckTypedEvent(ownDisplay, KeyPress, &event) == True; }));
  EXPECT_EQ(event.xkey.keycode, one);
  press("ctrl+shift+2");
  EXPECT_TRUE(waitFor([&] { return !delivered_.all().empty(); }));
  EXPECT_EQ(delivered_.all(), std::vector<int>{1});
  EXPECT_TRUE(listener.running());
}

TEST_F(Hotkeys, StartsAndStopsInAnyOrderLeaveTheLastStartInCharge) {
  std::unique_ptr<QuickBarHotkeyListener> listener;
  listener = std::make_unique<QuickBarHotkeyListener>([&](int slot) {
    delivered_.add(slot);
    if (slot == 9) listener->stop();  // Ctrl+Shift+0
    if (slot == 8) {                  // Ctrl+Shift+9
      listener->stop();
      listener->start();
      // Then slow work, as bringing a window to the front can be: the old loop
      // holds the keys meanwhile, and the new one must not give up on them.
      std::this_thread::sleep_for(300ms);
    }
    if (slot == 6) listener->start();  // Ctrl+Shift+7: running already
  });

  // Stopping a stopped listener takes nothing; without a display a start falls
  // back to stopped, and the next start tries again.
  listener->stop();
  EXPECT_FALSE(listener->running());
  EXPECT_EQ(heldSlots(), std::vector<int>{});
  {
    testing::ScopedEnv env;
    env.unset("DISPLAY");
    EXPECT_FALSE(platform::HotkeySession::open().has_value());
    listener->start();
    EXPECT_TRUE(waitFor([&] { return !listener->running(); }));
  }

  // Starting a running listener changes nothing: one loop, one delivery a key.
  listener->start();
  listener->start();
  EXPECT_TRUE(listener->running());
  ASSERT_TRUE(reaches(delivered_, 2));
  settle(delivered_);
  press("ctrl+shift+7");
  press("ctrl+shift+3");
  EXPECT_TRUE(waitFor([&] { return delivered_.all().size() >= 2; }));
  EXPECT_EQ(delivered_.all(), (std::vector<int>{6, 2}));

  // Stop then Start at once, over and over: the last start gets the keys.
  for (int i = 0; i < 5; ++i) {
    listener->stop();
    listener->start();
  }
  ASSERT_TRUE(reaches(delivered_, 2));
  EXPECT_TRUE(listener->running());

  // The same from inside a delivery, on the loop's own thread.
  settle(delivered_);
  press("ctrl+shift+9");
  ASSERT_TRUE(reaches(delivered_, 2));
  EXPECT_TRUE(listener->running());

  // A delivery that stops the listener; then a Stop from outside. Either way
  // the keys are free for others once the loop has finished.
  press("ctrl+shift+0");
  EXPECT_TRUE(waitFor([&] { return !listener->running(); }));
  EXPECT_TRUE(waitFor([] { return heldSlots().empty(); }));
  listener->start();
  ASSERT_TRUE(reaches(delivered_, 4));
  listener->stop();
  EXPECT_FALSE(listener->running());
  EXPECT_TRUE(waitFor([] { return heldSlots().empty(); }));

  // No loop ever found a key taken by an older one of its own.
  listener.reset();
  EXPECT_EQ(failedLines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::quickbar
