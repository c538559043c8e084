/*
 * Turns the command line into strings and passes them, with the embedded environment and frontend,
 * to runProcessEntry, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "launcher/config/embedded_env.h"
#include "launcher/entry.h"
#include "platform/process_info.h"
#include "shell/assets.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = corvane::platform::commandLineArguments(argc, argv);
  return corvane::launcher::runProcessEntry(args, corvane::config::embeddedEnv(),
                                            corvane::shell::embeddedFrontend());
}
