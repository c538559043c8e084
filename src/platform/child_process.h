#pragma once
// A program the launcher starts as its own child and follows: it can wait for
// the child's end and end it, without ever touching another process that
// happens to get the same id later.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error.h"
#include "platform/process.h"

namespace corvane::platform {

class ChildProcess {
 public:
  // Starts `start.program` with `start.args` in `start.workingFolder` (empty:
  // ours), with our environment minus `start.dropEnv`, its standard streams on
  // the null device and none of our other files. A program that cannot be run
  // is an error here.
  static core::Result<std::shared_ptr<ChildProcess>> start(const ProcessStart& start);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::int64_t pid() const { return pid_; }
  // Blocks until the child ends and collects it (one caller at a time); its
  // exit code, or an error naming the signal that ended it. Later calls give
  // the same answer.
  core::Result<int> wait();
  // Ends the child at once; nothing happens when it has already ended (also
  // after it was collected: the handle never reaches another process).
  void kill();

 private:
  // The system's handle of the child, bound to it and to no later process
  // with the same id (a process descriptor on Linux); closed with the object.
  struct Handle;
  ChildProcess(std::int64_t pid, std::unique_ptr<Handle> handle);
  const std::int64_t pid_;
  const std::unique_ptr<Handle> handle_;
  std::mutex mu_;
  std::optional<core::Result<int>> result_;  // once collected; guarded by mu_
};

}  // namespace corvane::platform
