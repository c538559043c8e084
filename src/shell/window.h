#pragma once
// The launcher's window: the page in the system's web view. Each system's
// window back end provides it (GTK with WebKitGTK on Linux).

#include "core/error.h"
#include "shell/shell.h"

namespace corvane::shell {

// Shows the window and runs its event loop on the calling thread until the
// window closes or the back end quits. With a single-instance id, a start that
// finds the lock held hands its arguments over and returns at once. Fails when
// no window can be shown (no display; no window back end on this system).
core::Status runWindow(const AppOptions& options, const SecondInstanceData& self);

}  // namespace corvane::shell
