#pragma once
// The scripts that finish a launcher self-update once the launcher has exited:
// they put the new build in the executable's place and start it.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvane::platform {

// Windows (cmd.exe): waits two seconds, renames the executable to `old`
// (retrying once a second while it is locked, 15 tries), moves `fresh` into
// its place, starts it, deletes the backup and itself. LF line ends.
std::string batchUpdateScript(std::string_view exe, std::string_view old, std::string_view fresh);

// Linux (sh), run as: sh <script> <pid> <executable> <new build> <backup>.
// The paths come as arguments, never inside the script's text. It waits until
// the process has ended (not a fixed time), keeps the executable as the
// backup (a hard link), copies the new build beside the executable and
// renames it over it: at every moment the executable's name holds a whole
// build, the old or the new one. Then it starts the new build from its folder
// and deletes the backup and itself. A failed step leaves the old build.
std::string shellUpdateScript();

// Writes this system's script into `scriptFolder` and starts it, detached: once
// this process has ended, `fresh` takes the place of `exe` (the old build kept
// as `backup` until then) and the new build starts.
core::Status startExecutableSwap(const std::filesystem::path& exe,
                                 const std::filesystem::path& fresh,
                                 const std::filesystem::path& backup,
                                 const std::filesystem::path& scriptFolder);

}  // namespace corvane::platform
