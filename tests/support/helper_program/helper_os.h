#pragma once
// The little the test helper program needs from the operating system, one
// file per system (os_linux.cpp, os_windows.cpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::helper {

// The program's arguments as UTF-8, its own name first (Windows hands `main`
// them in the ANSI code page, which cannot hold every name).
std::vector<std::string> utf8Args(int argc, char** argv);

std::int64_t ownPid();

// The variable's value; nullopt when it is not set. Names are compared as the
// system does (without regard to case on Windows).
std::optional<std::string> envValue(const std::string& name);

// Starts this program again with `args` (after its own name), without waiting
// for it; its pid, or -1 when it could not be started.
std::int64_t startSelf(const std::vector<std::string>& args);

// Shows a top-level window titled `title` (minimised, without taking the
// focus, when `minimised`), calls `ready` once it is on screen, and returns
// when the window is closed. False where the helper has no windows.
bool showWindow(const std::string& title, bool minimised, const std::function<void()>& ready);

// The title of the window that has the keyboard (Windows' foreground window);
// nullopt where the helper cannot tell.
std::optional<std::string> foregroundTitle();

// Takes the system-wide hot keys Ctrl+Shift+1 ... Ctrl+Shift+0, calls `ready`
// with the digits of those it could not take, and holds them until the
// program is ended. False where the helper has no hot keys.
bool holdHotkeys(const std::function<void(const std::string& refused)>& ready);

}  // namespace corvane::helper
