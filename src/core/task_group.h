#pragma once
// A subsystem's background tasks: started by name, joined all at once when the
// subsystem stops. Tasks that have ended are joined as new ones start, so a
// long-running launcher never piles them up.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/task.h"

namespace corvane::core {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { joinAll(); }

  void spawn(std::string name, std::function<void()> fn);
  // Joins every task, also those that tasks start while the group is joined.
  void joinAll();

 private:
  struct Job {
    Task task;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::vector<Job> jobs_;  // guarded by mu_
};

}  // namespace corvane::core
