#include "platform/child_process.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/windows/process_start.h"
#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

// The exit code TerminateProcess gives a child we end (as `taskkill /f` does).
constexpr UINT kKilledExitCode = 1;

// Exit codes from 0xC0000000 up are the system's statuses of a process it
// ended (an access violation is 0xC0000005): the counterpart of a signal.
bool endedBySystem(DWORD code) { return code >= 0xC0000000u; }

std::string statusText(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

// The process handle keeps the process object, and with it its id, from going
// away: while we hold it no later process can be given the same one, and every
// call below reaches this child and no other.
struct ChildProcess::Handle {
  win::UniqueHandle process;
};

ChildProcess::ChildProcess(std::int64_t pid, std::unique_ptr<Handle> handle)
    : pid_(pid), handle_(std::move(handle)) {}

core::Result<std::shared_ptr<ChildProcess>> ChildProcess::start(const ProcessStart& start) {
  auto started = win::createProcess(start);
  if (!started) return std::unexpected(started.error());
  auto handle = std::make_unique<Handle>(Handle{std::move(started->process)});
  return std::shared_ptr<ChildProcess>(
      new ChildProcess(static_cast<std::int64_t>(started->pid), std::move(handle)));
}

// Nothing to collect: the handle closes with the object.
ChildProcess::~ChildProcess() = default;

core::Result<int> ChildProcess::wait() {
  {
    std::lock_guard lock(mu_);
    if (result_) return *result_;
  }
  core::Result<int> r = core::fail("wait");
  DWORD code = 0;
  if (WaitForSingleObject(handle_->process.get(), INFINITE) != WAIT_OBJECT_0) {
    r = core::fail("WaitForSingleObject: " + win::systemMessage(GetLastError()));
  } else if (!GetExitCodeProcess(handle_->process.get(), &code)) {
    r = core::fail("GetExitCodeProcess: " + win::systemMessage(GetLastError()));
  } else if (endedBySystem(code)) {
    r = core::fail("encerrado pelo sistema com o estado " + statusText(code));
  } else {
    r = static_cast<int>(code);
  }
  std::lock_guard lock(mu_);
  result_ = r;
  return r;
}

// TerminateProcess on a process that has ended already fails harmlessly.
void ChildProcess::kill() { (void)TerminateProcess(handle_->process.get(), kKilledExitCode); }

}  // namespace corvane::platform
