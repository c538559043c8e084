/*
 * Runs a launcher as a child process with its standard streams on pipes. start forks; the child
 * points stdin, stdout and stderr at the pipes, changes to the working folder, applies the
 * environment overrides and execs the program with --headless, through wine when the file starts
 * with MZ. The parent keeps its pipe ends in Child. write, receive and closeInput use those
 * descriptors, exitBy polls waitpid until a deadline, and kill ends and reaps the child; all of
 * them dereference child_, so start must run first.
 */
#include "support/headless.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "core/path_text.h"

namespace corvane::testing {

namespace {

// A program in the Windows format starts with "MZ".
bool isWindowsProgram(const std::filesystem::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

struct HeadlessLauncher::Child {
  int in = -1;
  int out = -1;
  int err = -1;
  ~Child() {
    for (const int fd : {in, out, err}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

void HeadlessLauncher::ChildDeleter::operator()(Child* child) const { delete child; }

void HeadlessLauncher::start(const std::filesystem::path& exe,
                             const std::filesystem::path& workingFolder,
                             const std::map<std::string, std::optional<std::string>>& env) {
  int in[2], out[2], err[2];
  // O_CLOEXEC closes the pipe ends at exec; the dup2 copies on 0, 1 and 2 do not carry the flag
  // and survive.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  const std::string path = core::pathToUtf8(exe);
  const bool viaWine = isWindowsProgram(exe);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // _exit with 126 for a failed chdir and 127 for a failed exec lets the parent tell these apart
    // from the launcher's own codes.
    if (::chdir(workingFolder.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
    if (viaWine) {
      // A Windows build of the launcher: Wine runs it, found on PATH.
      const char* argv[] = {"wine", path.c_str(), "--headless", nullptr};
      ::execvp(argv[0], const_cast<char* const*>(argv));
    } else {
      const char* argv[] = {path.c_str(), "--headless", nullptr};
      ::execv(argv[0], const_cast<char* const*>(argv));
    }
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Ignoring SIGPIPE makes a write to a child that closed its input fail with an error instead of
  // ending this process.
  child_.reset(new Child{in[1], out[0], err[0]});
  ::signal(SIGPIPE, SIG_IGN);
}

bool HeadlessLauncher::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(child_->in, bytes.data(), bytes.size());
    // A partial write loops for the rest; an error or zero bytes gives false.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HeadlessLauncher::receive(Stream stream, std::string& into) {
  char chunk[8192];
  const ssize_t n = ::read(stream == Stream::Out ? child_->out : child_->err, chunk, sizeof chunk);
  // Zero means the child closed that stream, -1 an error; both give false with into untouched.
  if (n <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(n));
  return true;
}

void HeadlessLauncher::closeInput() {
  ::close(child_->in);
  child_->in = -1;
}

std::optional<int> HeadlessLauncher::exitBy(std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal gives -1 instead of an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HeadlessLauncher::kill() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace corvane::testing
