// corvane-updatehost: serves a folder over HTTP on 127.0.0.1 (with ranges), as
// the update host of the demo and the benchmarks. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "update_host.h"

namespace {
int usage(int code) {
  std::fputs(
      "usage: corvane-updatehost <folder> [--log]\n"
      "Serves <folder> on 127.0.0.1 (a free port; the first output line says which) until\n"
      "interrupted. With --log, each request is printed as \"GET <path> [<range>]\".\n",
      code == 0 ? stdout : stderr);
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool log = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return usage(0);
    if (a == "--log") {
      log = true;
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
