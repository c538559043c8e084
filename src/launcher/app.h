#pragma once
// App: the launcher's application object, bound to the launcher page. One per
// launcher process, alive for the whole process. It owns the subsystems and
// forwards each bound operation to the one that does the work.

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "launcher/account/account_service.h"
#include "launcher/content/content.h"
#include "launcher/i18n/language.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/panel/panel_request.h"
#include "launcher/settings/game_settings.h"
#include "launcher/store/local_store.h"
#include "shell/shell.h"

namespace corvane::launcher {

class App {
 public:
  App(panel::PanelConnection& panel, store::LocalStore& store, const i18n::Catalogue& catalogue);  // NewApp
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Window-shell hooks.
  void startup(shell::Runtime& ctx);
  void shutdown();
  void onSecondInstanceLaunch(const shell::SecondInstanceData& data);

  // The launcher folder (the executable's folder, untrimmed); empty when unknown.
  std::string GetCurrentDir() const;
  // The launcher folder joined with "element".
  std::string GetGameInstallDir() const;

  i18n::Language& language() { return language_; }
  account::AccountService& accounts() { return accounts_; }
  panelconfig::RemoteConfig& remoteConfig() { return remote_; }
  content::ContentService& content() { return content_; }

  // The start-up pipeline's log: "[preload] " lines in the shell's log while the
  // launcher logs are enabled.
  void logPreload(std::string_view text);
  // Recomputes the logging switch from the debug variable and the panel.
  void syncFileLogging();

  // Game settings, for the page: the message comes in the current language.
  settings::GameSettings LoadGameSettings() const;
  std::string SaveGameSettings(const settings::GameSettings& s);
  bool IsQuickBarEnabled() const;
  void SetQuickBarEnabled(bool on);

  // The operations the page calls, by name.
  shell::BoundObject binding();

 private:
  panel::PanelConnection& panel_;
  store::LocalStore& store_;
  i18n::Language language_;  // CurrentLang, "pt-br" at creation
  panelconfig::RemoteConfig remote_;  // cachedRemoteConfig, remoteConfigLoaded
  account::AccountService accounts_;
  content::ContentService content_;   // cachedLauncherContent, cachedBonuses

  // The window shell's context; empty until startup() stores it.
  std::atomic<shell::Runtime*> ctx_{nullptr};

  std::atomic<bool> isUpdating_{false};  // IsUpdating: an update or verification runs

  std::mutex bootstrapMu_;                 // guards the two below
  std::function<void()> bootstrapCancel_;  // cancels the running start-up pipeline
  bool bootstrapRunning_ = false;

  std::mutex serverListSyncMu_;     // serialises server-list synchronisation
  std::shared_mutex preloadMu_;     // guards the start-up pipeline's snapshot
  std::atomic<int> authRecoveryAttempts_{0};
};

}  // namespace corvane::launcher
