#pragma once
// The launcher's side of the quick bar: while game clients run and the bar is
// switched on, one quick-bar child process is kept alive and fed through the
// state file; its focus requests are polled from the command file and carried
// out; the global hot keys follow the bar. When the last client ends or the bar
// is switched off, the child is ended and the hot keys released.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/task_group.h"
#include "launcher/game/sessions.h"
#include "launcher/subsystem/subsystem.h"
#include "platform/child_process.h"
#include "platform/process_info.h"

namespace corvane::quickbar {

struct QuickBarDeps {
  game::GameSessionManager& sessions;
  // The launcher's quick-bar switch.
  std::function<bool()> enabled;
  // The global hot keys: started while the bar is shown, stopped otherwise.
  // Neither waits for the hot keys' own thread.
  std::function<void()> startHotkeys;
  std::function<void()> stopHotkeys;
  // Brings a client's window to the front (process id, character name).
  std::function<core::Status(std::int64_t, std::string_view)> focusWindow;
  std::chrono::milliseconds commandInterval = std::chrono::milliseconds(1500);
  // The program started as the bar: the running executable.
  std::function<core::Result<std::filesystem::path>()> program = platform::executablePath;
};

class QuickBarManager final : public launcher::Subsystem {
 public:
  explicit QuickBarManager(QuickBarDeps deps);
  ~QuickBarManager() override;

  std::string_view name() const override { return "quickbar"; }
  void registerOperations(launcher::OperationTable&) override {}
  // Starts the command poll.
  void start(launcher::EventSink& events, const core::Context& life) override;
  // Stops the hot keys and the poll, ends the child and writes the stopped
  // state; later synchronisations change nothing.
  void stop() override;

  // Brings the state file, the child and the hot keys in line with the running
  // clients and the switch. Concurrent calls are serialised: the last one reads
  // the registry last, so the last registry state wins.
  void syncQuickBarState();
  // One command of the bar: only "focus" with a non-blank account of a running
  // client is carried out.
  void handleQuickBarCommand(const std::string& action, const std::string& account);
  // A global hot key: the client in the bar's slot (0-based), if any.
  void focusQuickBarSlot(int slot);
  // The bar was switched on or off: on clears the hide flags and forgets that
  // the bar was shown, so it comes back; then the state follows.
  void quickBarSwitched(bool on);

  // The child: started unless one runs; ended and the state written as stopped.
  void ensureRunning();
  void stopBar();

 private:
  void commandLoop(const core::Context& life);
  void watchChild(std::shared_ptr<platform::ChildProcess> child);

  QuickBarDeps deps_;

  std::mutex mu_;  // guards cmd_ and running_; taken before the file lock
  std::shared_ptr<platform::ChildProcess> cmd_;
  bool running_ = false;

  // Serialises synchronisations and guards what they remember: the account
  // focused last, whether the bar was shown, and the slots it was given.
  // Taken before mu_; never held by mu_'s holders.
  std::mutex syncMu_;
  std::string active_;
  bool lastVisible_ = false;
  std::vector<game::GameSessionInfo> slots_;
  bool stopped_ = false;
  // Whether this launcher has taken the bar's files over (started, or synced
  // once). One that ends without having done so, such as a second start that
  // hands over to the first, leaves the first one's bar as it is.
  bool tookOver_ = false;

  core::Context life_ = core::Context::background();
  core::TaskGroup tasks_;
};

}  // namespace corvane::quickbar
