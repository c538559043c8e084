#pragma once
// The launcher configuration the panel serves: display name, launcher version
// and download, update server, disk space, links, switches, default language,
// captcha site key and the client-key fingerprint it expects. The cached record
// is replaced as a whole; readers see the old one or the new one, never a mix.

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/context.h"
#include "launcher/i18n/language.h"
#include "launcher/panel/panel_request.h"
#include "launcher/store/local_store.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::panelconfig {

struct RemoteLauncherConfig {
  std::string appName;
  std::string launcherVersion;
  std::string launcherDownloadURL;
  std::string launcherSha256;
  std::string updateServerURL;
  std::int64_t requiredSpaceGB = 0;
  std::string siteURL;
  std::string registerURL;
  std::string discordURL;
  std::string instagramURL;
  std::string facebookURL;
  std::string youtubeURL;
  std::string donateURL;
  bool autologinEnabled = false;
  std::string primaryLanguage;
  std::vector<std::string> supportedLanguages;
  bool logsEnabled = false;
  std::string turnstileSiteKey;      // left out of the JSON when empty
  std::string clientKeyFingerprint;  // left out of the JSON when empty
};
void to_json(nlohmann::json& j, const RemoteLauncherConfig& c);
void from_json(const nlohmann::json& j, RemoteLauncherConfig& c);

inline constexpr std::string_view kDefaultAppName = "Corvane Launcher";

// A download address without its query and fragment.
std::string stripDownloadURLQuery(std::string_view url);

// The panel-configuration subsystem.
class RemoteConfig final : public launcher::Subsystem {
 public:
  // `onApplied` runs after every applied configuration, and once at start-up
  // (the updater's runtime settings and the logging switch follow it).
  // `rememberedCaptchaKey` is the captcha key of the last sign-in demand (from
  // the account subsystem). Requests derive from `life`.
  RemoteConfig(panel::PanelConnection& panel, store::LocalStore& store, i18n::Language& language,
               std::function<void()> onApplied,
               std::function<std::string()> rememberedCaptchaKey = nullptr,
               core::Context life = core::Context::background());

  std::string_view name() const override { return "panel configuration"; }
  void registerOperations(launcher::OperationTable& ops) override;
  void start(launcher::EventSink& events, const core::Context& life) override;

  void applyRemoteConfig(RemoteLauncherConfig config);
  // Fetches and applies; every failure keeps the cached configuration.
  void loadRemoteConfig();
  RemoteLauncherConfig GetRemoteLauncherConfig();

  bool loaded() const;
  RemoteLauncherConfig snapshot() const;  // empty when nothing was applied

  std::string appDisplayName() const;
  std::string siteURL() const;
  std::string registerURL() const;
  std::string discordURL() const;
  std::string instagramURL() const;
  std::string facebookURL() const;
  std::string youtubeURL() const;
  std::string donateURL() const;
  // The configuration's key, else the one the last captcha demand brought.
  std::string turnstileSiteKey(const std::string& rememberedKey) const;
  bool isAutologinEnabled() const;
  bool launcherLogsEnabled() const;
  std::string launcherSha256FromConfig() const;

  core::Result<RemoteLauncherConfig> fetchLauncherPublicConfig(const core::Context& ctx);
  void applyPublicLauncherConfig(const RemoteLauncherConfig& pub);

 private:
  std::shared_ptr<const RemoteLauncherConfig> current() const;
  std::string linkOf(std::string RemoteLauncherConfig::*member) const;

  panel::PanelConnection& panel_;
  store::LocalStore& store_;
  i18n::Language& language_;
  std::function<void()> onApplied_;
  std::function<std::string()> rememberedCaptchaKey_;
  core::Context life_;
  mutable std::shared_mutex mu_;
  std::shared_ptr<const RemoteLauncherConfig> cached_ =
      std::make_shared<RemoteLauncherConfig>();  // guarded by mu_
  bool loaded_ = false;                          // guarded by mu_
};

}  // namespace corvane::panelconfig
