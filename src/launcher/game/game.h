#pragma once
// The game subsystem: starting the client (plainly, or signed in to a game
// account and character through a one-time token from the panel), following
// the clients it started, ending them, the session preset, and the page's
// start requests.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/task_group.h"
#include "launcher/account/account_service.h"
#include "launcher/client_folder/client_folder.h"
#include "launcher/game/presets.h"
#include "launcher/game/sessions.h"
#include "launcher/i18n/language.h"
#include "launcher/panel/panel_request.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::game {

struct GameDeps {
  panel::PanelConnection& panel;
  account::AccountService& accounts;
  panelconfig::RemoteConfig& remote;
  i18n::Language& language;
  GameSessionManager& sessions;
  const client::ClientLayout& layout;  // kept by reference
  client_folder::SeedSource seed;
  // Runs after each change of the session list is sent to the page (the quick
  // bar follows it); may be empty.
  std::function<void()> sessionsChanged = nullptr;
};

class GameLauncher final : public launcher::Subsystem {
 public:
  explicit GameLauncher(GameDeps deps);
  ~GameLauncher() override;

  std::string_view name() const override { return "game"; }
  void registerOperations(launcher::OperationTable& ops) override;
  // Hears the page's start requests and starts the session poller.
  void start(launcher::EventSink& events, const core::Context& life) override;
  // Saves the preset snapshot, ends the clients automatic login started (when
  // the panel allows automatic login and a user is signed in), and joins every
  // task it started.
  void stop() override;

  // "" when the client started, else the reason for the player.
  std::string StartGame(const std::string& serverText);
  void RequestAutoLogin(const std::string& account, const std::string& serverText,
                        const std::string& role);
  std::string AutoLogin(const std::string& account, const std::string& serverText,
                        const std::string& role);
  core::Result<std::string> fetchGameLoginToken(const std::string& account);

  std::vector<GameSessionInfo> GetGameSessions() { return deps_.sessions.list(); }
  bool HasActiveGameSessions() { return deps_.sessions.hasAnyOnline(); }
  std::string KillGameSession(const std::string& account);
  std::string KillAllGameSessions();

  SessionPresetInfo GetSessionPresetInfo();
  std::string ApplySessionPreset(const std::string& serverText);
  void recordSessionPreset(const std::string& account, const std::string& character,
                           const std::string& serverText);
  void persistSessionPresetSnapshot();

 private:
  struct ClientLaunch {
    std::filesystem::path exe;
    std::filesystem::path folder;
  };
  // The client's executable and folder; the game-not-found text when missing.
  core::Result<ClientLaunch> clientExecutable(const char* who);
  // Starts the client (through Wine for a Windows program on Linux).
  core::Result<std::int64_t> startClient(const ClientLaunch& launch, std::vector<std::string> args);
  bool signedIn(std::string* user = nullptr) const;
  std::string t(std::string_view key) const { return deps_.language.trLauncher(key); }

  void emitGameSessionsChanged();
  void watchGameProcess(const std::string& account, std::int64_t pid);
  void resolveGameSessionPID(const std::string& account, const std::string& character,
                             const std::string& classIcon, std::int64_t pid);
  void applySessionPresetAsync(const std::string& server, SessionPreset preset);

  GameDeps deps_;
  PresetFile presets_;
  launcher::EventSink* events_ = &launcher::EventSink::none();  // set once in start()
  bool started_ = false;  // between start() and stop(), on the UI thread
  core::Context life_ = core::Context::background();  // set once in start()
  std::unique_ptr<core::Ticker> poller_;
  std::atomic<bool> applying_{false};  // the preset's apply lock
  core::TaskGroup tasks_;
};

}  // namespace corvane::game
