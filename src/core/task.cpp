/*
 * Runs background work so that nothing it throws escapes its thread. runGuarded catches everything
 * and hands the name and text to the process-wide reporter, else stderr. Task runs its body under
 * that guard, and Ticker pairs a child context with a Task that ticks until the context ends.
 */
#include "core/task.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace corvane::core {
namespace {

std::mutex reporterMu;
TaskFailureReporter& reporter() {
  static TaskFailureReporter r;  // guarded by reporterMu; empty means stderr
  return r;
}

// The reporter is copied under the lock and called outside it, so a reporter that calls
// setTaskFailureReporter cannot deadlock.
void report(std::string_view name, std::string_view what) noexcept {
  try {
    TaskFailureReporter r;
    {
      std::lock_guard lock(reporterMu);
      r = reporter();
    }
    if (r) {
      r(name, what);
      return;
    }
  } catch (...) {
    // A failing reporter falls back to stderr below.
  }
  std::fprintf(stderr, "uncaught exception in task %.*s: %.*s\n", static_cast<int>(name.size()),
               name.data(), static_cast<int>(what.size()), what.data());
}

}  // namespace

void setTaskFailureReporter(TaskFailureReporter r) {
  std::lock_guard lock(reporterMu);
  reporter() = std::move(r);
}

bool runGuarded(std::string_view name, const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    report(name, e.what());
  } catch (...) {
    report(name, "exceção desconhecida");
  }
  return false;
}

Task::Task(std::string name, std::function<void()> fn)
    : thread_([name = std::move(name), fn = std::move(fn)] { runGuarded(name, fn); }) {}

// Assigning over a still-joinable std::thread would terminate the process, so the current thread
// is joined first.
Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Task::~Task() {
  if (thread_.joinable()) thread_.join();
}

void Task::join() {
  if (thread_.joinable()) thread_.join();
}

// ctx_ is declared before task_, so it exists before the thread copies it.
Ticker::Ticker(const Context& parent, std::chrono::steady_clock::duration period,
               std::function<void()> tick)
    : ctx_(parent.withCancel()), task_("ticker", [ctx = ctx_, period, tick = std::move(tick)] {
        while (ctx.sleepFor(period)) {
          // A throwing tick is reported and the ticker keeps going.
          runGuarded("ticker", tick);
        }
      }) {}

Ticker::~Ticker() { stop(); }

void Ticker::stop() {
  ctx_.cancel();
  task_.join();
}

}  // namespace corvane::core
