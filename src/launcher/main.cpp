#include <string>
#include <vector>

#include "launcher/config/embedded_env.h"
#include "launcher/entry.h"
#include "shell/assets.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return corvane::launcher::runProcessEntry(args, corvane::config::embeddedEnv(),
                                            corvane::shell::embeddedFrontend());
}
