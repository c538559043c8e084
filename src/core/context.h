#pragma once
// Cancellation and deadlines for work that waits or does I/O.
//
// A Context is a cheap shared handle. Children derive from a parent: cancelling
// the parent cancels every child, a child's deadline is never later than its
// parent's, and cancelling a child leaves the parent alone. Waits on a context
// wake as soon as it is cancelled or its deadline passes.
//
// A cancel may give a cause (why the work was stopped: a pause, say). The work
// under the context sees Cancelled whatever the cause, and unwinds as for any
// cancel; whoever decides what the stop means reads the cause back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/error.h"

namespace corvane::core {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline.
  static Context background();

  Context withCancel() const;
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const;

  // Cancels this context and its children; no effect on the parent or when
  // already ended. The background context cannot be cancelled.
  void cancel() const;
  // The same, with the cause that cause() reads back (on its children too).
  void cancel(Error cause) const;

  // True once cancelled or past the deadline.
  bool done() const;
  // Cancelled or DeadlineExceeded once done; nothing before.
  std::optional<Error> err() const;
  // Why it ended: the cause given to the cancel that ended it (or ended the
  // ancestor that ended it), else err(); nothing before.
  std::optional<Error> cause() const;
  std::optional<Clock::time_point> deadline() const;

  // Sleeps for `d` unless the context ends first. True when the whole time
  // passed, false when the context ended.
  bool sleepFor(Clock::duration d) const;
  // Blocks until the context ends (forever for the background context).
  void wait() const;

  // Runs `fn` once when the context ends, on the thread that ends it (or at once,
  // here, when it has already ended). Destroying the handle unregisters `fn` and
  // waits for a call already running; `fn` must not destroy its own handle.
  class Callback {
   public:
    Callback() = default;
    Callback(Callback&&) noexcept;
    Callback& operator=(Callback&&) noexcept;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    ~Callback();

   private:
    friend class Context;
    struct State;
    std::shared_ptr<struct State> state_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Callback onDone(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;  // empty for the background context
};

}  // namespace corvane::core
