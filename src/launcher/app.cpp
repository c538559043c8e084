#include "launcher/app.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "launcher/logs/logs.h"
#include "launcher/paths/data_root.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "shell/bridge.h"

namespace corvane::launcher {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kGameFolder = "element";
}

App::App(panel::PanelConnection& panel, store::LocalStore& store, const i18n::Catalogue& catalogue)
    : panel_(panel),
      store_(store),
      language_(catalogue, store, [this] { return std::filesystem::path(GetCurrentDir()); }),
      remote_(panel, store, language_, [this] { syncFileLogging(); }),
      accounts_(account::AccountDeps{
          panel,
          [this] {
            return account::SessionKeys{
                store_.key(),
                store::legacyStorageKeys(panel_.config().clientKey(), panel::kLocalFallbackSeed),
                platform::currentVaultIdentity()};
          },
          [this] { return language_.GetCurrentLang(); },
          [this](const account::PublicSession& s) {
            if (auto* ctx = ctx_.load()) ctx->emit("auth-state-changed", shell::Json::array({shell::Json(s)}));
          },
          [this](std::string_view line) { logPreload(line); }}),
      content_(panel, store, [this] { return language_.GetCurrentLang(); },
               [this](std::string_view line) { logPreload(line); }) {}

void App::logPreload(std::string_view text) {
  if (!logs::IsLauncherLogsEnabled({remote_.loaded(), remote_.launcherLogsEnabled()})) return;
  if (auto* ctx = ctx_.load()) ctx->logInfo("[preload] " + std::string(text));
}

void App::syncFileLogging() {
  logs::syncFileLogging({remote_.loaded(), remote_.launcherLogsEnabled()});
}

void App::startup(shell::Runtime& ctx) {
  ctx_.store(&ctx);
  panel_.setShellErrorLog([&ctx](std::string_view line) { ctx.logError(line); });
  logs::writeUILog(logs::kSourceBackend, "startup begin");
  // Hook: the game-client manager starts here with the context.

  auto exe = platform::executablePath();
  if (!exe) return;  // no folder to work in: the window stays up without the pipeline
  const fs::path folder = exe->parent_path();

  paths::setDataRoot(paths::executableFolder());
  (void)platform::setWorkingFolder(paths::executableFolder());
  store_.LoadWithLegacy();
  logs::appTrace("startup dir=" + folder.string());

  // The previous executable, left behind by a self-update.
  std::error_code ec;
  fs::remove(fs::path(exe->string() + ".old"), ec);

  (void)store_.modify([&](store::LauncherData& d) { d.InstalledPath = folder.string(); });

  (void)platform::createFolders(folder / kGameFolder, 0755);
  // Hook: the client folder's layout and clean-up run here.

  // Hook: the updater manager is created or refreshed here (its trace line
  // "UpdateMgr ready baseURL=" follows); then legacy game folders are removed.
  // The logging switch follows the debug variable and, once loaded, the panel.
  syncFileLogging();

  language_.loadSavedLanguage(settings::LoadGameSettings(folder));
  if (remote_.loaded() && !language_.userLangConfigured()) {
    if (std::string primary = core::toLower(core::trimView(remote_.snapshot().primary_language)); !primary.empty()) {
      language_.setCurrentLang(primary);
    }
  }

  // Hook: the handlers of the update and game-start request events are
  // registered here, then the quick-bar command watcher and the game-session
  // poller start.

  logs::writeUILog(logs::kSourceBackend, "startup complete, scheduling bootstrap");
  // Hook: the start-up pipeline is scheduled here, 500 ms after start-up returns.
}

void App::shutdown() {
  // Hooks, in this order: hot keys and the quick-bar child stop; the session
  // preset is saved; with auto-login allowed and a user signed in, the clients
  // that auto-login started are ended.

  // The shell's context ends with the window: nothing may reach it afterwards.
  panel_.setShellErrorLog(nullptr);
  ctx_.store(nullptr);
}

void App::onSecondInstanceLaunch(const shell::SecondInstanceData&) {
  shell::Runtime* ctx = ctx_.load();
  if (ctx == nullptr) return;
  ctx->unminimise();
  ctx->show();
}

std::string App::GetCurrentDir() const {
  auto exe = platform::executablePath();
  return exe ? exe->parent_path().string() : std::string();
}

std::string App::GetGameInstallDir() const {
  return (fs::path(GetCurrentDir()) / kGameFolder).string();
}

settings::GameSettings App::LoadGameSettings() const { return settings::LoadGameSettings(GetCurrentDir()); }

std::string App::SaveGameSettings(const settings::GameSettings& s) {
  const bool ok = settings::SaveGameSettings(GetCurrentDir(), s).has_value();
  return language_.trLauncher(ok ? "launcher.success_save_settings" : "launcher.error_save_settings");
}

bool App::IsQuickBarEnabled() const { return settings::IsQuickBarEnabled(GetCurrentDir()); }

void App::SetQuickBarEnabled(bool on) {
  // The message of the save is not for the player here.
  (void)settings::storeQuickBarSwitch(GetCurrentDir(), on);
}

