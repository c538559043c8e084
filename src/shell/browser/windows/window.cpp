#include "shell/window.h"
#include "shell/browser/browser_shell.h"

namespace corvane::shell {

// Windows' web view cannot be built here: the launcher's window on Windows is
// an app window of the system's browser (Edge), over the page server.
core::Status runWindow(const AppOptions& options, const SecondInstanceData& self) {
  return browser::run(options, self);
}

}  // namespace corvane::shell
