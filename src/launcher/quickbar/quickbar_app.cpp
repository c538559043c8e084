/*
 * Runs the quick bar's process side. It keeps a window pinned to a 48-pixel height, binds the
 * page's operations to QuickBarApp, and runs a watcher thread that quits the shell once the parent
 * launcher process ends. The page reads the state and prefs files, writes prefs and position back,
 * and sends focus requests to the launcher through the command file. shutdown cancels life_, joins
 * the watcher and closes the shell; the destructor calls it too.
 */
#include "launcher/quickbar/quickbar_app.h"

#include <chrono>
#include <string>
#include <utility>

#include "core/text.h"
#include "launcher/game/focus.h"
#include "launcher/game/sessions.h"
#include "launcher/logs/logs.h"
#include "platform/process.h"
#include "shell/bridge.h"

namespace corvane::quickbar {

namespace {
constexpr int kBarHeight = 48;
constexpr int kWidestBar = 4096;
}  // namespace

// The leading slash is stripped only for the test: '/', '', '/index.html' and 'index.html' map to
// '/quickbar.html'. Any other path is returned exactly as given.
std::string quickBarAssetPath(std::string_view path) {
  std::string_view p = path;
  if (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty() || p == "index.html") return "/quickbar.html";
  return std::string(path);
}

// Loosens the limits first so that setSize is not held to the previous width, then pins min and
// max width to the new width and height to 48. A non-positive width becomes 1 and a non-positive
// height becomes 48. Example: (300, 0) gives 300×48. The position read at the start is restored
// last.
void forceQuickBarWindowSize(shell::Runtime& ctx, int width, int height) {
  const auto [x, y] = ctx.position();
  ctx.setMaxSize(kWidestBar, kBarHeight);
  ctx.setMinSize(1, kBarHeight);
  const int w = width > 0 ? width : 1;
  const int h = height > 0 ? height : kBarHeight;
  ctx.setSize(w, h);
  ctx.setMinSize(w, kBarHeight);
  ctx.setMaxSize(w, kBarHeight);
  ctx.setPosition(x, y);
}

QuickBarApp::~QuickBarApp() { shutdown(); }

void QuickBarApp::startup(shell::Runtime& ctx) {
  shell_.open(ctx);
  logs::writeUILog(logs::kSourceQuickBar, "startup parentPID=" + std::to_string(parentPID_));
  // Placed before it is first shown, so that it never appears elsewhere first.
  if (const QuickBarPrefs p = readQuickBarPrefs(); p.x != 0 || p.y != 0) {
    // Reached only for a stored position other than (0, 0), which counts as unset and leaves the
    // window where the shell placed it.
    ctx.setPosition(static_cast<int>(p.x), static_cast<int>(p.y));
  }
  // The page shows the bar when the launcher's state says so.
  ctx.hide();
  // With no known parent (parentPID_ <= 0) no watcher starts, and nothing here closes the bar when
  // the launcher ends.
  if (parentPID_ > 0) watcher_ = core::Task("quickbar-parent-watch", [this] { watchParent(); });
}

void QuickBarApp::shutdown() {
  // Cancelling first lets the watcher's sleep end, so the join can return; the shell is closed
  // only after the watcher can no longer reach it.
  life_.cancel();
  watcher_.join();
  shell_.close();
}

void QuickBarApp::watchParent() {
  while (life_.sleepFor(std::chrono::seconds(2))) {
    if (!platform::processRunning(parentPID_)) {
      // Asks the shell runtime to quit, which ends the bar after its launcher; the watcher stops
      // polling after this.
      shell_.withRuntime([](shell::Runtime& rt) { rt.quit(); });
      return;
    }
  }
}

QuickBarState QuickBarApp::GetQuickBarState() {
  auto state = readQuickBarState();
  if (!state) return {};
  return std::move(*state);
}

QuickBarPrefs QuickBarApp::GetQuickBarPrefs() { return readQuickBarPrefs(); }

void QuickBarApp::SaveQuickBarPrefs(const QuickBarPrefs& page) {
  QuickBarPrefs p = readQuickBarPrefs();
  p.collapsed = page.collapsed;
  p.userHidden = page.userHidden;
  // The page sends (0, 0) when it only changes a flag: the stored place stays.
  if (page.x != 0 || page.y != 0) {
    p.x = page.x;
    p.y = page.y;
  }
  (void)writeQuickBarPrefs(p);
}

void QuickBarApp::SaveQuickBarPosition(std::int64_t x, std::int64_t y) {
  QuickBarPrefs p = readQuickBarPrefs();
  p.x = x;
  p.y = y;
  (void)writeQuickBarPrefs(p);
}

// Compares game::accountKey forms on both sides, skips sessions without a positive pid, and
// focuses only the first match. A focus error is logged, not returned.
void QuickBarApp::FocusSession(std::string_view account) {
  const std::string acc = core::trim(account);
  if (acc.empty()) return;
  if (const auto state = readQuickBarState()) {
    const std::string key = game::accountKey(acc);
    for (const auto& s : state->sessions) {
      if (s.pid <= 0 || game::accountKey(s.account) != key) continue;
      logs::writeUILog(logs::kSourceQuickBar,
                       "FocusSession direct account=" + core::quote(s.account) +
                           " pid=" + std::to_string(s.pid) + " char=" + core::quote(s.character));
      if (auto st = game::focusGameWindowEx(s.pid, s.character); !st) {
        logs::writeUILog(logs::kSourceQuickBar,
                         "FocusSession focus error: " + st.error().message());
      }
      break;
    }
  }
  // Also when the direct focus worked: the launcher moves its highlight on it.
  if (auto st = writeQuickBarCommand("focus", acc); !st) {
    logs::writeUILog(logs::kSourceQuickBar, "FocusSession write error: " + st.error().message());
  }
}

void QuickBarApp::ApplyLayoutPixels(int width, int height) {
  shell_.withRuntime([&](shell::Runtime& rt) { forceQuickBarWindowSize(rt, width, height); });
}

// Exposes the six page operations under the name QuickBarApp. prefsFromPage turns JSON arguments
// into prefs, and toJSON turns results back into JSON. Each lambda captures this, so the object
// must outlive any use of the binding.
shell::BoundObject QuickBarApp::binding() {
  shell::BoundObject b{"QuickBarApp", {}};
  b.operations["GetQuickBarState"] =
      shell::operationOf<shell::Json>([this] { return toJSON(GetQuickBarState()); });
  b.operations["GetQuickBarPrefs"] =
      shell::operationOf<shell::Json>([this] { return toJSON(GetQuickBarPrefs()); });
  b.operations["SaveQuickBarPrefs"] = shell::operationOf<void, shell::Json>(
      [this](const shell::Json& page) { SaveQuickBarPrefs(prefsFromPage(page)); });
  b.operations["SaveQuickBarPosition"] = shell::operationOf<void, std::int64_t, std::int64_t>(
      [this](std::int64_t x, std::int64_t y) { SaveQuickBarPosition(x, y); });
  b.operations["FocusSession"] = shell::operationOf<void, std::string_view>(
      [this](std::string_view account) { FocusSession(account); });
  b.operations["ApplyLayoutPixels"] =
      shell::operationOf<void, int, int>([this](int w, int h) { ApplyLayoutPixels(w, h); });
  return b;
}

}  // namespace corvane::quickbar
