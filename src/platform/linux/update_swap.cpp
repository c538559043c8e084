/*
 * Prepares and starts a shell script that swaps in a staged executable. It checks its inputs,
 * creates the script folder with mode 0700, writes the script atomically, and hands it this
 * process's pid, the executable, staged, backup and SHA-256 paths. The script runs through
 * startProcess, so it is not this process's child, and success means only that the script started.
 */
#include <unistd.h>

#include <string>

#include "core/path_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/update_script.h"

namespace corvane::platform {

core::Status startExecutableSwap(const std::filesystem::path& exe,
                                 const std::filesystem::path& staged, std::string_view sha256,
                                 const std::filesystem::path& backup,
                                 const std::filesystem::path& scriptFolder) {
  // The script only renames: a staged build elsewhere would be a copy.
  if (staged.parent_path() != exe.parent_path())
    return core::fail("a nova versão não está na pasta do executável: " + core::pathToUtf8(staged));
  if (sha256.empty()) return core::fail("SHA-256 da nova versão ausente");
  if (auto st = createFolders(scriptFolder, 0700); !st) return st;
  const std::filesystem::path script = scriptFolder / "ktg_launcher_update.sh";
  // Mode 0644 suffices because /bin/sh reads the script as an argument rather than executing it.
  if (auto st = writeFileAtomic(script, shellUpdateScript(), 0644); !st) return st;
  auto pid =
      startProcess({"/bin/sh",
                    {core::pathToUtf8(script), std::to_string(::getpid()), core::pathToUtf8(exe),
                     core::pathToUtf8(staged), core::pathToUtf8(backup), std::string(sha256)},
                    {},
                    {}});
  // A failed start is passed on as an error; the swap's own outcome is never reported here.
  if (!pid) return core::fail(pid.error());
  return {};
}

}  // namespace corvane::platform
