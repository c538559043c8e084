#pragma once
// The process entry shared by both roles: configuration, role choice, data root,
// logging, then the role itself.

#include <span>
#include <string>

#include "launcher/config/embedded_env.h"

namespace corvane::launcher {

// `args` are the command-line arguments after the program name. Returns the
// process's exit status.
int runProcessEntry(std::span<const std::string> args, const config::EmbeddedEnv& embedded);

}  // namespace corvane::launcher
