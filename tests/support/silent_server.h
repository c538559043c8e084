#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// A server on 127.0.0.1 that takes connections and never says a word: every
// request to it waits for its own time-out or cancellation.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // "<scheme>://127.0.0.1:<port><path>"
  std::string url(const std::string& scheme = "http", const std::string& path = "") const;
  std::size_t connections() const;

 private:
  // The system's sockets (descriptors on Linux, SOCKETs on Windows); -1: none.
  std::intptr_t fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::intptr_t> held_;  // guarded by mu_
  std::thread acceptor_;
};

}  // namespace corvane::testing
