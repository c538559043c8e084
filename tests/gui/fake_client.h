#pragma once
// Fake game clients (tools/fakeclient) for the window tests: each runs from a
// copy of its own in a fresh folder, so that its fakeclient.ini and
// fakeclient.log belong to one test, and it ends with its owner.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/top_windows.h"
#include "support/temp_dir.h"

namespace corvane::platform {
// How test failures show a window.
void PrintTo(const TopWindow& w, std::ostream* out);
}  // namespace corvane::platform

namespace corvane::testing {

class FakeClient {
 public:
  // Copies the fake client into a new folder, writes `ini` there as
  // fakeclient.ini (when not empty) and starts it with `args`, with that folder
  // as its working folder and in a process group of its own.
  explicit FakeClient(const std::vector<std::string>& args, std::string_view ini = {});
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;
  ~FakeClient();

  std::int64_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  // The lines of fakeclient.log so far (the client's and its child's).
  std::vector<nlohmann::json> logLines() const;
  // Ends the client and whatever it started (its process group): SIGTERM, and
  // SIGKILL for what is left after five seconds. Does nothing the second time.
  void stop();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

// Polls `condition` every 20 ms until it holds (true) or `limit` passes (false).
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

// The listed windows that `pid` owns, topmost first.
std::vector<platform::TopWindow> windowsOf(std::int64_t pid);

// The windows of `pid` once `count` of them are shown (waiting for it, bounded);
// empty when they did not come.
std::vector<platform::TopWindow> shownWindowsOf(std::int64_t pid, std::size_t count = 1);

// The listed window with this handle; a TopWindow with handle 0 when it is not listed.
platform::TopWindow listed(platform::WindowHandle handle);

}  // namespace corvane::testing
