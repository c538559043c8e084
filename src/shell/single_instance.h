#pragma once
// One running launcher per user: the first start holds a lock named after the
// product's id; a later start hands its arguments and working folder to the first
// and ends.

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "shell/shell.h"

namespace corvane::shell {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;  // releases the lock
};

struct InstanceClaim {
  // Set when this process is the first: keep it alive as long as the lock is held.
  std::unique_ptr<InstanceLock> lock;
  // True when another process holds the lock and has received `self`.
  bool handedOff = false;
};

// What a start does when another process holds the lock.
enum class WhenHeld {
  HandOver,  // send `self` to the holder and report handedOff
  Refuse,    // fail without contacting the holder
};

// Tries to take the lock named `id` for this user. `onSecondInstance` runs on a
// thread of the lock's own for every later start that hands over.
core::Result<InstanceClaim> claimSingleInstance(
    const std::string& id, const SecondInstanceData& self, WhenHeld whenHeld,
    std::function<void(const SecondInstanceData&)> onSecondInstance);

}  // namespace corvane::shell
