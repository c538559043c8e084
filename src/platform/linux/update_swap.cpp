#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/update_script.h"

namespace corvane::platform {

core::Status startExecutableSwap(const std::filesystem::path& exe,
                                 const std::filesystem::path& fresh,
                                 const std::filesystem::path& backup,
                                 const std::filesystem::path& scriptFolder) {
  if (auto st = createFolders(scriptFolder, 0700); !st) return st;
  const std::filesystem::path script = scriptFolder / "ktg_launcher_update.sh";
  if (auto st = writeFileAtomic(script, shellUpdateScript(), 0644); !st) return st;
  auto pid = startProcess(
      {"/bin/sh",
       {script.string(), std::to_string(::getpid()), exe.string(), fresh.string(), backup.string()},
       {},
       {}});
  if (!pid) return core::fail(pid.error());
  return {};
}

}  // namespace corvane::platform
