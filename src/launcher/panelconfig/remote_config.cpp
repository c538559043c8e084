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
  j = json{{"app_name", c.app_name},
           {"launcher_version", c.launcher_version},
           {"launcher_download_url", c.launcher_download_url},
           {"launcher_sha256", c.launcher_sha256},
           {"update_server_url", c.update_server_url},
           {"required_space_gb", c.required_space_gb},
           {"site_url", c.site_url},
           {"register_url", c.register_url},
           {"discord_url", c.discord_url},
           {"instagram_url", c.instagram_url},
           {"facebook_url", c.facebook_url},
           {"youtube_url", c.youtube_url},
           {"donate_url", c.donate_url},
           {"autologin_enabled", c.autologin_enabled},
           {"primary_language", c.primary_language},
           {"supported_languages", c.supported_languages},
           {"logs_enabled", c.logs_enabled}};
  if (!c.turnstile_site_key.empty()) j["turnstile_site_key"] = c.turnstile_site_key;
  if (!c.client_key_fingerprint.empty()) j["client_key_fingerprint"] = c.client_key_fingerprint;
}

void from_json(const json& j, RemoteLauncherConfig& c) {
  c = {};
  c.app_name = textOf(j, "app_name");
  c.launcher_version = textOf(j, "launcher_version");
  c.launcher_download_url = textOf(j, "launcher_download_url");
  c.launcher_sha256 = textOf(j, "launcher_sha256");
  c.update_server_url = textOf(j, "update_server_url");
  c.required_space_gb = numberOf(j, "required_space_gb");
  c.site_url = textOf(j, "site_url");
  c.register_url = textOf(j, "register_url");
  c.discord_url = textOf(j, "discord_url");
  c.instagram_url = textOf(j, "instagram_url");
  c.facebook_url = textOf(j, "facebook_url");
  c.youtube_url = textOf(j, "youtube_url");
  c.donate_url = textOf(j, "donate_url");
  c.autologin_enabled = flagOf(j, "autologin_enabled");
  c.primary_language = textOf(j, "primary_language");
  c.supported_languages = textsOf(j, "supported_languages");
  c.logs_enabled = flagOf(j, "logs_enabled");
  c.turnstile_site_key = textOf(j, "turnstile_site_key");
  c.client_key_fingerprint = textOf(j, "client_key_fingerprint");
}

std::string stripDownloadURLQuery(std::string_view url) {
  std::string u = core::trim(url);
  const auto scheme = u.find("://");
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

std::shared_ptr<const RemoteLauncherConfig> RemoteConfig::current() const {
  std::shared_lock lock(mu_);
  return cached_;
}

bool RemoteConfig::loaded() const {
  std::shared_lock lock(mu_);
  return loaded_;
}

RemoteLauncherConfig RemoteConfig::snapshot() const { return *current(); }

void RemoteConfig::applyRemoteConfig(RemoteLauncherConfig config) {
  auto next = std::make_shared<const RemoteLauncherConfig>(std::move(config));
  {
    std::unique_lock lock(mu_);
    cached_ = next;
    loaded_ = true;
  }
  if (onApplied_) onApplied_();
  if (!next->update_server_url.empty() || next->required_space_gb > 0) {
    (void)store_.modify([&](store::LauncherData& d) {
      d.UpdateURL = next->update_server_url;
      d.RequiredSpace = next->required_space_gb;
    });
  }
  if (!next->primary_language.empty() && !language_.userLangConfigured()) {
    language_.setCurrentLang(next->primary_language);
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

RemoteLauncherConfig RemoteConfig::GetRemoteLauncherConfig() {
  loadRemoteConfig();
  return snapshot();
}

std::string RemoteConfig::appDisplayName() const {
  if (!loaded()) return std::string(kDefaultAppName);
  std::string name = core::trim(current()->app_name);
  return name.empty() ? std::string(kDefaultAppName) : name;
}

std::string RemoteConfig::linkOf(std::string RemoteLauncherConfig::*member) const {
  if (!loaded()) return {};
  return (*current()).*member;
}

std::string RemoteConfig::siteURL() const { return linkOf(&RemoteLauncherConfig::site_url); }
std::string RemoteConfig::registerURL() const {
  return linkOf(&RemoteLauncherConfig::register_url);
}
std::string RemoteConfig::discordURL() const { return linkOf(&RemoteLauncherConfig::discord_url); }
std::string RemoteConfig::instagramURL() const {
  return linkOf(&RemoteLauncherConfig::instagram_url);
}
std::string RemoteConfig::facebookURL() const {
  return linkOf(&RemoteLauncherConfig::facebook_url);
}
std::string RemoteConfig::youtubeURL() const { return linkOf(&RemoteLauncherConfig::youtube_url); }
std::string RemoteConfig::donateURL() const { return linkOf(&RemoteLauncherConfig::donate_url); }

std::string RemoteConfig::turnstileSiteKey(const std::string& rememberedKey) const {
  if (loaded()) {
    if (std::string key = core::trim(current()->turnstile_site_key); !key.empty()) return key;
  }
  return core::trim(rememberedKey);
}

bool RemoteConfig::isAutologinEnabled() const { return loaded() && current()->autologin_enabled; }
bool RemoteConfig::launcherLogsEnabled() const { return loaded() && current()->logs_enabled; }

std::string RemoteConfig::launcherSha256FromConfig() const {
  if (!loaded()) return {};
  return core::toLower(core::trimView(current()->launcher_sha256));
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

void RemoteConfig::applyPublicLauncherConfig(const RemoteLauncherConfig& pub) {
  std::unique_lock lock(mu_);
  auto next = std::make_shared<RemoteLauncherConfig>(*cached_);
  if (auto v = core::trim(pub.launcher_version); !v.empty()) next->launcher_version = v;
  if (auto v = stripDownloadURLQuery(pub.launcher_download_url);
      !core::trimView(pub.launcher_download_url).empty()) {
    next->launcher_download_url = v;
  }
  if (auto v = core::toLower(core::trimView(pub.launcher_sha256)); !v.empty())
    next->launcher_sha256 = v;
  if (auto v = core::trim(pub.client_key_fingerprint); !v.empty()) next->client_key_fingerprint = v;
  cached_ = std::move(next);
}

}  // namespace corvane::panelconfig