shell::BoundObject App::binding() {
  shell::BoundObject b{"App", {}};
  auto& ops = b.operations;
  ops["GetCurrentDir"] = shell::operationOf<std::string>([this] { return GetCurrentDir(); });
  ops["GetGameInstallDir"] = shell::operationOf<std::string>([this] { return GetGameInstallDir(); });
  ops["UILog"] = shell::operation(&logs::UILog);
  ops["ClientTrace"] = shell::operation(&logs::ClientTrace);
  ops["GetUILogPath"] = shell::operation(&logs::GetUILogPath);
  ops["GetUpdateTracePath"] = shell::operation(&logs::GetUpdateTracePath);
  ops["IsDebugEnabled"] = shell::operation(&logs::IsDebugEnabled);
  ops["IsLauncherLogsEnabled"] = shell::operationOf<bool>(
      [this] { return logs::IsLauncherLogsEnabled({remote_.loaded(), remote_.launcherLogsEnabled()}); });

  // Sign-in, session and accounts.
  ops["AuthLogin"] = shell::operationOf<std::string, std::string, std::string, bool, std::string>(
      [this](const std::string& user, const std::string& password, bool remember, const std::string& captcha) {
        return accounts_.AuthLogin(user, password, remember, captcha);
      });
  ops["AuthVerify2FA"] = shell::operationOf<std::string, std::string, bool>(
      [this](const std::string& code, bool remember) { return accounts_.AuthVerify2FA(code, remember); });
  ops["TryAutoLogin"] = shell::operationOf<bool>([this] { return accounts_.TryAutoLogin(); });
  ops["GetSessionData"] = [this](const shell::Json&) { return shell::Json(accounts_.GetSessionData()); };
  ops["Logout"] = shell::operationOf<void>([this] { accounts_.Logout(); });
  ops["RefreshAccountsFromAPI"] = shell::operationOf<bool>([this] { return accounts_.RefreshAccountsFromAPI(); });

  // The panel's configuration.
  ops["GetRemoteLauncherConfig"] = [this](const shell::Json&) { return shell::Json(remote_.GetRemoteLauncherConfig()); };
  ops["GetAppName"] = shell::operationOf<std::string>([this] { return remote_.appDisplayName(); });
  ops["GetPanelBaseURL"] = shell::operationOf<std::string>([this] { return panel_.config().panelBaseURL(); });
  ops["GetTurnstileSiteKey"] =
      shell::operationOf<std::string>([this] { return remote_.turnstileSiteKey(accounts_.rememberedCaptchaKey()); });
  ops["GetLauncherSiteURL"] = shell::operationOf<std::string>([this] { return remote_.siteURL(); });
  ops["GetLauncherRegisterURL"] = shell::operationOf<std::string>([this] { return remote_.registerURL(); });
  ops["GetLauncherDiscordURL"] = shell::operationOf<std::string>([this] { return remote_.discordURL(); });
  ops["GetLauncherInstagramURL"] = shell::operationOf<std::string>([this] { return remote_.instagramURL(); });
  ops["GetLauncherFacebookURL"] = shell::operationOf<std::string>([this] { return remote_.facebookURL(); });
  ops["GetLauncherYouTubeURL"] = shell::operationOf<std::string>([this] { return remote_.youtubeURL(); });
  ops["GetLauncherDonateURL"] = shell::operationOf<std::string>([this] { return remote_.donateURL(); });

  // News and bonuses.
  ops["RefreshLauncherContent"] = shell::operationOf<bool>([this] { return content_.RefreshLauncherContent(); });
  ops["GetCachedLauncherContentJSON"] =
      shell::operationOf<std::string>([this] { return content_.GetCachedLauncherContentJSON(); });
  ops["GetActiveBonuses"] = [this](const shell::Json&) { return shell::Json(content_.GetActiveBonuses()); };
  ops["GetCachedBonuses"] = [this](const shell::Json&) { return shell::Json(content_.GetCachedBonuses()); };
  ops["ShouldShowBonusPopup"] = shell::operationOf<bool>([this] { return content_.ShouldShowBonusPopup(); });
  ops["MarkBonusPopupSeen"] = shell::operationOf<void>([this] { content_.MarkBonusPopupSeen(); });
  ops["GetBonusSeenKey"] = shell::operationOf<std::string>([this] { return content_.GetBonusSeenKey(); });
  ops["GetCurrentLang"] = shell::operationOf<std::string>([this] { return language_.GetCurrentLang(); });
  ops["SetLanguage"] =
      shell::operationOf<void, std::string_view>([this](std::string_view c) { language_.SetLanguage(c); });
  ops["GetLauncherTexts"] = [this](const shell::Json&) { return shell::Json(language_.GetLauncherTexts()); };
  ops["LoadGameSettings"] = [this](const shell::Json&) { return shell::Json(LoadGameSettings()); };
  ops["SaveGameSettings"] = shell::operationOf<std::string, settings::GameSettings>(
      [this](const settings::GameSettings& s) { return SaveGameSettings(s); });
  ops["IsQuickBarEnabled"] = shell::operationOf<bool>([this] { return IsQuickBarEnabled(); });
  ops["SetQuickBarEnabled"] = shell::operationOf<void, bool>([this](bool on) { SetQuickBarEnabled(on); });
  return b;
}

}  // namespace corvane::launcher
