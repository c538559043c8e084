#pragma once
// Other processes: starting a program, its liveness, ending it, its process tree.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace corvane::platform {

// True while the process exists and has not ended (a finished process that its
// parent has not collected yet counts as ended).
bool processRunning(std::int64_t pid);

struct ProcessStart {
  std::filesystem::path program = {};
  std::vector<std::string> args = {};        // after the program's own name
  std::filesystem::path workingFolder = {};  // empty: ours
  // Variables of our environment the new process must not inherit.
  std::vector<std::string> dropEnv = {};
};

// Starts the program directly (no shell: each argument reaches it as given)
// and does not wait for it. The new process stands on its own: it outlives the
// launcher and inherits none of our open files, not even our standard streams
// (its own are empty): a script reading the launcher's output is not kept
// waiting by a game that runs on. Returns its process id; a program
// that cannot be run (missing, not executable, a working folder that does not
// exist) is an error here, not a process that ends at once.
core::Result<std::int64_t> startProcess(const ProcessStart& start);

// A Windows program on a system that runs it through a compatibility layer:
// the layer could not be found.
inline constexpr core::ErrorKind CompatibilityLayerMissing{"wine não encontrado"};

// The start that runs `start.program` on this system. On Linux a Windows
// program (its first bytes are "MZ") runs through Wine: the program named by
// CORVANE_WINE, else `wine` from PATH, given the program and then its
// arguments; a missing Wine fails with CompatibilityLayerMissing. A native
// program that came without its run bit (files the updater installs have
// none) is given one where it can be read. Anything else is started as it is.
core::Result<ProcessStart> prepareProgramStart(ProcessStart start);

// Ends the process at once. "pid inválido" for a pid of 0 or less.
core::Status killProcess(std::int64_t pid);

// The process and all its descendants: the root first, then breadth first.
// Empty for a pid of 0 or less.
std::vector<std::int64_t> processTreePIDs(std::int64_t root);

}  // namespace corvane::platform
