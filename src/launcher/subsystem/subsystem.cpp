/*
 * Collects the bound operations into one object and remembers each name added twice, once, so that
 * bind can refuse all of them together. The Subsystem defaults do nothing.
 */
#include "launcher/subsystem/subsystem.h"

#include <algorithm>

namespace corvane::launcher {

void OperationTable::add(std::string name, shell::Operation op) {
  if (object_.operations.contains(name)) {
    if (std::ranges::find(duplicates_, name) == duplicates_.end()) duplicates_.push_back(name);
    return;
  }
  object_.operations.emplace(std::move(name), std::move(op));
}

// Callable only on an rvalue, since it moves the collected object out. The repeated names are
// joined with commas, e.g. "a, b".
core::Result<shell::BoundObject> OperationTable::bind(std::string objectName) && {
  if (!duplicates_.empty()) {
    std::string names;
    for (const auto& d : duplicates_) names += (names.empty() ? "" : ", ") + d;
    return core::fail("operação registrada mais de uma vez: " + names);
  }
  object_.name = std::move(objectName);
  return std::move(object_);
}

void Subsystem::start(EventSink&, const core::Context&) {}

void Subsystem::stop() {}

}  // namespace corvane::launcher
