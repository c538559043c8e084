#pragma once
// FIFOs in place of files, and calls that must not wait on them.

#include <chrono>
#include <filesystem>
#include <functional>

namespace corvane::testing {

// Makes a FIFO (a named pipe) at `path`: true once it is there. False on a
// system that has no FIFO at a file path (Windows: its named pipes live apart
// from the files, under \\.\pipe\), where a test of one skips. Throws when
// the system has them and this one cannot be made.
[[nodiscard]] bool makeFifo(const std::filesystem::path& path);

// Runs `call` on a thread of its own and tells whether it returned within
// `bound`, a generous limit on something that would otherwise wait for good.
// When it did not, the FIFO at `fifo` is opened for writing and closed again
// (as often as it takes) to release a reader waiting in its open, so that the
// call ends and its thread is joined before this returns false. Without
// FIFOs, a call that did not return in time is waited for all the same.
bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace corvane::testing
