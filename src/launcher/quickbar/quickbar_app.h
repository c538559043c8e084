#pragma once
// QuickBarApp: the application object of the quick-bar process, bound to the
// bar's page. The process owns no game state; it ends by itself soon after the
// launcher that started it is gone.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/task.h"
#include "launcher/quickbar/quickbar_files.h"
#include "launcher/subsystem/event_sink.h"
#include "shell/shell.h"

namespace corvane::quickbar {

// The bar's asset server opens the bar's page where the launcher's would open:
// "/", "" and "/index.html" are served as "/quickbar.html".
std::string quickBarAssetPath(std::string_view path);

// Sizes the bar: its height stays 48 pixels and only the width follows the page;
// the window keeps its top-left corner.
void forceQuickBarWindowSize(shell::Runtime& ctx, int width, int height);

class QuickBarApp {
 public:
  explicit QuickBarApp(std::int64_t parentPID) : parentPID_(parentPID) {}
  ~QuickBarApp();
  QuickBarApp(const QuickBarApp&) = delete;
  QuickBarApp& operator=(const QuickBarApp&) = delete;

  void startup(shell::Runtime& ctx);
  void shutdown();
  shell::BoundObject binding();

  // The operations the bar's page calls.
  // The state file; the empty state (not visible, no sessions) on any read failure.
  QuickBarState GetQuickBarState();
  QuickBarPrefs GetQuickBarPrefs();
  // Takes the two flags from the page, the position only when it is set, and
  // keeps every other stored field. Errors are ignored: the page saves again on
  // its next change.
  void SaveQuickBarPrefs(const QuickBarPrefs& page);
  // Stores the position as given, (0, 0) included.
  void SaveQuickBarPosition(std::int64_t x, std::int64_t y);
  // Brings the account's client to the front from here (this process has just
  // had the player's click, which the window manager wants to see), then asks
  // the launcher to do the same and move its highlight.
  void FocusSession(std::string_view account);
  void ApplyLayoutPixels(int width, int height);

 private:
  // Every 2 seconds: when the launcher has gone, close the bar.
  void watchParent();

  launcher::EventSink shell_;  // open from startup() to shutdown()
  const std::int64_t parentPID_;
  core::Context life_ = core::Context::background().withCancel();
  core::Task watcher_;
};

}  // namespace corvane::quickbar
