#pragma once
#include "core/error.h"
#include "shell/shell.h"

namespace corvane::shell::gtk {

// Shows the window and runs its event loop on the calling thread until the window
// closes or the back end quits. With a single-instance id, a start that finds the
// lock held hands its arguments over and returns at once. Fails when no display
// can be opened or the lock cannot be used.
core::Status run(const AppOptions& options, const SecondInstanceData& self);

}  // namespace corvane::shell::gtk
