/*
 * Runs the launcher with --headless as a child process with its standard streams on pipes, and
 * speaks line-delimited JSON with it. send writes calls and emits; two reader threads file the
 * output lines into answers by id, events and dialog requests, and gather stderr, all under one
 * mutex whose condition variable wakes answer. finish closes the input, collects the exit status
 * and joins the readers.
 */
#include "support/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "core/path_text.h"

namespace corvane::testing {
using nlohmann::json;

HeadlessLauncher::HeadlessLauncher(const std::filesystem::path& exe,
                                   const std::filesystem::path& workingFolder,
                                   const std::map<std::string, std::optional<std::string>>& env) {
  // O_CLOEXEC keeps these ends out of the exec'd launcher; dup2 gives the child copies as 0, 1 and
  // 2 without the flag, so those survive exec.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // 126 here and 127 below reach the test as the launcher's exit status from finish.
    if (::chdir(workingFolder.c_str()) != 0) _exit(126);
    // nullopt removes a variable the child would inherit; a value sets it.
    for (const auto& [k, v] : env) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
    const std::string path = core::pathToUtf8(exe);
    const char* argv[] = {path.c_str(), "--headless", nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::signal(SIGPIPE, SIG_IGN);
  outReader_ = std::thread([this] { readOut(); });
  errReader_ = std::thread([this] { readErr(); });
}

HeadlessLauncher::~HeadlessLauncher() {
  // Ends and reaps a child that the test did not finish itself.
  if (!finished_) finish();
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void HeadlessLauncher::send(const json& line) {
  const std::string text = line.dump() + "\n";
  std::size_t done = 0;
  // Loops over partial writes; it stops at the first failed write, as after finish closed the
  // input.
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::map<std::string, std::optional<std::string>> isolatedLauncherEnv(
    const std::filesystem::path& runtime) {
  std::filesystem::create_directories(runtime / "run");
  return {{"XDG_RUNTIME_DIR", core::pathToUtf8(runtime / "run")},
          {"XDG_CONFIG_HOME", core::pathToUtf8(runtime / "config")},
          {"PANEL_URL", std::nullopt},
          {"UPDATE_SERVER_URL", std::nullopt},
          {"LAUNCHER_CLIENT_KEY", std::nullopt},
          {"PANEL_TLS_PIN_SHA256", std::nullopt},
          {"UPDATE_PUBLIC_KEY", std::nullopt},
          {"CORVANE_LAUNCHER_DEBUG", std::nullopt},
          {"DISPLAY", std::nullopt}};
}

std::int64_t HeadlessLauncher::post(const std::string& method, json args) {
  std::int64_t id;
  {
    std::lock_guard lock(mu_);
    id = nextId_++;
  }
  send(json{{"id", id}, {"call", method}, {"args", std::move(args)}});
  return id;
}

std::optional<json> HeadlessLauncher::answered(std::int64_t id) {
  std::lock_guard lock(mu_);
  const auto it = answers_.find(id);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

json HeadlessLauncher::answer(const std::string& method, json args, std::chrono::seconds limit) {
  const std::int64_t id = post(method, std::move(args));
  std::unique_lock lock(mu_);
  // readOut notifies after every line, so the predicate keeps waiting until this id's answer is
  // in; on timeout a null json comes back along with a failure.
  if (!cv_.wait_for(lock, limit, [&] { return answers_.contains(id); })) {
    ADD_FAILURE() << "no answer to " << method << " within the limit; stderr:\n" << errText_;
    return json();
  }
  return answers_[id];
}

json HeadlessLauncher::call(const std::string& method, json args, std::chrono::seconds limit) {
  const json a = answer(method, std::move(args), limit);
  if (a.contains("error")) {
    ADD_FAILURE() << method << " failed: " << a["error"];
    return json();
  }
  return a.value("result", json());
}

void HeadlessLauncher::emit(const std::string& name, json args) {
  send(json{{"emit", name}, {"args", std::move(args)}});
}

std::vector<json> HeadlessLauncher::dialogs() {
  std::lock_guard lock(mu_);
  return dialogs_;
}

void HeadlessLauncher::answerDialog(std::int64_t id, const std::string& path) {
  send(json{{"dialog", id}, {"path", path}});
}

std::vector<json> HeadlessLauncher::events(const std::string& name) {
  std::lock_guard lock(mu_);
  std::vector<json> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e.args);
  }
  return out;
}

std::vector<std::chrono::steady_clock::time_point> HeadlessLauncher::eventTimes(
    const std::string& name) {
  std::lock_guard lock(mu_);
  std::vector<std::chrono::steady_clock::time_point> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e.at);
  }
  return out;
}

bool HeadlessLauncher::waitForPreload(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // True means that preload stopped either way, not that it succeeded.
    if (!events("preload-complete").empty() || !events("preload-error").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int HeadlessLauncher::finish(std::chrono::seconds limit) {
  if (finished_) return exitCode_;
  finished_ = true;
  ::close(in_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls so that the deadline applies; past it the child is killed with SIGKILL and reaped.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      ADD_FAILURE() << "the launcher did not end at the end of its input";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An end by a signal, such as that SIGKILL, gives -1.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Joined after the child is reaped; the read ends are closed only once no reader uses them.
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
  ::close(out_);
  ::close(err_);
  return exitCode_;
}

std::string HeadlessLauncher::errors() {
  std::lock_guard lock(mu_);
  return errText_;
}

void HeadlessLauncher::readOut() {
  std::string buffer;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    // A read may hold part of a line or several lines; each complete line is cut off and parsed,
    // and a partial tail waits for the next read.
    for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
      // Without exceptions, a malformed line parses to a discarded value, which reaches the
      // unexpected-line failure.
      const json line = json::parse(buffer.substr(0, nl), nullptr, false);
      buffer.erase(0, nl + 1);
      std::lock_guard lock(mu_);
      // A line with several of these keys is filed by the first match: dialog, then event, then
      // id.
      if (line.is_object() && line.contains("dialog")) {
        dialogs_.push_back(line);
      } else if (line.is_object() && line.contains("event")) {
        events_.push_back({line["event"].get<std::string>(), line.value("args", json::array()),
                           std::chrono::steady_clock::now()});
      } else if (line.is_object() && line.contains("id") && line["id"].is_number_integer()) {
        answers_[line["id"].get<std::int64_t>()] = line;
      } else {
        ADD_FAILURE() << "unexpected output line: " << line.dump();
      }
      cv_.notify_all();
    }
  }
}

void HeadlessLauncher::readErr() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(err_, chunk, sizeof chunk);
    if (n <= 0) break;
    // Gathered whole under the lock for errors() and for answer's timeout message.
    std::lock_guard lock(mu_);
    errText_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace corvane::testing
