#pragma once
// FIFOs in place of files, and calls that must not wait on them.

#include <chrono>
#include <filesystem>
#include <functional>

namespace corvane::testing {

// Makes a FIFO (a named pipe) at `path`; throws when it cannot.
void makeFifo(const std::filesystem::path& path);

// Runs `call` on a thread of its own and tells whether it returned within
// `bound`, a generous limit on something that would otherwise wait for good.
// When it did not, the FIFO at `fifo` is opened for writing and closed again
// (as often as it takes) to release a reader waiting in its open, so that the
// call ends and its thread is joined before this returns false.
bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace corvane::testing
