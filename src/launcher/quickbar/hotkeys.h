#pragma once
// The launcher's hot keys for the quick bar: while the bar is shown, Ctrl+Shift+1
// ... Ctrl+Shift+9 and Ctrl+Shift+0 belong to the launcher process, whichever
// program has the keyboard, and each brings the game client of the bar's first
// ... tenth slot to the front.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/task_group.h"

namespace corvane::quickbar {

// Takes the ten keys while started and hands each press to `deliver` with the
// slot (0-based). The keys are taken and waited for on a thread of the
// listener's own, one per start; `deliver` runs on that thread, with no lock of
// the listener held, and may call Start and Stop.
//
// A key another program holds cannot be taken: it does nothing, and a UI-log
// line (source quickbar) names its slot counted from 1. Without a display the
// listener goes back to stopped, silently; the next Start tries again.
class QuickBarHotkeyListener {
 public:
  using Deliver = std::function<void(int slot)>;

  explicit QuickBarHotkeyListener(Deliver deliver);
  QuickBarHotkeyListener(const QuickBarHotkeyListener&) = delete;
  QuickBarHotkeyListener& operator=(const QuickBarHotkeyListener&) = delete;
  // Stops the listener and waits for every loop it started to end (the keys are
  // free then). Not to be called from `deliver`.
  ~QuickBarHotkeyListener();

  // Starts the listener unless it is running; returns at once.
  void start();
  // Stops the listener if it is running; returns at once, without waiting for
  // the loop to end. The keys are released as the loop ends.
  void stop();
  // Started and not yet stopped (by Stop, or by the loop ending on its own).
  bool running() const;

 private:
  struct Run;
  void loop(const std::shared_ptr<Run>& run);
  bool stopping(const Run& run) const;

  const Deliver deliver_;
  mutable std::mutex mu_;
  std::condition_variable loopEnded_;  // with mu_: a loop has let its keys go
  bool running_ = false;               // guarded by mu_
  bool closing_ = false;               // guarded by mu_: the destructor runs, no more starts
  int loopsAlive_ = 0;                 // guarded by mu_: loops started and not yet cleaned up
  std::shared_ptr<Run> current_;       // guarded by mu_: the running loop's; none when stopped
  core::TaskGroup loops_;              // last: joined before the fields above go
};

}  // namespace corvane::quickbar
