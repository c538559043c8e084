#pragma once
// What the Windows halves of the test support share: the launcher's own
// Windows helpers, Winsock's start, and the start of a program whose standard
// streams are pipes to us.

#include <windows.h>
#include <winsock2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vector>
#include "platform/windows/process_start.h"
#include "platform/windows/wide.h"

namespace corvane::testing::win {

// The launcher's own Windows helpers: UTF-8 <-> UTF-16, the system's error
// texts, the handle holder and the command line by Windows' argv rules.
using platform::win::commandLine;
using platform::win::narrow;
using platform::win::widen;
using Handle = platform::win::UniqueHandle;
inline std::string errorText(DWORD code) { return platform::win::systemMessage(code); }

// Winsock started once for the whole process (and never stopped: sockets of
// other tests may outlive any one user).
void startWinsock();

// A program started with pipes on its standard streams; our ends of them.
struct PipedChild {
  Handle process;
  DWORD pid = 0;
  Handle input;   // written by us, read by the program
  Handle output;  // its standard output
  Handle errors;  // its standard error
};

// Starts `program` with `args` in `workingFolder` (empty: ours), with our
// environment changed by `env` (a value sets the variable, nullopt removes it;
// names without regard to case, as Windows has them). The program inherits
// the three pipe ends and no other handle of ours, and has no console. With `job` it starts inside
// that job object, before it runs a single instruction. Throws
// std::runtime_error, naming the program, when it cannot start.
PipedChild startPiped(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workingFolder,
                      const std::map<std::string, std::optional<std::string>>& env,
                      HANDLE job = nullptr);

// Waits for what the pipe `from` brings and appends it to `into`; false once
// every writer has gone and nothing is left.
bool readSome(HANDLE from, std::string& into);

}  // namespace corvane::testing::win
