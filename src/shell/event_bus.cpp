/*
 * Stores named listeners under ids that start at 1 and only grow, behind one mutex; dispatch
 * copies the matching listeners under the lock, then runs each outside it as its own pool job.
 */
#include "shell/event_bus.h"

namespace corvane::shell {

std::uint64_t EventBus::on(const std::string& name, EventListener listener) {
  std::lock_guard lock(mu_);
  const auto id = nextId_++;
  listeners_.emplace(id, Entry{name, std::move(listener)});
  return id;
}

void EventBus::off(std::uint64_t id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

void EventBus::dispatch(WorkerPool& pool, const std::string& name, const Json& args) {
  std::vector<EventListener> matching;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, e] : listeners_) {
      if (e.name == name) matching.push_back(e.listener);
    }
  }
  // Runs after the lock is released, so a listener may call on() or off() without blocking on mu_.
  for (auto& l : matching) {
    pool.submit([l = std::move(l), args] { l(args); });
  }
}

}  // namespace corvane::shell
