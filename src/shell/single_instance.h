#pragma once
// One running launcher per user: the first start holds a lock named after the
// product's id; a later start hands its arguments and working folder to the first
// and ends.

#include <filesystem>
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

// The refusal of a start while another process holds the lock.
inline constexpr core::ErrorKind InstanceRunning{"outra instância do launcher está em execução"};

// Tries to take the lock named `id` for this user. `onSecondInstance` runs on a
// thread of the lock's own for every later start that hands over. With a
// `folderLockFile`, a first start of this user also locks that file (its
// folder made when missing); when another process holds it, the start is
// refused with InstanceRunning (there is nobody to hand over to: that process
// answers to another user or another runtime folder).
core::Result<InstanceClaim> claimSingleInstance(
    const std::string& id, const SecondInstanceData& self, WhenHeld whenHeld,
    std::function<void(const SecondInstanceData&)> onSecondInstance,
    const std::filesystem::path& folderLockFile = {});

// Runs a window (`run`) under the options' single-instance lock: a start that
// finds the lock held hands `self` over and returns at once; without an id no
// lock is taken. The lock is let go right after the window ends, so no
// hand-over reaches a window that is gone.
inline core::Status runAsFirstInstance(const AppOptions& options, const SecondInstanceData& self,
                                       const std::function<core::Status()>& run) {
  std::unique_ptr<InstanceLock> lock;
  if (!options.singleInstanceID.empty()) {
    auto claim = claimSingleInstance(options.singleInstanceID, self, WhenHeld::HandOver,
                                     options.onSecondInstance, options.folderLockFile);
    if (!claim) return std::unexpected(claim.error());
    if (claim->handedOff) return {};
    lock = std::move(claim->lock);
  }
  auto status = run();
  lock.reset();
  return status;
}

}  // namespace corvane::shell
