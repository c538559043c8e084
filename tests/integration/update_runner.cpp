// Runs one update (or verification) to its end, for the tests that stop it on
// the way:
//   update-runner <base URL> <install path> <local version> <remote version> [verify]
//   [--stop-on-eof]
// With --stop-on-eof the run is cancelled when standard input ends, as the
// launcher's own shutdown cancels it, and progress events go to standard output
// as "<state>\t<filename>\t<file %>" lines. It then prints the number of threads
// the process still has ("threads N") and exits 0 when the run ended by that
// cancellation, 1 when it failed otherwise.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/path_text.h"
#include "core/task.h"
#include "updater/manager.h"

namespace {

using namespace corvane;

// Threads of this process that still live. A thread that was joined may stay
// listed for a moment while the system reaps it: those (dead, zombie) are not
// counted, and the count is taken again for a short while until it settles.
int threadCount() {
  int n = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      const char state =
          close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
      if (state != 'Z' && state != 'X') ++n;
    }
    if (n == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  bool verify = false;
  bool stopOnEOF = false;
  for (int i = 5; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "verify") verify = true;
    if (a == "--stop-on-eof") stopOnEOF = true;
  }
  updater::Manager m;
  m.setInstallPath(core::pathFromUtf8(argv[2]));
  m.applyRuntimeConfig(argv[1], false);
  const core::Context life = core::Context::background().withCancel();

  updater::ProgressQueue events(512);
  core::Task printer;
  if (stopOnEOF) {
    printer = core::Task("printer", [&] {
      while (auto e = events.pop()) {
        std::printf("%s\t%s\t%.0f\n", e->state.c_str(), e->filename.c_str(), e->filePercent);
        std::fflush(stdout);
      }
    });
  }
  core::Status st;
  std::atomic<bool> finished{false};
  {
    core::Task run("run", [&] {
      st = verify ? m.verifyIntegrity(life, argv[3], stopOnEOF ? &events : nullptr)
                  : m.process(life, argv[3], argv[4], "UPDATE", stopOnEOF ? &events : nullptr);
      finished = true;
    });
    // The end of standard input is the shutdown; the run's own end also ends the wait.
    while (stopOnEOF && !finished) {
      if (life.done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, 50) > 0) {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) life.cancel();
      }
    }
  }  // the run is joined here
  events.close();
  if (printer.joinable()) printer.join();
  if (stopOnEOF) std::printf("threads %d\n", threadCount());
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return core::is(st.error(), core::Cancelled) ? 0 : 1;
  }
  return 0;
}
