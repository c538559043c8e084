#pragma once
// What the browser window needs of the system, one file per system: the
// browser that draws the window, the player's own browser for web addresses,
// and the system's dialog for choosing a file.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/top_windows.h"
#include "shell/shell.h"

namespace corvane::shell::browser {

// The browser that can show a page as an app window: the program named by
// CORVANE_BROWSER when that is set; else Microsoft Edge on Windows (the
// registry's App Paths, then its usual folders) and Chromium or Google Chrome
// on Linux (from PATH). When there is none, the error says what to install.
core::Result<std::filesystem::path> findBrowser();

// From the first call on, a polite request to stop this process (SIGTERM,
// SIGINT or SIGHUP on Linux; Ctrl+C, Ctrl+Break or the console closing on
// Windows) no longer ends it at once: stopRequested() turns true instead, and
// the window closes the normal way.
void watchStopRequests();
bool stopRequested();

// Tells the player, in a message box of the system, why the window cannot
// open (no browser); blocks until it is closed. Nothing without a display.
void showStartError(const std::string& text);

// Opens an http(s) address in the player's default browser.
core::Status openInDefaultBrowser(const std::string& url);

// The system's dialog for choosing a file to open, over `owner` (0: none);
// blocks until the player picks one or cancels.
FileChoice chooseFile(platform::WindowHandle owner, const std::string& title,
                      const std::vector<FileFilter>& filters);

}  // namespace corvane::shell::browser
