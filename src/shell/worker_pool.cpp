#include "shell/worker_pool.h"

namespace corvane::shell {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueCapacity) : jobs_(queueCapacity) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back("shell-worker", [this] {
      while (auto job = jobs_.pop()) core::runGuarded("shell-call", *job);
    });
  }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::submit(std::function<void()> job) { return jobs_.tryPush(std::move(job)); }

void WorkerPool::stop() {
  jobs_.close();
  for (auto& t : threads_) t.join();
}

}  // namespace corvane::shell
