// The updater's file download against `curl -o` on the same file from the same
// loopback host (median of five runs each), and the peak memory of a process
// that downloads a 2 GiB file.
//
//   corvane-download-bench                 everything (needs about 3 GiB in /tmp)
//   corvane-download-bench --child URL DEST   one download, then prints memory
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "update_host.h"
#include "updater/downloader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

void makeFile(const fs::path& p, std::size_t mib) {
  std::vector<char> block(1 << 20);
  std::mt19937 gen(7);
  for (auto& c : block) c = static_cast<char>(gen());
  std::ofstream out(p, std::ios::binary);
  for (std::size_t i = 0; i < mib; ++i) {
    block[i % block.size()] ^= 1;  // no two blocks alike
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int child(const std::string& url, const fs::path& dest) {
  const long idle = statusKiB("VmRSS:");
  corvane::updater::Downloader dl;
  auto r = dl.downloadFileWithRetries(corvane::core::Context::background(), url, dest, nullptr);
  const long peak = statusKiB("VmHWM:");
  std::printf("%ld %ld %d\n", idle, peak, r ? 1 : 0);
  return r ? 0 : 1;
}

// Runs a command and returns its wall time in seconds (negative on failure).
double timed(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* devnull = std::fopen("/dev/null", "w");
    if (devnull) ::dup2(fileno(devnull), 1);  // the child's own report is not wanted here
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);

  const fs::path work = fs::temp_directory_path() / "corvane-download-bench";
  fs::remove_all(work);
  fs::create_directories(work / "host");
  std::puts("making the files (1 GiB and 2 GiB)...");
  makeFile(work / "host" / "one.bin", 1024);
  makeFile(work / "host" / "two.bin", 2048);
  corvane::updatehost::UpdateHost host(work / "host");
  const std::string url = host.baseURL() + "one.bin";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::vector<double> ours, curl;
  for (int i = 0; i < 5; ++i) {
    fs::remove(work / "ours.bin");
    fs::remove(work / "curl.bin");
    ours.push_back(timed({self, "--child", url, (work / "ours.bin").string()}));
    curl.push_back(timed({"curl", "-s", "-o", (work / "curl.bin").string(), url}));
  }
  const double gib = 1.0;
  std::printf(
      "1 GiB over loopback, median of 5: ours %.2f s (%.0f MiB/s), curl -o %.2f s (%.0f MiB/s), "
      "ratio %.2f\n",
      median(ours), 1024 * gib / median(ours), median(curl), 1024 * gib / median(curl),
      median(curl) / median(ours));

  fs::remove(work / "ours.bin");
  std::FILE* p = ::popen(
      (self + " --child " + host.baseURL() + "two.bin " + (work / "two-out.bin").string()).c_str(),
      "r");
  long idle = 0, peak = 0;
  int ok = 0;
  if (p && std::fscanf(p, "%ld %ld %d", &idle, &peak, &ok) == 3) {
    std::printf("2 GiB download: resident memory %ld KiB before, peak %ld KiB (%+ld KiB)%s\n", idle,
                peak, peak - idle, ok ? "" : " [download failed]");
  }
  if (p) ::pclose(p);
  fs::remove_all(work);
  return 0;
}
