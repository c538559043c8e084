/*
 * Holds the launcher configuration the panel serves and hands out read-only views of it.
 * loadRemoteConfig fetches the config endpoint, decodes the answer into a RemoteLauncherConfig and
 * passes it to applyRemoteConfig. applyRemoteConfig swaps in a new immutable record under mu_,
 * marks it loaded, runs onApplied_, and copies the update URL, disk space and default language to
 * the local store and the language setting. The getters read through current() and give empty or
 * default values until a record is applied. fetchLauncherPublicConfig and
 * applyPublicLauncherConfig form a separate path that patches just four fields of the cached
 * record.
 */
#include "launcher/panelconfig/remote_config.h"

#include <fmt/format.h>

#include <chrono>

#include "core/text.h"
#include "launcher/panel/endpoints.h"
#include "launcher/panel/json_fields.h"

namespace corvane::panelconfig {
using nlohmann::json;
using panel::flagOf;
using panel::numberOf;
using panel::textOf;
using panel::textsOf;

void to_json(json& j, const RemoteLauncherConfig& c) {
  j = json{{"app_name", c.appName},
           {"launcher_version", c.launcherVersion},
           {"launcher_download_url", c.launcherDownloadURL},
           {"launcher_sha256", c.launcherSha256},
           {"update_server_url", c.updateServerURL},
           {"required_space_gb", c.requiredSpaceGB},
           {"site_url", c.siteURL},
           {"register_url", c.registerURL},
           {"discord_url", c.discordURL},
           {"instagram_url", c.instagramURL},
           {"facebook_url", c.facebookURL},
           {"youtube_url", c.youtubeURL},
           {"donate_url", c.donateURL},
           {"autologin_enabled", c.autologinEnabled},
           {"primary_language", c.primaryLanguage},
           {"supported_languages", c.supportedLanguages},
           {"logs_enabled", c.logsEnabled}};
  // These two keys are written only when non-empty, so a record without a captcha key or
  // fingerprint serializes without them instead of with empty strings.
  if (!c.turnstileSiteKey.empty()) j["turnstile_site_key"] = c.turnstileSiteKey;
  if (!c.clientKeyFingerprint.empty()) j["client_key_fingerprint"] = c.clientKeyFingerprint;
}

void from_json(const json& j, RemoteLauncherConfig& c) {
  c = {};
  c.appName = textOf(j, "app_name");
  c.launcherVersion = textOf(j, "launcher_version");
  c.launcherDownloadURL = textOf(j, "launcher_download_url");
  c.launcherSha256 = textOf(j, "launcher_sha256");
  c.updateServerURL = textOf(j, "update_server_url");
  c.requiredSpaceGB = numberOf(j, "required_space_gb");
  c.siteURL = textOf(j, "site_url");
  c.registerURL = textOf(j, "register_url");
  c.discordURL = textOf(j, "discord_url");
  c.instagramURL = textOf(j, "instagram_url");
  c.facebookURL = textOf(j, "facebook_url");
  c.youtubeURL = textOf(j, "youtube_url");
  c.donateURL = textOf(j, "donate_url");
  c.autologinEnabled = flagOf(j, "autologin_enabled");
  c.primaryLanguage = textOf(j, "primary_language");
  c.supportedLanguages = textsOf(j, "supported_languages");
  c.logsEnabled = flagOf(j, "logs_enabled");
  c.turnstileSiteKey = textOf(j, "turnstile_site_key");
  c.clientKeyFingerprint = textOf(j, "client_key_fingerprint");
}

std::string stripDownloadURLQuery(std::string_view url) {
  std::string u = core::trim(url);
  const auto scheme = u.find("://");
  // Counts as absolute when '://' has at least one character before it and at least one after it.
  const bool parses = scheme != std::string::npos && scheme > 0 && scheme + 3 < u.size();
  const auto cut = u.find_first_of(parses ? "?#" : "?");
  if (cut != std::string::npos) u.resize(cut);
  return u;
}

RemoteConfig::RemoteConfig(panel::PanelConnection& panel, store::LocalStore& store,
                           i18n::Language& language, std::function<void()> onApplied,
                           std::function<std::string()> rememberedCaptchaKey, core::Context life)
    : panel_(panel),
      store_(store),
      language_(language),
      onApplied_(std::move(onApplied)),
      rememberedCaptchaKey_(std::move(rememberedCaptchaKey)),
      life_(std::move(life)) {}

// The caller gets its own reference to the record, which stays alive and unchanged even if a later
// apply replaces cached_.
std::shared_ptr<const RemoteLauncherConfig> RemoteConfig::current() const {
  std::shared_lock lock(mu_);
  return cached_;
}

bool RemoteConfig::loaded() const {
  std::shared_lock lock(mu_);
  return loaded_;
}

// Never null, since cached_ starts as an empty record and every replacement is freshly made;
// before any apply this copies the defaults.
RemoteLauncherConfig RemoteConfig::snapshot() const { return *current(); }

void RemoteConfig::applyRemoteConfig(RemoteLauncherConfig config) {
  // The record is built before the lock is taken, so mu_ is held only for the pointer swap.
  auto next = std::make_shared<const RemoteLauncherConfig>(std::move(config));
  {
    std::unique_lock lock(mu_);
    cached_ = next;
    loaded_ = true;
  }
  // Runs after the lock is released, so the callback may call the getters here without blocking on
  // mu_.
  if (onApplied_) onApplied_();
  // The store is written only when the config carries an update URL or a positive space. With
  // either one set, both are written, so an empty URL with space 20 clears the stored URL.
  if (!next->updateServerURL.empty() || next->requiredSpaceGB > 0) {
    (void)store_.modify([&](store::LauncherData& d) {
      d.updateURL = next->updateServerURL;
      d.requiredSpace = next->requiredSpaceGB;
    });
  }
  // The panel's default language is applied only when the user has not chosen one.
  if (!next->primaryLanguage.empty() && !language_.userLangConfigured()) {
    language_.setCurrentLang(next->primaryLanguage);
  }
}

void RemoteConfig::loadRemoteConfig() {
  auto req = panel_.newPanelRequest(panel::kConfigEndpoint.method, panel::kConfigEndpoint.path);
  if (!req) return;
  auto res = panel_.doPanelRequest(life_.withTimeout(std::chrono::seconds(6)), *req,
                                   panel::kConfigEndpoint);
  if (!res) return;
  auto config = panel::decodeAnswerRecord<RemoteLauncherConfig>(*res);
  if (!config) return;
  applyRemoteConfig(std::move(*config));
}

// Fetches, then copies whatever is cached. After a failed fetch this is the previous record, or a
// default one if none was ever applied.
RemoteLauncherConfig RemoteConfig::GetRemoteLauncherConfig() {
  loadRemoteConfig();
  return snapshot();
}

std::string RemoteConfig::appDisplayName() const {
  // An applied config whose name is blank or only whitespace also falls back to kDefaultAppName.
  if (!loaded()) return std::string(kDefaultAppName);
  std::string name = core::trim(current()->appName);
  return name.empty() ? std::string(kDefaultAppName) : name;
}

// Shared by the link getters: it takes a pointer to the string member to read and gives an empty
// string until a config is applied. For example, linkOf(&RemoteLauncherConfig::siteURL) returns
// current()->siteURL.
std::string RemoteConfig::linkOf(std::string RemoteLauncherConfig::*member) const {
  if (!loaded()) return {};
  return (*current()).*member;
}

std::string RemoteConfig::siteURL() const { return linkOf(&RemoteLauncherConfig::siteURL); }
std::string RemoteConfig::registerURL() const { return linkOf(&RemoteLauncherConfig::registerURL); }
std::string RemoteConfig::discordURL() const { return linkOf(&RemoteLauncherConfig::discordURL); }
std::string RemoteConfig::instagramURL() const {
  return linkOf(&RemoteLauncherConfig::instagramURL);
}
std::string RemoteConfig::facebookURL() const { return linkOf(&RemoteLauncherConfig::facebookURL); }
std::string RemoteConfig::youtubeURL() const { return linkOf(&RemoteLauncherConfig::youtubeURL); }
std::string RemoteConfig::donateURL() const { return linkOf(&RemoteLauncherConfig::donateURL); }

// Uses the configuration's key when one is applied and it trims to non-empty; otherwise it uses
// rememberedKey, also trimmed.
std::string RemoteConfig::turnstileSiteKey(const std::string& rememberedKey) const {
  if (loaded()) {
    if (std::string key = core::trim(current()->turnstileSiteKey); !key.empty()) return key;
  }
  return core::trim(rememberedKey);
}

// Both switches read false until a config is applied.
bool RemoteConfig::isAutologinEnabled() const { return loaded() && current()->autologinEnabled; }
bool RemoteConfig::launcherLogsEnabled() const { return loaded() && current()->logsEnabled; }

std::string RemoteConfig::launcherSha256FromConfig() const {
  if (!loaded()) return {};
  // Trimmed and lowercased, so callers can compare it without regard to case or surrounding
  // blanks.
  return core::toLower(core::trimView(current()->launcherSha256));
}

core::Result<RemoteLauncherConfig> RemoteConfig::fetchLauncherPublicConfig(
    const core::Context& ctx) {
  std::string base = core::trim(panel_.config().panelBaseURL());
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return core::fail("PANEL_URL vazia");
  net::Request req;
  req.method = "GET";
  req.url = base + std::string(panel::kPublicConfigEndpoint.path);
  req.headers.set("Cache-Control", "no-cache, no-store");
  req.headers.set("Pragma", "no-cache");
  panel::ApplyHeaders(&req, panel_.launcherVersion());
  auto res = panel_.doPanelRequest(ctx, req, panel::kPublicConfigEndpoint);
  if (!res) return std::unexpected(res.error());
  if (res->status != 200)
    return core::fail(core::Error(fmt::format("HTTP {} ao carregar public-config", res->status),
                                  panel::PanelStatus, res->status));
  auto config = panel::decodeAnswerRecord<RemoteLauncherConfig>(*res);
  if (!config) return core::fail(core::Error("public-config inválido", config.error()));
  return config;
}

// Copies the cached record and overwrites launcherVersion, launcherDownloadURL, launcherSha256 and
// clientKeyFingerprint, each only when the public value is non-blank, then swaps the copy in
// whole. It sets no loaded_ flag and runs no onApplied_, so before a full apply the getters
// guarded by loaded() still ignore these fields.
void RemoteConfig::applyPublicLauncherConfig(const RemoteLauncherConfig& pub) {
  std::unique_lock lock(mu_);
  auto next = std::make_shared<RemoteLauncherConfig>(*cached_);
  if (auto v = core::trim(pub.launcherVersion); !v.empty()) next->launcherVersion = v;
  // The test is on the trimmed original, not on v. An address that is only a query, such as '?x',
  // still replaces the stored one, with an empty string.
  if (auto v = stripDownloadURLQuery(pub.launcherDownloadURL);
      !core::trimView(pub.launcherDownloadURL).empty()) {
    next->launcherDownloadURL = v;
  }
  // Stored lowercase, in the same form launcherSha256FromConfig returns.
  if (auto v = core::toLower(core::trimView(pub.launcherSha256)); !v.empty())
    next->launcherSha256 = v;
  if (auto v = core::trim(pub.clientKeyFingerprint); !v.empty()) next->clientKeyFingerprint = v;
  cached_ = std::move(next);
}

}  // namespace corvane::panelconfig
