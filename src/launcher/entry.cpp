#include "launcher/entry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core/path_text.h"
#include "launcher/app.h"
#include "launcher/config/launcher_config.h"
#include "launcher/i18n/catalogue.h"
#include "launcher/logs/logs.h"
#include "launcher/panel/panel_request.h"
#include "launcher/paths/data_root.h"
#include "launcher/quickbar/quickbar_app.h"
#include "launcher/quickbar/quickbar_args.h"
#include "launcher/selfupdate/versions.h"
#include "launcher/store/local_store.h"
#include "platform/process_info.h"
#include "shell/browser/browser_shell.h"
#include "shell/headless/headless_shell.h"
#include "shell/window.h"
#include "updater/index_trust.h"

namespace corvane::launcher {
namespace {

struct Switches {
  quickbar::QuickBarArgs role;
  bool headless = false;
  bool automation = false;
  bool browserShell = false;
};

Switches readSwitches(std::span<const std::string> args) {
  Switches s;
  s.role = quickbar::parseQuickBarArgs(args);
  s.headless = std::ranges::find(args, kHeadlessSwitch) != args.end();
  s.automation = std::ranges::find(args, kAutomationSwitch) != args.end();
  s.browserShell = std::ranges::find(args, kBrowserShellSwitch) != args.end();
  return s;
}

std::string orUnset(const std::string& v) { return v.empty() ? "(não configurado)" : v; }

std::string describeTrust(const updater::IndexTrust& trust) {
  if (!trust.configured()) return "(não configuradas)";
  if (trust.refusing()) return "INVÁLIDA";
  return std::to_string(trust.keyCount());
}

// One line on standard error about this start: never the client key itself.
void reportStart(const Switches& s, const config::LauncherConfig& cfg, const std::string& version,
                 const updater::IndexTrust& trust) {
  const std::string role = s.role.quickBar
                               ? fmt::format("quickbar (parent pid {})", s.role.parentPID)
                               : std::string("launcher");
  std::fputs(
      fmt::format("corvane-launcher {} role={}{} data={} panel={} update={} pin={} "
                  "update-keys={} client-key={}\n",
                  version, role, s.headless ? " headless" : "",
                  core::pathToUtf8(paths::dataFolder()), orUnset(cfg.panelBaseURL()),
                  orUnset(cfg.updateServerURL()), orUnset(cfg.tlsPin()), describeTrust(trust),
                  cfg.clientKey().empty() ? "(não configurada)" : "configurada")
          .c_str(),
      stderr);
}

int fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

core::Status runShell(const shell::AppOptions& options, const Switches& s,
                      std::span<const std::string> args) {
  if (s.headless) return shell::headless::run(options, 0, stdout);
  const shell::SecondInstanceData self{{args.begin(), args.end()},
                                       core::pathToUtf8(platform::workingFolder())};
  if (s.browserShell) return shell::browser::run(options, self);
  return shell::runWindow(options, self);
}

int runQuickBarApp(const shell::AssetTable& assets, const Switches& s,
                   std::span<const std::string> args) {
  quickbar::QuickBarApp app(s.role.parentPID);
  shell::AppOptions o;
  o.window.title = "CW QuickBar";
  o.window.width = 96;
  o.window.height = 48;
  o.window.minWidth = 1;
  o.window.minHeight = 48;
  o.window.maxHeight = 48;  // width not limited
  o.window.frameless = true;
  o.window.resizable = false;
  o.window.alwaysOnTop = false;
  // The bar shows itself on every poll while clients run: it must never take
  // the keyboard from the game the player is typing in.
  o.window.activateOnShow = false;
  o.window.background = {18, 20, 26, 255};
  o.assets = &assets;
  o.assetRequestHook = quickbar::quickBarAssetPath;
  o.onStartup = [&](shell::Runtime& ctx) { app.startup(ctx); };
  o.onShutdown = [&] { app.shutdown(); };
  o.bound = app.binding();
  o.automation = s.automation;
  o.devTools = logs::IsDebugEnabled();
  // The bar has no single-instance lock, and no browser window can be it.
  const core::Status st = s.headless ? runShell(o, s, args) : shell::runBarWindow(o);
  if (!st) return fatal("Erro: " + st.error().message());
  return 0;
}

int runLauncherApp(const shell::AssetTable& assets, const Switches& s,
                   std::span<const std::string> args, panel::PanelConnection& panel,
                   store::LocalStore& store, const i18n::Catalogue& catalogue,
                   updater::IndexTrust indexTrust) {
  App app(panel, store, catalogue, std::move(indexTrust));
  shell::AppOptions o;
  o.window.title = "Launcher - Corvane World Duskmere";
  o.window.width = 1280;
  o.window.height = 720;
  o.window.frameless = true;
  o.window.resizable = true;
  o.window.alwaysOnTop = false;
  o.window.background = {27, 38, 54, 1};
  o.assets = &assets;
  o.onStartup = [&](shell::Runtime& ctx) { app.startup(ctx); };
  o.onShutdown = [&] { app.shutdown(); };
  o.singleInstanceID = std::string(kInstanceGUID);
  // One launcher per game folder too, whoever starts it.
  o.folderLockFile = paths::dataFolder() / "launcher.lock";
  o.onSecondInstance = [&](const shell::SecondInstanceData& d) { app.onSecondInstanceLaunch(d); };
  auto bound = app.binding();
  if (!bound) return fatal("Erro: " + bound.error().message());
  o.bound = std::move(*bound);
  o.automation = s.automation;
  o.devTools = logs::IsDebugEnabled();
  o.browserProfile = paths::dataFolder() / "browser";
  if (auto st = runShell(o, s, args); !st) return fatal("Erro: " + st.error().message());
  return 0;
}

}  // namespace

int runProcessEntry(std::span<const std::string> args, const config::EmbeddedEnv& embedded,
                    std::span<const shell::EmbeddedFile> frontend) {
  // 1. Configuration first: everything below may read it.
  const config::LauncherConfig cfg = config::load(platform::workingFolder(), embedded);

  // 2. The panel's shared client: its address, pin and a 6-second limit.
  panel::PanelConnection panel(cfg, std::string(selfupdate::kBuiltInLauncherVersion));
  panel.client().Configure(cfg.panelBaseURL(), cfg.tlsPin(), panel::kDefaultPanelTimeout);

  // 3. The role comes from the quick-bar switches; the launcher is the default.
  const Switches s = readSwitches(args);

  // 4. The data root is fixed before any file is read or written.
  paths::setDataRoot(paths::executableFolder());

  // 5. The local store, moved to the device key when an older key opens it.
  store::LocalStore store;
  if (store::loadStorageWithMigration(store, panel::DeviceID(), cfg.clientKey(),
                                      panel::kLocalFallbackSeed)) {
    logs::writeAuthLog("updater.dat migrado para chave estável (device)");
  }

  // 6. File logging stays off until the settings and the panel switch it on.
  logs::setFileLogging(false);
  // The version the launcher states is its own, as the self-update recorded it.
  panel.setLauncherVersion(selfupdate::launcherLocalVersion(store.data().launcherVersion));
  // The update keys, parsed once. A configured key that cannot be read is an
  // error of the deployment: it is said here and in the always-kept log, and
  // the updater refuses every update rather than run one unchecked.
  updater::IndexTrust indexTrust = updater::IndexTrust::fromConfig(cfg.updatePublicKeys());
  reportStart(s, cfg, panel.launcherVersion(), indexTrust);
  if (!cfg.ignoredLocalKeys().empty()) {
    std::string keys;
    for (const auto& k : cfg.ignoredLocalKeys()) keys += (keys.empty() ? "" : ", ") + k;
    const std::string line = "launcher.env: chaves ignoradas (valem só do ambiente): " + keys;
    std::fprintf(stderr, "corvane-launcher: %s\n", line.c_str());
    logs::writeAuthLog(line);
  }

  // 7. The UI texts. Warnings go to standard output, except where that carries
  // the headless protocol.
  i18n::Catalogue catalogue;
  catalogue.load(i18n::embeddedLocales(), [&](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), s.headless ? stderr : stdout);
  });

  // 8. The page files.
  const shell::AssetTable assets(frontend);
  if (!assets.find("index.html")) {
    return fatal("Falha ao acessar 'frontend/src': index.html não está embutido");
  }

  // 9. The quick bar runs its window and nothing else.
  if (s.role.quickBar) return runQuickBarApp(assets, s, args);

  // 10. The launcher window. (Only its role says that a broken update key
  // refuses updates: the quick bar never updates anything.)
  if (indexTrust.refusing()) {
    const std::string line = "UPDATE_PUBLIC_KEY inválida: " + indexTrust.problem() +
                             " — atualizações do cliente recusadas";
    std::fprintf(stderr, "corvane-launcher: %s\n", line.c_str());
    logs::writeAuthLog(line);
  }
  return runLauncherApp(assets, s, args, panel, store, catalogue, std::move(indexTrust));
}

}  // namespace corvane::launcher
