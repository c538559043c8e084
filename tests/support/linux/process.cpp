/*
 * Starts a program in a forked child whose standard input, output and error are pipes, writes it
 * the whole input, then polls the output and error pipes until both reach end of file or the time
 * limit passes. The child moves into a new process group of its own, so the time-out kill sent to
 * -pid reaches the program and anything it started. The exit code is filled in only when the child
 * exited normally and was not timed out.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "core/path_text.h"

namespace corvane::testing {

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  int inPipe[2];
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps these pipe ends out of any program that is exec'd; the copies dup2 makes on 0,
  // 1 and 2 lose that flag, so they survive the execv.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argStore{core::pathToUtf8(program)};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argStore, so argStore must stay alive and unchanged until
  // execv.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::setpgid(0, 0);
    // The parent sees 126 here, and 127 for a failed execv below, as ordinary exit codes.
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Small inputs fit the pipe; the program reads them while we collect output.
  {
    std::string_view in = options.input;
    ::signal(SIGPIPE, SIG_IGN);
    while (!in.empty()) {
      const ssize_t n = ::write(inPipe[1], in.data(), in.size());
      if (n <= 0) break;
      in.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(inPipe[1]);
  }

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    // A failed poll, such as one interrupted by a signal, is retried with the time left
    // recomputed.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too, so a pipe whose writer has closed is read once more, gets 0 and is
      // closed.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so this stream drops out of later
        // rounds.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace corvane::testing
