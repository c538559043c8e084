#pragma once
// A bounded multi-producer, multi-consumer queue with close.
//
// An item once accepted by a push is always handed to a pop, also after close():
// close only stops new pushes and lets pops drain what is left.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/context.h"

namespace corvane::core {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {
    if (capacity == 0) throw std::invalid_argument("BoundedQueue capacity must be at least 1");
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room. False when the queue is closed (the item is not taken).
  bool push(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    return enqueueLocked(lock, std::move(item));
  }

  // Waits for room at most `limit`. False when the limit passed or the queue is closed.
  template <class Rep, class Period>
  bool pushFor(T item, std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(mu_);
    notFull_.wait_for(lock, limit, [&] { return closed_ || items_.size() < capacity_; });
    return enqueueLocked(lock, std::move(item));
  }

  // Never waits. False when full or closed.
  bool tryPush(T item) {
    std::unique_lock lock(mu_);
    return enqueueLocked(lock, std::move(item));
  }

  // Waits for an item. Empty once the queue is closed and drained.
  std::optional<T> pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return dequeueLocked(lock);
  }

  // Waits for an item until `ctx` ends. Empty when the context ended first, or
  // the queue is closed and drained.
  std::optional<T> pop(const Context& ctx) {
    // The callback takes the queue's lock, so the context is never polled while
    // holding it, and the registration outlives the locked section.
    bool ended = false;  // guarded by mu_
    auto wake = ctx.onDone([this, &ended] {
      std::lock_guard lock(mu_);
      ended = true;
      notEmpty_.notify_all();
    });
    const auto deadline = ctx.deadline();
    std::optional<T> item;
    {
      std::unique_lock lock(mu_);
      for (;;) {
        if (!items_.empty() || closed_) {
          item = dequeueLocked(lock);
          break;
        }
        if (ended || (deadline && Context::Clock::now() >= *deadline)) break;
        if (deadline) {
          notEmpty_.wait_until(lock, *deadline);
        } else {
          notEmpty_.wait(lock);
        }
      }
    }
    return item;
  }

  // Never waits.
  std::optional<T> tryPop() {
    std::unique_lock lock(mu_);
    return dequeueLocked(lock);
  }

  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  bool enqueueLocked(std::unique_lock<std::mutex>& lock, T&& item) {
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
  }

  std::optional<T> dequeueLocked(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<T> items_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace corvane::core
