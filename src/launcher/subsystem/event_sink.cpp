/*
 * Keeps a mutex-guarded pointer to the shell's runtime plus the ids of the listeners registered
 * through the sink. Every call reads the pointer under mu_ and then calls the runtime without
 * holding the lock. close clears the pointer and the id list together, so once it returns, emit,
 * on and withRuntime find no runtime and do nothing.
 */
#include "launcher/subsystem/event_sink.h"

#include <string>

namespace corvane::launcher {

EventSink::~EventSink() { close(); }

EventSink& EventSink::none() {
  // A static sink that is never opened; its destructor's close finds no runtime.
  static EventSink closed;
  return closed;
}

void EventSink::open(shell::Runtime& runtime) {
  std::lock_guard lock(mu_);
  runtime_ = &runtime;
}

void EventSink::close() {
  std::vector<std::uint64_t> listeners;
  shell::Runtime* rt = nullptr;
  {
    std::lock_guard lock(mu_);
    rt = std::exchange(runtime_, nullptr);
    listeners.swap(listeners_);
  }
  // Listeners are taken off outside the mutex. A second close finds a null runtime and an empty
  // list.
  if (rt != nullptr) {
    for (const std::uint64_t id : listeners) rt->off(id);
  }
}

bool EventSink::isOpen() const { return runtime() != nullptr; }

shell::Runtime* EventSink::runtime() const {
  std::lock_guard lock(mu_);
  return runtime_;
}

void EventSink::emit(std::string_view event, shell::Json args) const {
  if (shell::Runtime* rt = runtime()) rt->emit(std::string(event), std::move(args));
}

void EventSink::emitOne(std::string_view event, shell::Json payload) const {
  emit(event, shell::Json::array({std::move(payload)}));
}

void EventSink::on(std::string_view event, shell::EventListener listener) {
  shell::Runtime* rt = runtime();
  if (rt == nullptr) return;
  const std::uint64_t id = rt->on(std::string(event), std::move(listener));
  std::lock_guard lock(mu_);
  listeners_.push_back(id);
}

bool EventSink::withRuntime(const std::function<void(shell::Runtime&)>& use) const {
  shell::Runtime* rt = runtime();
  if (rt == nullptr) return false;
  use(*rt);
  return true;
}

}  // namespace corvane::launcher
