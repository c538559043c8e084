#include "platform/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/linux/exec_plan.h"
#include "platform/linux/unique_fd.h"

namespace corvane::platform {
namespace {

using linux_fd::UniqueFd;

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

struct ChildProcess::Handle {
  UniqueFd fd;
};

ChildProcess::ChildProcess(std::int64_t pid, std::unique_ptr<Handle> handle)
    : pid_(pid), handle_(std::move(handle)) {}

// One fork; between fork and exec only calls that are safe there, with
// everything they need prepared first. A failed chdir or exec comes back
// through a pipe that closes at a successful exec.
core::Result<std::shared_ptr<ChildProcess>> ChildProcess::start(const ProcessStart& start) {
  const linux_exec::ExecPlan plan(start);
  const std::string& program = plan.program();
  const std::string& folder = plan.folder();
  UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull) return core::fail("abrir /dev/null: " + errnoText(errno));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::fail("pipe: " + errnoText(errno));
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return core::fail("fork: " + errnoText(errno));
  if (pid == 0) {
    const int w = writeEnd.get();
    auto fail = [w](char tag) {
      const int err = errno;
      const char msg[2] = {tag, static_cast<char>(err)};
      (void)!::write(w, msg, sizeof msg);
      ::_exit(127);
    };
    linux_exec::ExecPlan::resetForExec(devNull.get());
    if (!plan.enterFolder()) fail('C');
    plan.exec();
    fail('E');
  }
  writeEnd.reset();
  // Our child: its id stays ours until we collect it, so the descriptor taken
  // now names this process and no other.
  auto handle = std::make_unique<Handle>(
      Handle{UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))});
  char msg[2] = {0, 0};
  ssize_t n;
  do {
    n = ::read(readEnd.get(), msg, sizeof msg);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof msg) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string why = errnoText(static_cast<unsigned char>(msg[1]));
    if (msg[0] == 'C') return core::fail("pasta de trabalho " + folder + ": " + why);
    return core::fail(program + ": " + why);
  }
  if (!handle->fd) {
    const int err = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return core::fail("pidfd_open: " + errnoText(err));
  }
  return std::shared_ptr<ChildProcess>(new ChildProcess(pid, std::move(handle)));
}

ChildProcess::~ChildProcess() {
  // Collects a child that ended without anyone waiting, so that it does not
  // linger as a zombie.
  if (!result_) {
    siginfo_t info{};
    (void)::waitid(P_PIDFD, static_cast<id_t>(handle_->fd.get()), &info, WEXITED | WNOHANG);
  }
}

core::Result<int> ChildProcess::wait() {
  {
    std::lock_guard lock(mu_);
    if (result_) return *result_;
  }
  siginfo_t info{};
  core::Result<int> r = core::fail("waitid");
  for (;;) {
    if (::waitid(P_PIDFD, static_cast<id_t>(handle_->fd.get()), &info, WEXITED) == 0) {
      if (info.si_code == CLD_EXITED) {
        r = info.si_status;
      } else {
        r = core::fail("encerrado pelo sinal " + std::to_string(info.si_status));
      }
      break;
    }
    if (errno != EINTR) {
      r = core::fail("waitid: " + errnoText(errno));
      break;
    }
  }
  std::lock_guard lock(mu_);
  result_ = r;
  return r;
}

void ChildProcess::kill() {
  (void)::syscall(SYS_pidfd_send_signal, handle_->fd.get(), SIGKILL, nullptr, 0);
}

}  // namespace corvane::platform
