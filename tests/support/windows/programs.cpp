#include "support/programs.h"

#include "core/path_text.h"
#include "support/temp_dir.h"

namespace corvane::testing {

// The fake game client takes any command line and runs until it is ended; its
// settings file beside it gives it the minute.
std::filesystem::path makeWaitingProgram(const std::filesystem::path& folder,
                                         std::string_view name) {
  std::filesystem::path program = folder / core::pathFromUtf8(name);
  program += ".exe";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(core::pathFromUtf8(CORVANE_FAKECLIENT_EXE), program,
                             std::filesystem::copy_options::overwrite_existing);
  writeText(folder / "fakeclient.ini", "exit_after_ms=60000\n");
  return program;
}

}  // namespace corvane::testing
