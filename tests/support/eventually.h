#pragma once
// Waiting for a condition in a test: polled every 20 ms, bounded.

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

// True as soon as `done` holds; false when `limit` passed first.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace corvane::testing
