#pragma once
// The parallel phase of a verification: every path checked on a few workers,
// the inconsistent ones collected in the order they were found.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"

namespace corvane::updater {

enum class CheckOutcome { Consistent, Inconsistent, Skipped };

// Runs `check` over `paths` on `workers` threads. A check that throws counts as
// inconsistent: a file nobody could examine is repaired, never trusted. Once
// `ctx` ends, the remaining paths are left unexamined (the result is then
// incomplete; the caller reports the cancellation).
// `onChecked` gets the number of paths processed so far (skipped ones included)
// after each path that was examined; it runs on the worker, outside any lock.
std::vector<std::string> checkInParallel(
    const core::Context& ctx, const std::vector<std::string>& paths, int workers,
    const std::function<CheckOutcome(const std::string&)>& check,
    const std::function<void(std::size_t processed)>& onChecked);

}  // namespace corvane::updater
