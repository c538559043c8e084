#pragma once
// App: the launcher's application object, bound to the launcher page. One per
// launcher process, alive for the whole process. It owns the subsystems, starts
// them in start-up order and stops them in reverse, and its bound object is the
// union of their operations.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "launcher/account/account_service.h"
#include "launcher/bootstrap/bootstrap.h"
#include "launcher/client_folder/client_folder.h"
#include "launcher/content/content.h"
#include "launcher/game/game.h"
#include "launcher/game/sessions.h"
#include "launcher/i18n/language.h"
#include "launcher/i18n/settings_subsystem.h"
#include "launcher/panel/panel_request.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/quickbar/hotkeys.h"
#include "launcher/quickbar/quickbar_manager.h"
#include "launcher/servers/servers.h"
#include "launcher/store/local_store.h"
#include "launcher/subsystem/subsystem.h"
#include "launcher/update/update.h"
#include "shell/shell.h"

namespace corvane::launcher {

class App {
 public:
  // `indexTrust`: the deployment's update keys, parsed once by the entry.
  App(panel::PanelConnection& panel, store::LocalStore& store, const i18n::Catalogue& catalogue,
      updater::IndexTrust indexTrust = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Window-shell hooks.
  void startup(shell::Runtime& ctx);
  void shutdown();
  void onSecondInstanceLaunch(const shell::SecondInstanceData& data);

  // The operations the page calls, by name: App's own and every subsystem's. A
  // name registered twice is an error (the launcher does not start).
  core::Result<shell::BoundObject> binding();

  // The launcher folder (the executable's folder, untrimmed); empty when unknown.
  std::string GetCurrentDir() const;
  // The client's root folder in the launcher folder.
  std::string GetGameInstallDir() const;

  // The start-up pipeline's log: "[preload] " lines in the shell's log while the
  // launcher logs are enabled.
  void logPreload(std::string_view text);
  // Recomputes the logging switch from the debug variable and the panel.
  void syncFileLogging();

 private:
  // The folder steps that come before every subsystem: the data root and the
  // working folder, the store, the install path, the client folder. False when
  // the executable's folder is unknown.
  bool prepareFolders();

  panel::PanelConnection& panel_;
  store::LocalStore& store_;
  // The launcher's life: ends at shutdown. Every operation and background task
  // derives its context from it, so a shutdown ends the work in flight.
  const core::Context life_ = core::Context::background().withCancel();
  // App's own way to the shell (the session event, the start-up log, the
  // window on a second start), open from startup() to shutdown().
  EventSink shell_;
  // Where the client's folders and files are, from the executable's folder.
  const client::ClientLayout layout_;

  client_folder::ClientFolder clientFolder_;
  client_folder::LegacyFolders legacyFolders_;
  i18n::Language language_;  // the current language, "pt-br" at creation
  account::AccountService accounts_;
  panelconfig::RemoteConfig remote_;  // the panel's configuration, kept once loaded
  content::ContentService content_;   // the news and bonus campaigns, kept once loaded
  i18n::SettingsAndLanguage settings_;
  servers::Servers servers_;
  game::GameSessionManager gameSessions_;  // the clients the launcher started
  update::UpdateOrchestrator update_;
  game::GameLauncher game_;
  quickbar::QuickBarManager quickBar_;
  // The global hot keys, held while the bar is shown; they focus its slots.
  quickbar::QuickBarHotkeyListener hotkeys_{
      [this](int slot) { quickBar_.focusQuickBarSlot(slot); }};
  bootstrap::Bootstrap bootstrap_;

  std::vector<Subsystem*> subsystems_;             // in start-up order (see the constructor)
  std::vector<std::unique_ptr<EventSink>> sinks_;  // one per subsystem, in the same order
  bool started_ = false;
};

}  // namespace corvane::launcher
