/*
 * Keeps a mutex-guarded list of tasks, each paired with a flag its body sets after fn returns;
 * spawn joins and drops flagged tasks, and joinAll swaps the list out and joins it until no task
 * has added more.
 */
#include "core/task_group.h"

namespace corvane::core {

void TaskGroup::spawn(std::string name, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  std::erase_if(jobs_, [](Job& j) {
    if (!j.done->load()) return false;
    j.task.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({Task(std::move(name),
                        [fn = std::move(fn), done] {
                          fn();
                          *done = true;
                        }),
                   done});
}

void TaskGroup::joinAll() {
  for (;;) {
    std::vector<Job> jobs;
    {
      std::lock_guard lock(mu_);
      jobs.swap(jobs_);
    }
    if (jobs.empty()) return;
    for (auto& j : jobs) j.task.join();
  }
}

}  // namespace corvane::core
