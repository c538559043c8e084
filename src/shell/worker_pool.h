#pragma once
// The threads on which page calls and back-end event listeners run, so that the
// UI thread never waits for back-end work.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "core/bounded_queue.h"
#include "core/task.h"

namespace corvane::shell {

class WorkerPool {
 public:
  WorkerPool(std::size_t threads, std::size_t queueCapacity);
  ~WorkerPool();  // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Never waits. False when the queue is full or the pool is stopping.
  bool submit(std::function<void()> job);
  // Waits until no job is queued or running. Work is still taken meanwhile,
  // and a job that a running job submits is waited for too.
  void waitIdle();
  // Stops taking work, runs what was queued and joins the threads.
  void stop();

 private:
  void finished();

  core::BoundedQueue<std::function<void()>> jobs_;
  std::mutex idleMu_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;  // guarded by idleMu_: jobs taken and not yet run
  std::vector<core::Task> threads_;
};

}  // namespace corvane::shell
