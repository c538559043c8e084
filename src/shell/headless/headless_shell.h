#pragma once
#include <cstdio>

#include "core/error.h"
#include "shell/shell.h"

namespace corvane::shell::headless {

// Runs the bound object without a window. Reads one JSON object per line from
// `inFd` and writes one per line to `out` (nothing else goes there):
//   {"id":1,"call":"GetCurrentDir","args":[]}  ->  {"id":1,"result":...} or {"id":1,"error":"..."}
//   {"emit":"launcher-start-game","args":[...]}   an event from the "page"
//   {"event":"update-progress","args":[...]}      <- an event from the back end
// Calls run concurrently; answers come as they finish. A line over 1 MiB, or
// nested deeper than 64 levels, is refused with an error answer (its id when
// that can be read, else null) and the next line is read as usual
// (line_reader.h). At the end of input (or when the back end quits) no line is
// read any more; the calls and page events already taken run to their end and
// are answered, then the shutdown hook runs and run() returns. With a
// single-instance id it refuses to start beside a running launcher.
core::Status run(const AppOptions& options, int inFd, std::FILE* out);

}  // namespace corvane::shell::headless
