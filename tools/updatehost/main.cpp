// corvane-updatehost: serves a folder over HTTP on 127.0.0.1 (with ranges), as
// the update host of the demo and the benchmarks. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update_host.h"

namespace {
int usage(int code) {
  std::fputs(
      "usage: corvane-updatehost <folder> [--log] [--drip PATH BYTES_PER_SECOND]...\n"
      "Serves <folder> on 127.0.0.1 (a free port; the first output line says which) until\n"
      "interrupted. With --log, each request is printed as \"GET <path> [<range>]\".\n"
      "--drip sends the file at PATH (\"/full_v1.vpak\") slowly, so that a download\n"
      "can be watched, paused and resumed.\n",
      code == 0 ? stdout : stderr);
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool log = false;
  std::vector<std::pair<std::string, std::size_t>> drips;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return usage(0);
    if (a == "--log") {
      log = true;
    } else if (a == "--drip") {
      if (i + 2 >= argc) return usage(2);
      const std::string path = argv[++i];
      const unsigned long long rate = std::strtoull(argv[++i], nullptr, 10);
      if (path.empty() || path[0] != '/' || rate == 0) return usage(2);
      drips.emplace_back(path, static_cast<std::size_t>(rate));
    } else if (!a.starts_with("--") && root.empty()) {
      root = a;
    } else {
      return usage(2);
    }
  }
  if (root.empty()) return usage(2);

  // Block the stop signals before any thread starts, then wait for one here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  corvane::updatehost::UpdateHost host(root);
  for (const auto& [path, rate] : drips) {
    corvane::updatehost::Misbehaviour m;
    m.dripBytesPerSecond = rate;
    host.misbehave(path, m);
  }
  std::mutex outMu;
  if (log) {
    host.onRequest([&outMu](const std::string& path, const std::string& range) {
      std::lock_guard lock(outMu);
      std::printf("GET %s%s%s\n", path.c_str(), range.empty() ? "" : " ", range.c_str());
      std::fflush(stdout);
    });
  }
  {
    std::lock_guard lock(outMu);
    std::printf("updatehost listening on %s\n", host.baseURL().c_str());
    std::fflush(stdout);
  }
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
