#pragma once
// What a forked process needs to start a program (Linux implementations only):
// prepared before the fork, because between fork and exec only calls that are
// safe there may be made.

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace corvane::platform::linux_exec {

// The program, its argument and environment vectors (our environment minus
// the start's dropped variables) and its working folder.
class ExecPlan {
 public:
  explicit ExecPlan(const ProcessStart& start)
      : program_(start.program.native()), folder_(start.workingFolder.native()) {
    args_.push_back(program_);
    args_.insert(args_.end(), start.args.begin(), start.args.end());
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (std::find(start.dropEnv.begin(), start.dropEnv.end(), name) == start.dropEnv.end())
        envp_.push_back(*e);
    }
    envp_.push_back(nullptr);
  }
  ExecPlan(const ExecPlan&) = delete;  // argv points into args_
  ExecPlan& operator=(const ExecPlan&) = delete;

  const std::string& program() const { return program_; }
  const std::string& folder() const { return folder_; }

  // In the forked process: signals back to their defaults and unblocked, the
  // standard streams on `devNull`, every other file of ours closed at exec.
  static void resetForExec(int devNull) noexcept {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  }
  // In the forked process: into the working folder (false when that fails),
  // then the program; returns only when exec failed.
  bool enterFolder() const noexcept { return folder_.empty() || ::chdir(folder_.c_str()) == 0; }
  void exec() const noexcept { ::execve(program_.c_str(), argv_.data(), envp_.data()); }

 private:
  std::string program_;
  std::string folder_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace corvane::platform::linux_exec
