#include "launcher/app.h"

#include <filesystem>
#include <system_error>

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
      language_(catalogue, store, [this] { return std::filesystem::path(GetCurrentDir()); }) {}

void App::startup(shell::Runtime& ctx) {
  ctx_.store(&ctx);
  panel_.setShellErrorLog([&ctx](std::string_view line) { ctx.logError(line); });
  logs::writeUILog(logs::kSourceBackend, "startup begin");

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

  // The logging switch follows the debug variable until the panel's
  // configuration says more.
  logs::syncFileLogging({});

  language_.loadSavedLanguage(settings::LoadGameSettings(folder));

  logs::writeUILog(logs::kSourceBackend, "startup complete, scheduling bootstrap");
}

void App::shutdown() {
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
  ops["IsLauncherLogsEnabled"] =
      shell::operationOf<bool>([] { return logs::IsLauncherLogsEnabled({}); });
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
