#include "launcher/app.h"

#include <filesystem>
#include <system_error>

#include "core/path_text.h"
#include "launcher/game/focus.h"
#include "launcher/logs/logs.h"
#include "launcher/paths/data_root.h"
#include "launcher/subsystem/events.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "shell/bridge.h"

namespace corvane::launcher {
namespace fs = std::filesystem;

namespace {

// The folder the launcher runs from; empty when the system cannot say.
fs::path executableFolder() {
  auto exe = platform::executablePath();
  return exe ? exe->parent_path() : fs::path();
}

}  // namespace

App::App(panel::PanelConnection& panel, store::LocalStore& store, const i18n::Catalogue& catalogue,
         updater::IndexTrust indexTrust)
    : panel_(panel),
      store_(store),
      layout_(executableFolder()),
      clientFolder_(layout_,
                    client_folder::SeedSource{[this] { return store_.data().localVersion; },
                                              client_folder::embeddedDefaultUserData()}),
      legacyFolders_(layout_),
      language_(catalogue, store, layout_),
      accounts_(account::AccountDeps{
          panel,
          [this] {
            return account::SessionKeys{
                store_.key(),
                store::legacyStorageKeys(panel_.config().clientKey(), panel::kLocalFallbackSeed),
                platform::currentVaultIdentity()};
          },
          [this] { return language_.GetCurrentLang(); },
          [this](const account::PublicSession& s) { shell_.emitOne(events::kAuthStateChanged, s); },
          [this](std::string_view line) { logPreload(line); }, life_}),
      remote_(
          panel, store, language_, [this] { syncFileLogging(); },
          [this] { return accounts_.rememberedCaptchaKey(); }, life_),
      content_(
          panel, store, [this] { return language_.GetCurrentLang(); },
          [this](std::string_view line) { logPreload(line); }, life_),
      settings_(
          language_, layout_,
          [this] { return remote_.loaded() ? remote_.snapshot().primaryLanguage : std::string(); },
          [this](bool on) { quickBar_.quickBarSwitched(on); }),
      servers_(language_, layout_, life_),
      update_(update::UpdateDeps{
          store, remote_, language_, layout_, [this] { return panel_.config().updateServerURL(); },
          [this] { return gameSessions_.hasAnyOnline(); },
          client_folder::SeedSource{[this] { return store_.data().localVersion; },
                                    client_folder::embeddedDefaultUserData()},
          updater::DownloadSettings{}, std::move(indexTrust)}),
      game_(game::GameDeps{panel, accounts_, remote_, language_, gameSessions_, layout_,
                           client_folder::SeedSource{[this] { return store_.data().localVersion; },
                                                     client_folder::embeddedDefaultUserData()},
                           [this] { quickBar_.syncQuickBarState(); }}),
      quickBar_(quickbar::QuickBarDeps{
          gameSessions_, [this] { return settings_.IsQuickBarEnabled(); },
          [this] { hotkeys_.start(); }, [this] { hotkeys_.stop(); }, game::focusGameWindowEx,
          std::chrono::milliseconds(1500), platform::executablePath}),
      bootstrap_(bootstrap::BootstrapDeps{panel, remote_, accounts_, content_, update_, language_,
                                          store, [this] { return settings_.IsQuickBarEnabled(); },
                                          [this](std::string_view line) { logPreload(line); },
                                          [] { return paths::dataFolder() / "tmp"; }}) {
  // The start-up order. Each starts after the folder steps, in this order, and
  // stops at shutdown in the reverse order:
  //   1. client folder: the client's folders laid out (and the default user data
  //      seeded when due), content unpacked in the wrong place removed;
  //   2. update: the update manager made, with its host address and log switch
  //      ("UpdateMgr ready baseURL=" in the trace); the page's start event heard;
  //   3. legacy folders: the former launcher's folders removed;
  //   4. panel configuration: the logging switch follows the debug variable and,
  //      once loaded, the panel;
  //   5. settings and language: the language of the saved choice, else the
  //      panel's default;
  //   6. account, 7. content and 8. servers: nothing at start; their requests
  //      end with the launcher's life;
  //   9. game: the page's start requests heard, the session poller started;
  //  10. quick bar: the poll of the bar's focus requests; the bar itself
  //      follows the running clients;
  //  11. start-up pipeline: one run scheduled half a second later.
  // At shutdown the quick bar goes first (hot keys released, its process
  // ended, its state written as stopped; the clients' later ends no longer
  // bring it back). The game subsystem stops next, while the session and the
  // panel's configuration are still there: it saves the preset snapshot and ends
  // the clients automatic login started. The update subsystem stops before the
  // client folder's: a run in progress ends (its record kept) before anything
  // else is let go.
  subsystems_ = {&clientFolder_, &update_,  &legacyFolders_, &remote_,   &settings_, &accounts_,
                 &content_,      &servers_, &game_,          &quickBar_, &bootstrap_};
  for (std::size_t i = 0; i < subsystems_.size(); ++i)
    sinks_.push_back(std::make_unique<EventSink>());
}

App::~App() { shutdown(); }

void App::logPreload(std::string_view text) {
  if (!logs::IsLauncherLogsEnabled({remote_.loaded(), remote_.launcherLogsEnabled()})) return;
  shell_.withRuntime([&](shell::Runtime& rt) { rt.logInfo("[preload] " + std::string(text)); });
}

// The logging switch, and the update manager's host address and log flag,
// follow the debug variable and the panel's configuration.
void App::syncFileLogging() {
  logs::syncFileLogging({remote_.loaded(), remote_.launcherLogsEnabled()});
  update_.refreshManager();
}

bool App::prepareFolders() {
  auto exe = platform::executablePath();
  if (!exe) return false;
  const fs::path folder = exe->parent_path();

  paths::setDataRoot(paths::executableFolder());
  (void)platform::setWorkingFolder(core::pathFromUtf8(paths::executableFolder()));
  store_.loadWithLegacy();
  logs::appTrace("startup dir=" + core::pathToUtf8(folder));

  // The previous executable, left behind by a self-update.
  std::error_code ec;
  fs::remove(core::withSuffix(*exe, ".old"), ec);

  (void)store_.modify([&](store::LauncherData& d) { d.installedPath = core::pathToUtf8(folder); });
  (void)platform::createFolders(layout_.root(), 0755);
  return true;
}

void App::startup(shell::Runtime& ctx) {
  shell_.open(ctx);
  panel_.setShellErrorLog([&ctx](std::string_view line) { ctx.logError(line); });
  logs::writeUILog(logs::kSourceBackend, "startup begin");
  // No folder to work in: the window stays up without the rest.
  if (!prepareFolders()) return;
  for (std::size_t i = 0; i < subsystems_.size(); ++i) {
    sinks_[i]->open(ctx);
    subsystems_[i]->start(*sinks_[i], life_);
  }
  started_ = true;
  logs::writeUILog(logs::kSourceBackend, "startup complete, scheduling bootstrap");
}

void App::shutdown() {
  // Work in flight ends first (requests, downloads, waits); then each subsystem
  // joins what it started, the last one started first.
  life_.cancel();
  if (started_) {
    // Nothing a subsystem sends reaches the shell once its stop begins.
    for (std::size_t i = subsystems_.size(); i-- > 0;) {
      sinks_[i]->close();
      subsystems_[i]->stop();
    }
    started_ = false;
  }
  // The shell's context ends with the window: nothing may reach it afterwards.
  panel_.setShellErrorLog(nullptr);
  shell_.close();
}

void App::onSecondInstanceLaunch(const shell::SecondInstanceData&) {
  shell_.withRuntime([](shell::Runtime& rt) {
    rt.unminimise();
    rt.show();
  });
}

std::string App::GetCurrentDir() const { return core::pathToUtf8(layout_.launcherFolder()); }

std::string App::GetGameInstallDir() const { return core::pathToUtf8(layout_.root()); }

core::Result<shell::BoundObject> App::binding() {
  OperationTable ops;
  // App's own: the folder and the logs.
  ops.add("GetCurrentDir", shell::operationOf<std::string>([this] { return GetCurrentDir(); }));
  ops.add("GetGameInstallDir",
          shell::operationOf<std::string>([this] { return GetGameInstallDir(); }));
  ops.add("UILog", shell::operation(&logs::UILog));
  ops.add("ClientTrace", shell::operation(&logs::ClientTrace));
  ops.add("GetUILogPath", shell::operation(&logs::GetUILogPath));
  ops.add("GetUpdateTracePath", shell::operation(&logs::GetUpdateTracePath));
  ops.add("IsDebugEnabled", shell::operation(&logs::IsDebugEnabled));
  for (Subsystem* s : subsystems_) s->registerOperations(ops);
  return std::move(ops).bind("App");
}

}  // namespace corvane::launcher
