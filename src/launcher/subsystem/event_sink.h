#pragma once
// The window shell as a part of the launcher reaches it: events to the page,
// the page's events heard, and the window's own operations. App opens one sink
// per subsystem on the shell's runtime before starting it, and closes it just
// before stopping it: closing takes the subsystem's listeners off, and from
// then on nothing it sends reaches the shell, whatever thread still sends. A
// sink that was never opened drops everything, so a subsystem that is not
// started (or a test that builds one alone) needs no checks of its own.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace corvane::launcher {

class EventSink {
 public:
  EventSink() = default;
  ~EventSink();
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // The sink of a subsystem that was never started: it drops everything.
  static EventSink& none();

  void open(shell::Runtime& runtime);
  // Takes every listener heard through this sink off; later calls do nothing.
  // The runtime itself must outlive the threads that still hold the sink: App
  // closes a sink, then the subsystem's stop joins its threads.
  void close();
  bool isOpen() const;

  // Sends an event to the page; `args` is a JSON array whose elements the
  // page's listener receives as arguments.
  void emit(std::string_view event, shell::Json args = shell::Json::array()) const;
  // Sends an event whose one argument is `payload`.
  void emitOne(std::string_view event, shell::Json payload) const;
  // Hears an event from the page (or the back end) until the sink closes.
  void on(std::string_view event, shell::EventListener listener);
  // Runs `use` with the shell's runtime (window operations, the shell's log,
  // the file dialog) while the sink is open; false when it is not.
  bool withRuntime(const std::function<void(shell::Runtime&)>& use) const;

 private:
  shell::Runtime* runtime() const;

  mutable std::mutex mu_;
  shell::Runtime* runtime_ = nullptr;
  std::vector<std::uint64_t> listeners_;
};

}  // namespace corvane::launcher
