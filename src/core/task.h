#pragma once
// Background tasks. Every task body runs under a guard that catches whatever it
// throws and reports it, so one failing task never takes the process down.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/context.h"

namespace corvane::core {

// Receives the task's name and the text of what it threw.
using TaskFailureReporter = std::function<void(std::string_view task, std::string_view what)>;

// Replaces the process-wide reporter (the default writes one line to stderr).
void setTaskFailureReporter(TaskFailureReporter reporter);

// Runs `fn`, catching and reporting anything it throws. True when it returned normally.
bool runGuarded(std::string_view name, const std::function<void()>& fn) noexcept;

// A joinable task. Destroying a task that is still joinable waits for it.
class [[nodiscard]] Task {
 public:
  Task() = default;
  Task(std::string name, std::function<void()> fn);
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  ~Task();

  bool joinable() const noexcept { return thread_.joinable(); }
  void join();

 private:
  std::thread thread_;
};

// Calls `tick` every `period` on a thread of its own until `parent` ends or the
// ticker is stopped or destroyed. The first call comes one period after start.
class Ticker {
 public:
  Ticker(const Context& parent, std::chrono::steady_clock::duration period,
         std::function<void()> tick);
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker();

  // Stops the ticker and waits for a tick in progress. Safe to call twice.
  void stop();

 private:
  Context ctx_;
  Task task_;
};

}  // namespace corvane::core
