#pragma once
// The window as an app window of the system's browser: the page comes from
// the page server (page_server.h), the browser is the launcher's own child,
// and the window is driven through the desktop's window services.

#include "core/error.h"
#include "shell/shell.h"

namespace corvane::shell::browser {

// Shows the page in a browser app window and runs until the player closes it
// or the back end quits (which closes it). With a single-instance id, a start
// that finds the lock held hands its arguments over and returns at once.
core::Status run(const AppOptions& options, const SecondInstanceData& self);

}  // namespace corvane::shell::browser
