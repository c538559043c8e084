#pragma once
// Back-end listeners of named events, shared by both backends.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/worker_pool.h"

namespace corvane::shell {

class EventBus {
 public:
  std::uint64_t on(const std::string& name, EventListener listener);
  void off(std::uint64_t id);
  // Runs every listener of `name` on the pool (each listener gets its own job).
  void dispatch(WorkerPool& pool, const std::string& name, const Json& args);

 private:
  struct Entry {
    std::string name;
    EventListener listener;
  };
  std::mutex mu_;
  std::map<std::uint64_t, Entry> listeners_;  // guarded by mu_
  std::uint64_t nextId_ = 1;                  // guarded by mu_
};

}  // namespace corvane::shell
