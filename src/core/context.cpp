#include "core/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::core {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  const ErrorKind* why = nullptr;
  std::optional<Error> cause;  // given to the cancel that ended it
  std::optional<Clock::time_point> deadline;
  std::vector<std::weak_ptr<State>> children;

  // Callbacks run under cbMu so that unregistering waits for a running call.
  std::mutex cbMu;
  std::map<std::uint64_t, std::function<void()>> callbacks;  // guarded by mu
  std::uint64_t nextCallbackId = 1;                          // guarded by mu

  void end(const ErrorKind& reason, const std::optional<Error>& given = std::nullopt) {
    std::vector<std::weak_ptr<State>> kids;
    std::map<std::uint64_t, std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      if (ended) return;
      ended = true;
      why = &reason;
      cause = given;
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->end(reason, given);
    }
    std::lock_guard cbLock(cbMu);
    {
      std::lock_guard lock(mu);
      fns.swap(callbacks);
    }
    for (auto& [id, fn] : fns) fn();
  }

  // Ends the context when its deadline has passed; true when ended.
  bool poll() {
    std::optional<Clock::time_point> dl;
    {
      std::lock_guard lock(mu);
      if (ended) return true;
      dl = deadline;
    }
    if (dl && Clock::now() >= *dl) {
      end(DeadlineExceeded);
      return true;
    }
    return false;
  }
};

struct Context::Callback::State {
  std::weak_ptr<Context::State> ctx;
};

Context Context::background() { return Context(nullptr); }

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  if (!s_) return Context(child);
  s_->poll();
  const ErrorKind* parentWhy = nullptr;
  std::optional<Error> parentCause;
  {
    std::lock_guard lock(s_->mu);
    child->deadline = s_->deadline;
    if (s_->ended) {
      parentWhy = s_->why;
      parentCause = s_->cause;
    } else {
      // Drop registrations of children that are gone before adding one.
      std::erase_if(s_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      s_->children.push_back(child);
    }
  }
  if (parentWhy) child->end(*parentWhy, parentCause);
  return Context(child);
}

Context Context::withDeadline(Clock::time_point deadline) const {
  Context child = withCancel();
  {
    std::lock_guard lock(child.s_->mu);
    if (!child.s_->deadline || deadline < *child.s_->deadline) child.s_->deadline = deadline;
  }
  child.s_->poll();
  return child;
}

Context Context::withTimeout(Clock::duration timeout) const {
  return withDeadline(Clock::now() + timeout);
}

void Context::cancel() const {
  if (s_) s_->end(Cancelled);
}

void Context::cancel(Error cause) const {
  if (s_) s_->end(Cancelled, std::move(cause));
}

bool Context::done() const { return s_ && s_->poll(); }

std::optional<Error> Context::err() const {
  if (!done()) return std::nullopt;
  std::lock_guard lock(s_->mu);
  return Error(*s_->why);
}

std::optional<Error> Context::cause() const {
  if (!done()) return std::nullopt;
  std::lock_guard lock(s_->mu);
  return s_->cause ? *s_->cause : Error(*s_->why);
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!s_) return std::nullopt;
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

bool Context::sleepFor(Clock::duration d) const {
  const auto until = Clock::now() + d;
  if (!s_) {
    std::this_thread::sleep_until(until);
    return true;
  }
  bool hitDeadline = false;
  {
    std::unique_lock lock(s_->mu);
    auto wakeAt = until;
    if (s_->deadline && *s_->deadline < wakeAt) wakeAt = *s_->deadline;
    s_->cv.wait_until(lock, wakeAt, [&] { return s_->ended; });
    if (s_->ended) return false;
    hitDeadline = s_->deadline && Clock::now() >= *s_->deadline;
  }
  if (hitDeadline) {
    s_->end(DeadlineExceeded);
    return false;
  }
  return true;
}

void Context::wait() const {
  if (!s_) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  while (!s_->poll()) {
    std::unique_lock lock(s_->mu);
    if (s_->deadline) {
      s_->cv.wait_until(lock, *s_->deadline, [&] { return s_->ended; });
    } else {
      s_->cv.wait(lock, [&] { return s_->ended; });
    }
  }
}

Context::Callback Context::onDone(std::function<void()> fn) const {
  Callback handle;
  if (!s_) return handle;  // never ends: nothing to run
  s_->poll();
  {
    std::lock_guard lock(s_->mu);
    if (!s_->ended) {
      handle.state_ = std::make_shared<Callback::State>(Callback::State{s_});
      handle.id_ = s_->nextCallbackId++;
      s_->callbacks.emplace(handle.id_, std::move(fn));
      return handle;
    }
  }
  fn();
  return handle;
}

Context::Callback::Callback(Callback&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

Context::Callback& Context::Callback::operator=(Callback&& other) noexcept {
  if (this != &other) {
    Callback old(std::move(*this));
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Context::Callback::~Callback() {
  if (!state_) return;
  auto ctx = state_->ctx.lock();
  if (!ctx) return;
  std::lock_guard cbLock(ctx->cbMu);  // waits for a call in progress
  std::lock_guard lock(ctx->mu);
  ctx->callbacks.erase(id_);
}

}  // namespace corvane::core
