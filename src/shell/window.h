#pragma once
// The launcher's window and the quick bar's. Each system's window back end
// provides them: on Linux both are the page in GTK with WebKitGTK; on Windows
// the launcher's window is the system browser's app window, and the bar is a
// window the program draws itself (a browser's window always takes the
// keyboard, which the bar must never take from the game).

#include "core/error.h"
#include "shell/shell.h"

namespace corvane::shell {

// Shows the window and runs its event loop on the calling thread until the
// window closes or the back end quits. With a single-instance id, a start that
// finds the lock held hands its arguments over and returns at once. Fails when
// no window can be shown (no display; no window back end on this system).
core::Status runWindow(const AppOptions& options, const SecondInstanceData& self);

// The quick bar's window (`options.window.activateOnShow` off): shown where it
// is, the keyboard left with whatever program has it. Runs until the window
// closes or the back end quits.
core::Status runBarWindow(const AppOptions& options);

}  // namespace corvane::shell
