#pragma once
// The deployment values the launcher needs before it talks to anything: the
// panel's base URL, the client key that signs panel requests, the update
// server's base URL, the panel's optional TLS public-key pin and the optional
// public keys the update host's indexes must be signed with.
//
// Sources, strongest last: the inherited environment and a `launcher.env` in the
// working folder (the inherited environment wins over the file; the file may set
// only the keys of kLocalEnvKeys), then the copy
// compiled into the executable, whose non-blank values replace both, except that
// a client key set while `launcher.env` exists is put back afterwards: a local
// file may replace the embedded client key, and no other embedded value.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config/embedded_env.h"

namespace corvane::config {

inline constexpr std::string_view kPanelURLKey = "PANEL_URL";
inline constexpr std::string_view kClientKeyKey = "LAUNCHER_CLIENT_KEY";
inline constexpr std::string_view kUpdateServerURLKey = "UPDATE_SERVER_URL";
inline constexpr std::string_view kTLSPinKey = "PANEL_TLS_PIN_SHA256";
// Base64 Ed25519 public keys, comma-separated. Only the deployment sets them
// (environment, launcher.env, the embedded copy): never the panel's answer, so
// a forged or compromised answer cannot turn the check off.
inline constexpr std::string_view kUpdatePublicKeyKey = "UPDATE_PUBLIC_KEY";
inline constexpr std::string_view kLocalEnvFile = "launcher.env";

// The only keys a `launcher.env` may set: the launcher's own. The file lies in
// whatever folder the launcher is started from, where another program may have
// written it; a key such as LD_PRELOAD, SSL_CERT_FILE, a proxy or CORVANE_WINE
// would reach every program the launcher starts, or choose what it trusts and
// runs. Those come only from the real environment.
inline constexpr std::string_view kLocalEnvKeys[] = {kPanelURLKey,
                                                     kClientKeyKey,
                                                     kUpdateServerURLKey,
                                                     kTLSPinKey,
                                                     kUpdatePublicKeyKey,
                                                     "CORVANE_LAUNCHER_DEBUG",
                                                     "INIT_BASELINE_GAME_VERSION"};

// Read-only after load. Every value may be empty, meaning "not configured".
class LauncherConfig {
 public:
  LauncherConfig() = default;

  // Derives the kept values from the process environment:
  // panel URL trimmed without trailing '/', client key and pin trimmed, update
  // URL trimmed with exactly one trailing '/' (empty stays empty), update keys
  // trimmed (read, not checked: the updater parses them once).
  static LauncherConfig fromEnvironment();

  const std::string& panelBaseURL() const noexcept { return panelBaseURL_; }
  const std::string& clientKey() const noexcept { return clientKey_; }
  const std::string& updateServerURL() const noexcept { return updateServerURL_; }
  const std::string& tlsPin() const noexcept { return tlsPin_; }
  const std::string& updatePublicKeys() const noexcept { return updatePublicKeys_; }
  // Keys of `launcher.env` that were not taken (not the launcher's own), in the
  // file's order, each once.
  const std::vector<std::string>& ignoredLocalKeys() const noexcept { return ignoredLocalKeys_; }

 private:
  friend LauncherConfig load(const std::filesystem::path&, const EmbeddedEnv&);
  std::string panelBaseURL_;
  std::string clientKey_;
  std::string updateServerURL_;
  std::string tlsPin_;
  std::string updatePublicKeys_;
  std::vector<std::string> ignoredLocalKeys_;
};

// Fills the process environment from `launcher.env` in `workingFolder` and from
// the embedded copy, then derives the configuration. Never fails: an unreadable
// or malformed source is skipped as a whole.
LauncherConfig load(const std::filesystem::path& workingFolder, const EmbeddedEnv& embedded);

}  // namespace corvane::config
