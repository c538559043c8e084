/*
 * Writes into the folder a shell script that replaces itself with a 60-second sleep, and makes it
 * readable, writable and executable by its owner only.
 */
#include "support/programs.h"

#include "core/path_text.h"
#include "support/temp_dir.h"

namespace corvane::testing {

std::filesystem::path makeWaitingProgram(const std::filesystem::path& folder,
                                         std::string_view name) {
  const std::filesystem::path program = folder / core::pathFromUtf8(name);
  writeText(program, "#!/bin/sh\nexec sleep 60\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

}  // namespace corvane::testing
