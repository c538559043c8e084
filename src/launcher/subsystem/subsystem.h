#pragma once
// The shape every part of the launcher with a life of its own has: it registers
// its bound operations, is started with its event sink (its way to the window
// shell) and a context that ends at shutdown, and is stopped. App keeps them in start-up
// order, starts them in that order and stops them in reverse.

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "launcher/subsystem/event_sink.h"
#include "shell/shell.h"

namespace corvane::launcher {

// The bound operations of a page, collected from every subsystem.
class OperationTable {
 public:
  // Adds an operation; a name given twice is kept as a start-up error.
  void add(std::string name, shell::Operation op);
  // The bound object with every operation, or an error naming each operation
  // that was registered more than once.
  core::Result<shell::BoundObject> bind(std::string objectName) &&;

 private:
  shell::BoundObject object_;
  std::vector<std::string> duplicates_;
};

class Subsystem {
 public:
  virtual ~Subsystem() = default;

  virtual std::string_view name() const = 0;
  // Adds this subsystem's bound operations.
  virtual void registerOperations(OperationTable& ops) = 0;
  // Runs on the UI thread once the window exists, before the page loads. Work
  // and threads begun here derive from `life`, which ends at shutdown. `events`
  // stays valid for the launcher's life; App closes it just before stop().
  virtual void start(EventSink& events, const core::Context& life);
  // Runs at shutdown, after `life` ended, in reverse start-up order: ends what
  // start() began and joins every thread it started.
  virtual void stop();
};

}  // namespace corvane::launcher
