// A shutdown in the middle of an update or a verification: the run stops within
// a moment, leaves no thread behind, keeps what a later run resumes from, and
// the later run completes. The run is a real process (update-runner) whose
// standard input ending is the shutdown, as it is for the headless launcher.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/path_text.h"
#include "support/temp_dir.h"
#include "support/zero_files.h"
#include "update_host.h"
#include "updater/manager.h"
#include "updater/update_state.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// update-runner with a pipe on each side; killed if a test leaves it running.
class Runner {
 public:
  explicit Runner(std::vector<std::string> args) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv{const_cast<char*>(CORVANE_UPDATE_RUNNER)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(CORVANE_UPDATE_RUNNER, argv.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Runner() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // Reads output lines until one satisfies `want` (true) or the output ends or
  // the time is up (false).
  bool waitForLine(const std::function<bool(const std::string&)>& want,
                   std::chrono::seconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        const std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines_.push_back(line);
        if (want(line)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Ends standard input (the shutdown) and waits for the exit; the exit code, or
  // -1 when it did not end within `limit`.
  int shutDown(std::chrono::milliseconds limit, std::chrono::milliseconds& took) {
    const auto start = Clock::now();
    ::close(input_);
    input_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() - start > limit) return -1;
      std::this_thread::sleep_for(5ms);
    }
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    pid_ = -1;
    waitForLine([](const std::string&) { return false; }, 5s);  // the rest of its output
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
};

class Shutdown : public ::testing::Test {
 protected:
  void configure(Manager& m) {
    m.setInstallPath(game_ / "element");
    m.applyRuntimeConfig(host_.baseURL(), false);
  }
  // Shuts the runner down and checks that it went at once and alone.
  void expectPromptCleanExit(Runner& r) {
    std::chrono::milliseconds took{0};
    const int code = r.shutDown(10s, took);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, 2s) << "the shutdown took " << took.count() << " ms";
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "threads 1");  // everything it started was joined
  }

  testing::TempDir game_;
  testing::TempDir hostDir_;
  updatehost::UpdateHost host_{hostDir_.path()};
};

TEST_F(Shutdown, DuringADownloadTheRunStopsAtOnceAndTheNextOneResumes) {
  testing::writeZeros(hostDir_ / "data" / "huge.pck", 1ull << 30);
  testing::writeText(
      hostDir_ / "manifest.json",
      json{{"version", 1},
           {"files",
            {{"data/huge.pck", {{"size", 1ull << 30}, {"hash", testing::kZeros1GiBSha256}}}}}}
          .dump());
  // Slow enough that a shutdown always finds the download under way.
  host_.misbehave("/data/huge.pck",
                  updatehost::Misbehaviour{.times = 1, .dripBytesPerSecond = 8'000'000});

  Runner r({host_.baseURL(), core::pathToUtf8(game_ / "element"), "0", "1", "--stop-on-eof"});
  ASSERT_TRUE(
      r.waitForLine([](const std::string& l) { return l.starts_with("DOWNLOADING\thuge.pck\t"); }));
  expectPromptCleanExit(r);

  const fs::path part = game_ / "element" / "data" / "huge.pck.part";
  ASSERT_TRUE(fs::exists(part));
  const auto kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);
  Manager m;
  configure(m);
  EXPECT_TRUE(m.checkInterrupted());  // the record stays

  ASSERT_TRUE(m.process(core::Context::background(), "0", "1", "UPDATE", nullptr));
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "huge.pck"), 1ull << 30);
  EXPECT_EQ(host_.rangesSeen("/data/huge.pck").back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_FALSE(m.checkInterrupted());
}

TEST_F(Shutdown, DuringAVerificationTheRunStopsAtOnceAndTheNextOneCompletes) {
  json files = json::object();
  for (int i = 0; i < 16; ++i) {
    const std::string rel = "data/part" + std::to_string(i) + ".pck";
    testing::writeZeros(game_ / "element" / core::pathFromUtf8(rel), 128ull << 20);
    files[rel] = {{"size", 128ull << 20}, {"hash", testing::kZeros128MiBSha256}};
  }
  testing::writeText(hostDir_ / "manifest.json", json{{"version", 1}, {"files", files}}.dump());

  Runner r(
      {host_.baseURL(), core::pathToUtf8(game_ / "element"), "1", "1", "verify", "--stop-on-eof"});
  ASSERT_TRUE(r.waitForLine(
      [](const std::string& l) { return l.starts_with("CHECKING\tVerificando arquivos..."); }));
  expectPromptCleanExit(r);
  for (const auto& l : r.lines())
    EXPECT_FALSE(l.starts_with("COMPLETED")) << "it ran to the end: " << l;

  Manager m;
  configure(m);
  ProgressQueue q(100000);
  ASSERT_TRUE(m.verifyIntegrity(core::Context::background(), "1", &q));
  q.close();
  std::string last;
  while (auto e = q.pop()) last = e->state + " " + e->message;
  EXPECT_EQ(last, "COMPLETED Cliente OK");
}

}  // namespace
}  // namespace corvane::updater
