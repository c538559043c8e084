#include "shell/headless/headless_shell.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "shell/bridge.h"
#include "shell/event_bus.h"
#include "shell/headless/line_reader.h"
#include "shell/single_instance.h"
#include "shell/standard_streams.h"
#include "shell/worker_pool.h"

namespace corvane::shell::headless {
namespace {

class HeadlessShell final : public Runtime {
 public:
  HeadlessShell(const AppOptions& options, std::FILE* out) : opt_(options), out_(out) {}

  core::Status run(int inFd) {
    if (opt_.onStartup) core::runGuarded("startup", [&] { opt_.onStartup(*this); });
    readLines(inFd);
    // The end of the input means "no more calls", not "drop the answers": the
    // one who sent them is still reading. So the calls and page events already
    // taken run to their end first, each within its own time limits and under
    // the back end's life; only then does the back end's hook end the work
    // that runs on its own (a run in progress stops and keeps its record).
    pool_.waitIdle();
    if (opt_.onShutdown) core::runGuarded("shutdown", opt_.onShutdown);
    pool_.stop();
    return {};
  }

  void emit(const std::string& name, Json args) override {
    if (!args.is_array()) args = Json::array({std::move(args)});
    bus_.dispatch(pool_, name, args);
    write(Json{{"event", name}, {"args", args}});
  }
  std::uint64_t on(const std::string& name, EventListener listener) override {
    return bus_.on(name, std::move(listener));
  }
  void off(std::uint64_t id) override { bus_.off(id); }

  // There is no window: its operations do nothing and report an empty one.
  void show() override {}
  void hide() override {}
  void minimise() override {}
  void unminimise() override {}
  void setPosition(int, int) override {}
  std::pair<int, int> position() override { return {0, 0}; }
  void setSize(int, int) override {}
  std::pair<int, int> size() override { return {0, 0}; }
  void setMinSize(int, int) override {}
  void setMaxSize(int, int) override {}
  void quit() override { quit_ = true; }
  void openURL(const std::string& url) override { logInfo("abrir no navegador: " + url); }
  // The dialog is asked on the output, {"dialog":N,"title":...,"filters":[...]},
  // and answered on the input, {"dialog":N,"path":"..."}; an empty path
  // cancels it, and the end of the input leaves it without an answer (failed).
  FileChoice openFileDialog(const std::string& title,
                            const std::vector<FileFilter>& filters) override {
    std::unique_lock lock(dialogMu_);
    if (inputEnded_) return {.failed = true};
    const std::int64_t id = ++lastDialog_;
    Json list = Json::array();
    for (const auto& f : filters) list.push_back(Json{{"name", f.name}, {"patterns", f.patterns}});
    lock.unlock();
    write(Json{{"dialog", id}, {"title", title}, {"filters", list}});
    lock.lock();
    dialogAnswered_.wait(lock, [&] { return inputEnded_ || answers_.contains(id); });
    const auto it = answers_.find(id);
    if (it == answers_.end()) return {.failed = true};
    FileChoice chosen{.path = std::move(it->second)};
    answers_.erase(it);
    return chosen;
  }

 private:
  void write(const Json& j) {
    const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(outMu_);
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
  }

  // Reads until end of input, or until the back end quits (looked at between
  // chunks, and at least every tenth of a second).
  void readLines(int fd) {
    LineReader reader;
    const LineReader::Sink take = [this](LineReader::Line&& line) { handleLine(std::move(line)); };
    InputReader input(fd);
    char chunk[16384];
    while (!quit_) {
      const auto got = input.read(chunk, std::chrono::milliseconds(100));
      if (got.kind == InputReader::Chunk::Kind::Idle) continue;
      if (got.kind == InputReader::Chunk::Kind::End) break;
      reader.feed(std::string_view(chunk, got.size), take);
    }
    if (!quit_) reader.finish(take);  // last line without a newline
    std::lock_guard lock(dialogMu_);
    inputEnded_ = true;  // a dialog still open is cancelled
    dialogAnswered_.notify_all();
  }

  void handleLine(LineReader::Line&& in) {
    // A refused line is answered with the id it starts with, when that can be
    // read; it is never parsed whole (too long, or too deep to copy and write).
    if (in.tooLong) {
      write(Json{{"id", readableId(in.text)}, {"error", kLineTooLong}});
      return;
    }
    std::string& line = in.text;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    if (nestedDeeperThan(line, kMaxJsonDepth)) {
      write(Json{{"id", readableId(line)}, {"error", kLineTooDeep}});
      return;
    }
    const Json msg = Json::parse(line, nullptr, false);
    if (!msg.is_object()) {
      write(Json{{"id", nullptr}, {"error", "linha inválida: não é um objeto JSON"}});
      return;
    }
    const Json id = msg.contains("id") ? msg["id"] : Json(nullptr);
    const Json args = msg.contains("args") && msg["args"].is_array() ? msg["args"] : Json::array();
    if (msg.contains("call") && msg["call"].is_string()) {
      const std::string method = msg["call"].get<std::string>();
      const bool queued = pool_.submit([this, id, method, args] {
        const CallOutcome r = invoke(opt_.bound, method, args);
        write(r.ok ? Json{{"id", id}, {"result", r.result}} : Json{{"id", id}, {"error", r.error}});
      });
      if (!queued) write(Json{{"id", id}, {"error", "o launcher está ocupado"}});
    } else if (msg.contains("dialog") && msg["dialog"].is_number_integer()) {
      std::lock_guard lock(dialogMu_);
      answers_[msg["dialog"].get<std::int64_t>()] = msg.contains("path") && msg["path"].is_string()
                                                        ? msg["path"].get<std::string>()
                                                        : std::string();
      dialogAnswered_.notify_all();
    } else if (msg.contains("emit") && msg["emit"].is_string()) {
      bus_.dispatch(pool_, msg["emit"].get<std::string>(), args);
    } else {
      write(Json{{"id", id}, {"error", "linha inválida: esperado \"call\" ou \"emit\""}});
    }
  }

  const AppOptions& opt_;
  std::FILE* out_;
  std::mutex outMu_;  // one line at a time on the output
  std::atomic<bool> quit_{false};
  std::mutex dialogMu_;  // guards the four below
  std::condition_variable dialogAnswered_;
  std::int64_t lastDialog_ = 0;
  std::map<std::int64_t, std::string> answers_;
  bool inputEnded_ = false;
  WorkerPool pool_{8, 4096};
  EventBus bus_;
};

}  // namespace

core::Status run(const AppOptions& options, int inFd, std::FILE* out) {
  std::unique_ptr<InstanceLock> lock;
  if (!options.singleInstanceID.empty()) {
    auto claim = claimSingleInstance(options.singleInstanceID, {}, WhenHeld::Refuse, nullptr,
                                     options.folderLockFile);
    if (!claim) return std::unexpected(claim.error());
    lock = std::move(claim->lock);
  }
  // The lines are bytes as they stand: no "\r\n" on the way out, no Ctrl-Z
  // ending the input.
  useBinaryMode(inFd);
  useBinaryMode(out);
  HeadlessShell shell(options, out);
  auto status = shell.run(inFd);
  lock.reset();
  return status;
}

}  // namespace corvane::shell::headless
