#include "launcher/entry.h"

#include <fmt/format.h>

#include <cstdio>

#include "launcher/config/launcher_config.h"
#include "launcher/logs/logs.h"
#include "launcher/paths/data_root.h"
#include "launcher/quickbar/quickbar_args.h"
#include "platform/process_info.h"

namespace corvane::launcher {
namespace {

std::string orUnset(const std::string& v) { return v.empty() ? "(não configurado)" : v; }

// What this start found, for the terminal: never the client key itself.
void printStartReport(const quickbar::QuickBarArgs& role, const config::LauncherConfig& cfg) {
  std::string out = fmt::format("corvane-launcher {}\n", CORVANE_VERSION);
  if (role.quickBar) {
    out += fmt::format("role: quickbar (parent pid {})\n", role.parentPID);
  } else {
    out += "role: launcher\n";
  }
  out += fmt::format("data folder: {}\n", paths::dataFolder().string());
  out += fmt::format("panel URL: {}\n", orUnset(cfg.panelBaseURL()));
  out += fmt::format("update server URL: {}\n", orUnset(cfg.updateServerURL()));
  out += fmt::format("panel TLS pin: {}\n", orUnset(cfg.tlsPin()));
  out += fmt::format("client key: {}\n", cfg.clientKey().empty() ? "(não configurada)" : "configurada");
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int runProcessEntry(std::span<const std::string> args, const config::EmbeddedEnv& embedded) {
  // Configuration first: everything below may read it.
  const config::LauncherConfig cfg = config::load(platform::workingFolder(), embedded);

  // The role comes from the quick-bar switches; the launcher is the default.
  const quickbar::QuickBarArgs role = quickbar::parseQuickBarArgs(args);

  // The data root is fixed before any file is read or written.
  paths::setDataRoot(paths::executableFolder());

  // File logging stays off until the settings and the panel switch it on.
  logs::setFileLogging(false);

  printStartReport(role, cfg);
  return 0;
}

}  // namespace corvane::launcher
