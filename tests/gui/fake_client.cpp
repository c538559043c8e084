/*
 * Runs a copy of the fake client as a child in a process group of its own inside a temporary
 * folder, and ends the whole group on stop() or destruction. The JSON lines the client logs there
 * are read back. The free helpers poll a condition up to a time limit and pick windows out of the
 * display's top-level list by owner pid or by handle.
 */
#include "fake_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvane::platform {
void PrintTo(const TopWindow& w, std::ostream* out) {
  *out << "{window " << w.handle << ", pid " << w.pid << ", \"" << w.title << "\", " << w.width
       << "x" << w.height << (w.visible ? ", visible" : "") << (w.iconic ? ", iconic" : "") << "}";
}
}  // namespace corvane::platform

namespace corvane::testing {
namespace fs = std::filesystem;

FakeClient::FakeClient(const std::vector<std::string>& args, std::string_view ini) {
  const fs::path program = dir_ / "corvane-fakeclient";
  // The copy sits in the test's own folder, so the client's relative files land there.
  fs::copy_file(CORVANE_FAKECLIENT_EXE, program);
  if (!ini.empty()) writeText(dir_ / "fakeclient.ini", ini);

  std::vector<std::string> argStore{program.string()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string folderText = dir_.path().string();

  // argv points into argStore, built before the fork, so the child only has to chdir and exec.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // The exit status tells the failures apart: 126 for a failed chdir, 127 for a failed execv.
    if (::chdir(folderText.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Also from this side, so that stop() reaches the group even if it comes first.
  ::setpgid(pid_, pid_);
}

FakeClient::~FakeClient() { stop(); }

void FakeClient::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // Seen ended but not collected yet, the client keeps its group's id reserved
  // until the group has been swept with SIGKILL: nothing of it stays behind.
  waitFor(
      [&] {
        // Zeroed so that si_pid stays 0 when WNOHANG finds no ended child, which keeps the check
        // false.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
      },
      std::chrono::seconds(5));
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // With -1, any later stop(), the destructor's included, returns at once.
  pid_ = -1;
}

std::vector<nlohmann::json> FakeClient::logLines() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(dir_ / "fakeclient.log");
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line that is not JSON, such as a half-written last one, becomes a
    // discarded value instead of throwing.
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    // The condition is checked before the deadline, so a zero limit still tests it once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<platform::TopWindow> windowsOf(std::int64_t pid) {
  std::vector<platform::TopWindow> out;
  for (auto& w : platform::listTopWindows()) {
    if (w.pid == pid) out.push_back(std::move(w));
  }
  return out;
}

std::vector<platform::TopWindow> shownWindowsOf(std::int64_t pid, std::size_t count) {
  std::vector<platform::TopWindow> windows;
  const bool shown = waitFor([&] {
    windows = windowsOf(pid);
    // Only visible windows are counted, but all of the pid's windows are returned, hidden ones
    // included.
    return static_cast<std::size_t>(std::count_if(windows.begin(), windows.end(),
                                                  [](auto& w) { return w.visible; })) >= count;
  });
  return shown ? windows : std::vector<platform::TopWindow>{};
}

platform::TopWindow listed(platform::WindowHandle handle) {
  for (auto& w : platform::listTopWindows()) {
    if (w.handle == handle) return w;
  }
  return {};
}

}  // namespace corvane::testing
