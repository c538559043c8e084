#pragma once
// The process entry shared by both roles: configuration, role choice, data root,
// logging, assets, then the role's window (or, with --headless, its JSON-lines
// console).

#include <span>
#include <string>

#include "launcher/config/embedded_env.h"
#include "shell/assets.h"

namespace corvane::launcher {

// Program switches of our own, beside the quick-bar ones.
inline constexpr std::string_view kHeadlessSwitch = "--headless";
inline constexpr std::string_view kAutomationSwitch = "--automation";
// The window as a browser's app window (Windows has no other; on Linux the
// GTK window is the default).
inline constexpr std::string_view kBrowserShellSwitch = "--shell=browser";

// The launcher's single-instance lock name.
inline constexpr std::string_view kInstanceGUID = "6f0c2a4e-93b1-4d7e-a8c5-1e2f7b9d3c60";

// `args` are the command-line arguments after the program name. Returns the
// process's exit status.
int runProcessEntry(std::span<const std::string> args, const config::EmbeddedEnv& embedded,
                    std::span<const shell::EmbeddedFile> frontend);

}  // namespace corvane::launcher
