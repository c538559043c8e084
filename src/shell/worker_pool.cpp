#include "shell/worker_pool.h"

namespace corvane::shell {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueCapacity) : jobs_(queueCapacity) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back("shell-worker", [this] {
      while (auto job = jobs_.pop()) {
        core::runGuarded("shell-call", *job);
        finished();
      }
    });
  }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(std::function<void()> job) {
  // Counted before it is queued, so that a worker that runs it at once never
  // brings the count below the jobs still waiting.
  {
    std::lock_guard lock(idleMu_);
    ++pending_;
  }
  if (jobs_.tryPush(std::move(job))) return true;
  finished();
  return false;
}

void WorkerPool::finished() {
  std::lock_guard lock(idleMu_);
  if (--pending_ == 0) idle_.notify_all();
}

void WorkerPool::waitIdle() {
  std::unique_lock lock(idleMu_);
  idle_.wait(lock, [&] { return pending_ == 0; });
}

void WorkerPool::stop() {
  jobs_.close();
  for (auto& t : threads_) t.join();
}

}  // namespace corvane::shell
