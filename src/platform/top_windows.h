#pragma once
// The desktop's top-level windows: listing them with their owner process,
// title, size and state, and bringing one to the front with the keyboard focus.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace corvane::platform {

using WindowHandle = std::uint64_t;  // 0 is no window

struct TopWindow {
  WindowHandle handle = 0;
  std::int64_t pid = 0;  // owner process (0 when the window does not say)
  std::string title;     // UTF-8
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool visible = false;  // shown on screen
  bool iconic = false;   // minimised
};

// The top-level windows of the desktop, the topmost first. Empty without a display.
std::vector<TopWindow> listTopWindows();

// The process that owns the window; 0 when unknown.
std::int64_t windowOwnerPid(WindowHandle window);

// The window that has the keyboard focus (the window manager's active window
// when there is one); 0 when none or without a display.
WindowHandle focusedWindow();

// Restores (when minimised), raises and focuses the window. Errors:
// "hwnd inválido" for 0; "não foi possível focar a janela do jogo" when every attempt failed.
core::Status activateWindow(WindowHandle window);

}  // namespace corvane::platform
