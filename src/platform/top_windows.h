#pragma once
// The desktop's top-level windows: listing them with their owner process,
// title, size and state, bringing one to the front with the keyboard focus,
// and moving, sizing, minimising, hiding and closing one (the launcher's own
// window when a browser draws it).

#include <cstdint>
#include <optional>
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

// Where a window is on the desktop, as the player sees it (the top-left
// corner of its frame), and the size of its own area (without the frame);
// none when the window is gone or there is no display.
struct WindowPlace {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};
std::optional<WindowPlace> windowPlace(WindowHandle window);

// Moves the window's frame to x, y and gives its own area that size, in the
// terms of windowPlace(). The window manager may adjust what it is asked.
core::Status moveWindow(WindowHandle window, int x, int y);
core::Status resizeWindow(WindowHandle window, int width, int height);
// Minimises the window; activateWindow() restores it.
core::Status minimiseWindow(WindowHandle window);
// Takes the window off the screen and the task bar; activateWindow() shows it.
core::Status hideWindow(WindowHandle window);
// Asks the window's program to close it, as its close button does.
core::Status closeWindow(WindowHandle window);

}  // namespace corvane::platform
