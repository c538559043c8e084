#pragma once
// The launcher in its headless form as a child process, driven one call at a
// time: each call waits for its own answer; events are collected as they come.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::testing {

// The environment of a launcher under test that must not meet the machine's
// own: its own runtime and configuration folders (below `runtime`), and none of
// the configuration variables, the debug switch or a display.
std::map<std::string, std::optional<std::string>> isolatedLauncherEnv(
    const std::filesystem::path& runtime);

class HeadlessLauncher {
 public:
  HeadlessLauncher(const std::filesystem::path& exe, const std::filesystem::path& workingFolder,
                   const std::map<std::string, std::optional<std::string>>& env);
  ~HeadlessLauncher();
  HeadlessLauncher(const HeadlessLauncher&) = delete;
  HeadlessLauncher& operator=(const HeadlessLauncher&) = delete;

  // The call's "result"; a test failure (and null) on an "error" answer or when no
  // answer comes within the limit.
  nlohmann::json call(const std::string& method, nlohmann::json args = nlohmann::json::array(),
                      std::chrono::seconds limit = std::chrono::seconds(30));
  // The whole answer line.
  nlohmann::json answer(const std::string& method, nlohmann::json args = nlohmann::json::array(),
                        std::chrono::seconds limit = std::chrono::seconds(30));
  // Sends a call without waiting; its answer is answered(id) once it came.
  std::int64_t post(const std::string& method, nlohmann::json args = nlohmann::json::array());
  std::optional<nlohmann::json> answered(std::int64_t id);
  void emit(const std::string& name, nlohmann::json args = nlohmann::json::array());
  // The file dialogs the launcher asked for so far ({"dialog":N,"title":...}).
  std::vector<nlohmann::json> dialogs();
  // Answers dialog N with a path ("" cancels).
  void answerDialog(std::int64_t id, const std::string& path);
  // The arguments of every event of that name received so far.
  std::vector<nlohmann::json> events(const std::string& name);
  // Waits (bounded) until the start-up pipeline has ended, one way or the
  // other ("preload-complete" or "preload-error"); false when it did not.
  bool waitForPreload(std::chrono::seconds limit = std::chrono::seconds(60));
  // When each of them arrived.
  std::vector<std::chrono::steady_clock::time_point> eventTimes(const std::string& name);
  // Ends the input and waits for the exit status.
  int finish(std::chrono::seconds limit = std::chrono::seconds(30));
  int pid() const { return pid_; }
  std::string errors();

 private:
  // The child and our ends of its standard streams, as the system holds them.
  struct Child;
  struct ChildDeleter {
    void operator()(Child* child) const;
  };
  enum class Stream { Out, Err };

  // The system's part (one file per system): the start, the streams, the end.
  void start(const std::filesystem::path& exe, const std::filesystem::path& workingFolder,
             const std::map<std::string, std::optional<std::string>>& env);
  // False when the bytes could not all be written (the child is gone).
  bool write(std::string_view bytes);
  // Waits for what the stream brings and appends it; false at its end.
  bool receive(Stream stream, std::string& into);
  void closeInput();
  // The exit status once the child ended by `deadline`; nullopt when it runs on.
  std::optional<int> exitBy(std::chrono::steady_clock::time_point deadline);
  // Ends the child at once and collects it.
  void kill();

  void send(const nlohmann::json& line);
  void readOut();
  void readErr();

  std::unique_ptr<Child, ChildDeleter> child_;
  int pid_ = -1;
  int exitCode_ = -1;
  bool finished_ = false;
  std::thread outReader_, errReader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::int64_t, nlohmann::json> answers_;
  struct Event {
    std::string name;
    nlohmann::json args;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Event> events_;
  std::vector<nlohmann::json> dialogs_;
  std::string errText_;
  std::int64_t nextId_ = 1;
};

}  // namespace corvane::testing
