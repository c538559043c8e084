#pragma once
// System-wide hot keys: Ctrl+Shift with a digit key, taken for this process
// whichever program has the keyboard, and a loop that waits for them.

#include <memory>
#include <vector>

#include "core/error.h"

namespace corvane::platform {

// What ended a wait for a hot key.
struct HotkeyEvent {
  enum class Kind {
    Key,           // a taken key was pressed: `slot`
    Woken,         // `wake` was called
    Disconnected,  // the link to the display is lost; later waits return at once
  };
  Kind kind = Kind::Woken;
  int slot = -1;  // 0-based: Ctrl+Shift+1 is 0, ..., Ctrl+Shift+9 is 8, Ctrl+Shift+0 is 9
};

// The resources of one hot-key loop: a display connection of its own (never
// shared with other code) and a wake-up usable from any thread. `wait` and the
// destructor belong to the loop's thread; `wake` may come from any thread.
class HotkeySession {
 public:
  static constexpr int kMaxSlots = 10;

  // Connects to the display. Fails without one.
  static core::Result<std::unique_ptr<HotkeySession>> open();

  HotkeySession(const HotkeySession&) = delete;
  HotkeySession& operator=(const HotkeySession&) = delete;
  // Releases every key taken, waits for the display to have done so, and closes
  // the connection: the keys are free for other programs from then on.
  ~HotkeySession();

  // Takes Ctrl+Shift+1 ... Ctrl+Shift+9, Ctrl+Shift+0 for slots 0 to count-1
  // (at most kMaxSlots), whatever the state of Num Lock and Caps Lock. Returns
  // the slots that could not be taken (another program holds the key, or the
  // keyboard has no such key), in order; such a slot holds nothing and does
  // nothing. Slots already taken by this session are left as they are.
  std::vector<int> grabCtrlShiftDigits(int count = kMaxSlots);

  // Blocks until a taken key is pressed, `wake` is called (a call made before
  // the wait counts; several calls may end one wait only), or the link breaks.
  HotkeyEvent wait();

  // Ends the current or next `wait`. Thread-safe.
  void wake();

 private:
  struct Impl;
  explicit HotkeySession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::platform
