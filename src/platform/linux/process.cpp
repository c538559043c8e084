/*
 * Starts, inspects and ends processes on Linux using /proc, fork, exec and signals. startProcess
 * launches a program through two forks and a close-on-exec pipe, on which the helpers report
 * either the program's pid or the errno of the step that failed. prepareProgramStart runs files
 * that begin with MZ through wine, and gives other files execute bits. processRunning and
 * processTreePIDs both parse /proc/<pid>/stat through readStatFile: the first to tell live
 * processes from zombies, the second to link parents to their children.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "core/path_text.h"
#include "platform/env.h"
#include "platform/linux/exec_plan.h"
#include "platform/linux/unique_fd.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using linux_fd::UniqueFd;

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// The parent pid and state letter from /proc/<pid>/stat (after "(name)", which
// may itself hold blanks and parentheses).
struct StatLine {
  char state = '?';
  std::int64_t ppid = 0;
};
// The search starts from the last ')' so that blanks or parentheses in the name cannot shift the
// fields. For "12 (a) b) S 7 ...", the state is two characters after it ('S'), and stoll reads the
// ppid from four after it (7). An unreadable file gives empty text and false. If the text ends
// before the ppid, substr throws, and the catch turns that into false.
bool readStatFile(const fs::path& file, StatLine& out) {
  std::ifstream stat(file);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  out.state = text[close + 2];
  try {
    out.ppid = std::stoll(text.substr(close + 4));
  } catch (...) {
    return false;
  }
  return true;
}
bool readStat(std::int64_t pid, StatLine& out) {
  return readStatFile(fs::path("/proc") / core::pathFromUtf8(std::to_string(pid)) / "stat", out);
}

// A process whose first thread has ended shows that thread as a zombie while
// its other threads still run, holding its files and windows.
bool anyThreadRunning(std::int64_t pid) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(
           fs::path("/proc") / core::pathFromUtf8(std::to_string(pid)) / "task", ec)) {
    StatLine s;
    if (readStatFile(e.path() / "stat", s) && s.state != 'Z' && s.state != 'X') return true;
  }
  return false;
}

// What the helper processes of startProcess tell the launcher through the pipe.
struct StartMessage {
  char tag;  // 'P': the program's pid; errno of a failed 'F'ork, 'C'hdir or 'E'xec
  std::int64_t value;
};

bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

bool processRunning(std::int64_t pid) {
  if (pid <= 0) return false;
  // EPERM means the process exists but belongs to someone else, so it still counts; any other
  // failure means there is no such pid.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // kill() also reaches zombies: look at the state letter.
  StatLine s;
  // kill() has just found the process, so a stat file that cannot be read is taken as running.
  if (!readStat(pid, s)) return true;
  return (s.state != 'Z' && s.state != 'X') || anyThreadRunning(pid);
}

// Two forks: the middle process exits at once, so the program is adopted by the
// system's reaper and never lingers as our zombie. Between fork and exec only
// calls that are safe there are made; everything they need is prepared first.
core::Result<std::int64_t> startProcess(const ProcessStart& start) {
  const linux_exec::ExecPlan plan(start);
  const std::string& program = plan.program();
  const std::string& folder = plan.folder();
  UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull) return core::fail("abrir /dev/null: " + errnoText(errno));
  int fds[2];
  // Both ends are close-on-exec, so a successful exec closes the program's copy of the write end;
  // that end of file is how the reader below learns the start is done.
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::fail("pipe: " + errnoText(errno));
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  const pid_t middle = ::fork();
  if (middle < 0) return core::fail("fork: " + errnoText(errno));
  if (middle == 0) {
    const int w = writeEnd.get();
    // Each message is one fixed-size write, and its result is discarded, as nobody could be told
    // of a failed write.
    auto tell = [w](char tag, std::int64_t value) {
      const StartMessage m{tag, value};
      (void)!::write(w, &m, sizeof m);
    };
    ::setsid();  // not in our session: a terminal's signals meant for us do not reach it
    const pid_t program_pid = ::fork();
    if (program_pid < 0) {
      tell('F', errno);
      ::_exit(1);
    }
    if (program_pid == 0) {
      linux_exec::ExecPlan::resetForExec(devNull.get());
      if (!plan.enterFolder()) {
        tell('C', errno);
        ::_exit(127);
      }
      plan.exec();
      tell('E', errno);
      ::_exit(127);
    }
    tell('P', program_pid);
    ::_exit(0);
  }
  // The launcher drops its own write end, or read() would never see end of file.
  writeEnd.reset();
  int status = 0;
  // Reaps the middle process, which exits right after its fork, and retries when a signal
  // interrupts the wait.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }

  std::int64_t pid = 0;
  for (;;) {
    StartMessage m{};
    // The loop keeps reading after 'P', so it blocks until the program has exec'd (closing the
    // last write end) or reported 'C' or 'E'.
    const ssize_t n = ::read(readEnd.get(), &m, sizeof m);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof m)) break;  // end: the program runs
    const int err = static_cast<int>(m.value);
    if (m.tag == 'P') pid = m.value;
    if (m.tag == 'F') return core::fail("fork: " + errnoText(err));
    if (m.tag == 'C') return core::fail("pasta de trabalho " + folder + ": " + errnoText(err));
    if (m.tag == 'E') return core::fail(program + ": " + errnoText(err));
  }
  if (pid <= 0) return core::fail("o processo não foi iniciado");
  return pid;
}

core::Result<ProcessStart> prepareProgramStart(ProcessStart start) {
  char magic[2] = {0, 0};
  {
    std::ifstream in(start.program, std::ios::binary);
    in.read(magic, 2);
    // Without the MZ signature, including a file that is too short or cannot be opened, the
    // program runs directly and at most gains execute bits.
    if (in.gcount() != 2 || magic[0] != 'M' || magic[1] != 'Z') {
      std::error_code ec;
      const fs::perms p = fs::status(start.program, ec).permissions();
      using fs::perms;
      if (!ec && fs::is_regular_file(start.program, ec) &&
          (p & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none) {
        // Execute bits follow the read bits: 0640 becomes 0750. Failures are ignored, and the
        // start is returned anyway.
        perms add = perms::owner_exec;
        if ((p & perms::group_read) != perms::none) add |= perms::group_exec;
        if ((p & perms::others_read) != perms::none) add |= perms::others_exec;
        fs::permissions(start.program, add, fs::perm_options::add, ec);
      }
      return start;
    }
  }
  fs::path wine;
  // A non-empty CORVANE_WINE wins over PATH and must name an executable regular file.
  if (const auto configured = getEnv("CORVANE_WINE"); configured && !configured->empty()) {
    if (!isExecutableFile(core::pathFromUtf8(*configured)))
      return core::fail(
          core::Error("CORVANE_WINE não é um programa: " + *configured, CompatibilityLayerMissing));
    wine = core::pathFromUtf8(*configured);
  } else {
    const std::string path = getEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t from = 0;
    // PATH is walked segment by segment, skipping empty ones. For "/a::/b", it tries /a/wine,
    // skips the empty middle segment, tries /b/wine, and then from becomes 7, past the size of 6,
    // which ends the loop.
    while (wine.empty() && from <= path.size()) {
      const std::size_t to = std::min(path.find(':', from), path.size());
      const fs::path candidate = core::pathFromUtf8(path.substr(from, to - from)) / "wine";
      if (to > from && isExecutableFile(candidate)) wine = candidate;
      from = to + 1;
    }
    if (wine.empty()) return core::fail(core::Error(CompatibilityLayerMissing));
  }
  // The Windows program's path becomes wine's first argument, ahead of the original arguments.
  start.args.insert(start.args.begin(), core::pathToUtf8(start.program));
  start.program = wine;
  return start;
}

core::Status killProcess(std::int64_t pid) {
  if (pid <= 0) return core::fail("pid inválido");
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
    return core::fail("encerrar processo " + std::to_string(pid) + ": " + errnoText(errno));
  return {};
}

std::vector<std::int64_t> processTreePIDs(std::int64_t root) {
  if (root <= 0) return {};
  std::map<std::int64_t, std::vector<std::int64_t>> children;
  std::vector<std::int64_t> all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = core::pathToUtf8(e.path().filename());
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char ch) { return std::isdigit(ch); }))
      continue;
    all.push_back(std::stoll(name));
  }
  // Sorting makes every child list ascend by pid.
  std::sort(all.begin(), all.end());
  for (const std::int64_t pid : all) {
    StatLine s;
    if (readStat(pid, s)) children[s.ppid].push_back(pid);
  }
  // The result is breadth-first from root, and root comes first even when no such process exists;
  // seen keeps a pid from being listed twice.
  std::vector<std::int64_t> out{root};
  std::set<std::int64_t> seen{root};
  std::deque<std::int64_t> queue{root};
  while (!queue.empty()) {
    const std::int64_t next = queue.front();
    queue.pop_front();
    for (const std::int64_t child : children[next]) {
      if (!seen.insert(child).second) continue;
      out.push_back(child);
      queue.push_back(child);
    }
  }
  return out;
}

}  // namespace corvane::platform
