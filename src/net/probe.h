#pragma once
// How long opening a TCP connection takes: the game servers' "ping".

#include <chrono>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace corvane::net {

// Opens a TCP connection to host:port (the name resolved on the way) and closes
// it at once; the time it took. Fails when it cannot connect within `limit`
// (name resolution included) or `ctx` ends.
core::Result<std::chrono::milliseconds> connectTime(const core::Context& ctx,
                                                    const std::string& host,
                                                    const std::string& port,
                                                    std::chrono::milliseconds limit);

}  // namespace corvane::net
