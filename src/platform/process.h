#pragma once
// Other processes.

#include <cstdint>

namespace corvane::platform {

// True while the process exists and has not ended (a finished process that its
// parent has not collected yet counts as ended).
bool processRunning(std::int64_t pid);

}  // namespace corvane::platform
