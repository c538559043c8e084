#pragma once
// The command-line switches that select the quick-bar role.

#include <cstdint>
#include <span>
#include <string>

namespace corvane::quickbar {

struct QuickBarArgs {
  std::int64_t parentPID = 0;  // the launcher that started this process; <= 0: unknown
  bool quickBar = false;       // run the quick bar instead of the launcher
};

// Over the arguments after the program name: "--quickbar", or any argument that
// begins with "--quickbar=", selects the quick bar; "--parent-pid=<decimal>" names
// the parent (0 when it does not parse; a later one overrides an earlier one).
// Everything else is ignored.
QuickBarArgs parseQuickBarArgs(std::span<const std::string> args);

}  // namespace corvane::quickbar
