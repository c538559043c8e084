#include "shell/window.h"

namespace corvane::shell {

// The Windows build runs its headless mode only until its window back end
// exists; a start without --headless says so instead of showing nothing.
core::Status runWindow(const AppOptions&, const SecondInstanceData&) {
  return core::fail(core::Error(
      "a janela do launcher ainda não está disponível no Windows: inicie-o com --headless"));
}

}  // namespace corvane::shell
