// corvane-updatehost: serves a folder over HTTP on 127.0.0.1 (with ranges), as
// the update host of the demo and the benchmarks. Runs until SIGINT or SIGTERM.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "update_host.h"

namespace {
// Prints the help to stdout when asked for it (code 0) and to stderr after a bad argument, then
// returns the code so that a caller can end main with `return usage(n)`.
int usage(int code) {
  std::fputs(
      "usage: corvane-updatehost <folder> [--log] [--drip PATH BYTES_PER_SECOND]...\n"
      "                          [--receive-timeout SECONDS] [--max-connections N]\n"
      "Serves <folder> on 127.0.0.1 (a free port; the first output line says which) until\n"
      "interrupted. Only regular files under <folder> are served (links that lead out\n"
      "of it are not). With --log, each request is printed as \"GET <path> [<range>]\".\n"
      "--drip sends the file at PATH (\"/full_v1.vpak\") slowly, so that a download\n"
      "can be watched, paused and resumed.\n"
      "--receive-timeout: a connection that has not sent its whole request within this\n"
      "many seconds is closed (default 5).\n"
      "--max-connections: connections served at once; more wait (default 32).\n",
      code == 0 ? stdout : stderr);
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool log = false;
  std::vector<std::pair<std::string, std::size_t>> drips;
  corvane::updatehost::HostOptions options;
  // A whole positive number no larger than `max`; nothing otherwise.
  auto positive = [](const char* s, unsigned long long max) -> std::optional<unsigned long long> {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(s, &end, 10);
    // The first-character check refuses what strtoull would otherwise accept, such as leading
    // spaces or a minus sign; errno catches overflow, and zero is refused as not positive.
    if (*s < '0' || *s > '9' || *end != '\0' || errno != 0 || n == 0 || n > max) return {};
    return n;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return usage(0);
    if (a == "--log") {
      log = true;
    } else if (a == "--drip") {
      if (i + 2 >= argc) return usage(2);
      const std::string path = argv[++i];
      // A rate that does not parse comes back as 0 and is refused on the next line.
      const unsigned long long rate = std::strtoull(argv[++i], nullptr, 10);
      // The path must begin with "/" because rules are looked up by the decoded request path,
      // which always starts with one.
      if (path.empty() || path[0] != '/' || rate == 0) return usage(2);
      drips.emplace_back(path, static_cast<std::size_t>(rate));
    } else if (a == "--receive-timeout") {
      // The bound is one day in seconds (24 * 3600 = 86400); a missing value gives nullopt and so
      // the usage text.
      const auto seconds = i + 1 < argc ? positive(argv[++i], 24 * 3600) : std::nullopt;
      if (!seconds) return usage(2);
      options.receiveTimeout = std::chrono::seconds(*seconds);
    } else if (a == "--max-connections") {
      const auto n = i + 1 < argc ? positive(argv[++i], 4096) : std::nullopt;
      if (!n) return usage(2);
      options.maxConnections = static_cast<std::size_t>(*n);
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
  // Threads started later inherit this mask, so SIGINT and SIGTERM stay pending for sigwait
  // instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  corvane::updatehost::UpdateHost host(corvane::core::pathFromUtf8(root), options);
  for (const auto& [path, rate] : drips) {
    corvane::updatehost::Misbehaviour m;
    m.dripBytesPerSecond = rate;
    // The default `times` of a Misbehaviour keeps the drip on for a million requests of that path.
    host.misbehave(path, m);
  }
  // Request lines are printed from worker threads, so this mutex keeps them from interleaving with
  // each other and with the listening line.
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
  // After a signal, main returns and the host's destructor stops the acceptor and joins the
  // workers.
  sigwait(&stop, &sig);
  return 0;
}
