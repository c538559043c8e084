#pragma once
// Programs the tests start, built with them for this system: in place of
// system programs (sleep, true) and shell scripts, which Windows has not.

#include <filesystem>
#include <string_view>

namespace corvane::testing {

// The test helper (support/helper_program; its main.cpp names its commands:
// "sleep [MS]", "exit CODE", "args ...", and more).
std::filesystem::path helperProgram();

// Makes in `folder` a program named `name` (".exe" added where the system's
// programs have it) that runs, whatever its arguments, until it is ended or a
// minute has passed, and returns its path: a shell script that execs sleep on
// Linux, a copy of the fake game client (told to end after a minute) on
// Windows.
std::filesystem::path makeWaitingProgram(const std::filesystem::path& folder,
                                         std::string_view name);

}  // namespace corvane::testing
