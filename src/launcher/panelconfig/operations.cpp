// The panel-configuration subsystem's bound operations and start-up step.
#include "launcher/logs/logs.h"
#include "launcher/panelconfig/remote_config.h"
#include "shell/bridge.h"

namespace corvane::panelconfig {

// Each name maps a page operation to a getter on this object. operationOf wraps a lambda with no
// arguments, and every lambda captures this, so this object must outlive the table.
void RemoteConfig::registerOperations(launcher::OperationTable& ops) {
  using shell::operationOf;
  ops.add("GetRemoteLauncherConfig",
          [this](const shell::Json&) { return shell::Json(GetRemoteLauncherConfig()); });
  ops.add("GetAppName", operationOf<std::string>([this] { return appDisplayName(); }));
  ops.add("GetPanelBaseURL",
          operationOf<std::string>([this] { return panel_.config().panelBaseURL(); }));
  ops.add(
      "GetTurnstileSiteKey", operationOf<std::string>([this] {
        // With no remembered-key callback set, an empty string is passed instead.
        return turnstileSiteKey(rememberedCaptchaKey_ ? rememberedCaptchaKey_() : std::string());
      }));
  ops.add("GetLauncherSiteURL", operationOf<std::string>([this] { return siteURL(); }));
  ops.add("GetLauncherRegisterURL", operationOf<std::string>([this] { return registerURL(); }));
  ops.add("GetLauncherDiscordURL", operationOf<std::string>([this] { return discordURL(); }));
  ops.add("GetLauncherInstagramURL", operationOf<std::string>([this] { return instagramURL(); }));
  ops.add("GetLauncherFacebookURL", operationOf<std::string>([this] { return facebookURL(); }));
  ops.add("GetLauncherYouTubeURL", operationOf<std::string>([this] { return youtubeURL(); }));
  ops.add("GetLauncherDonateURL", operationOf<std::string>([this] { return donateURL(); }));
  ops.add("IsLauncherLogsEnabled", operationOf<bool>([this] {
            // Computed afresh on each call from loaded(), launcherLogsEnabled() and the debug
            // variable; it reports the rule and leaves the file-logging switch as it is.
            return logs::IsLauncherLogsEnabled({loaded(), launcherLogsEnabled()});
          }));
}

// The logging switch follows the debug variable from the start and the panel
// once its configuration is loaded.
void RemoteConfig::start(launcher::EventSink&, const core::Context&) {
  // Only invokes the applied callback when one is set; the event sink and context are not used.
  if (onApplied_) onApplied_();
}

}  // namespace corvane::panelconfig
