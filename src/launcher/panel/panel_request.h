#pragma once
// Building, signing and sending panel requests; the auth-failure log line; the
// check of the panel's signed game-login grants.
//
// A signed request carries X-KTG-Timestamp (Unix seconds) and X-KTG-Signature, the
// lower-case hex HMAC-SHA256, keyed with the client key, of four lines:
//   <timestamp>\n<METHOD>\n<path without query>\n<hex SHA-256 of the body>

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/context.h"
#include "launcher/config/launcher_config.h"
#include "launcher/panel/endpoints.h"
#include "launcher/panel/json_fields.h"
#include "launcher/panel/panel_client.h"
#include "net/http.h"

namespace corvane::panel {

// An answer longer than its endpoint's bound: reading stopped there, and what
// was read is not the answer. (An answer read whole that cannot be read is
// UnreadableAnswer, json_fields.h.)
inline constexpr core::ErrorKind AnswerTooLarge{"resposta do painel maior que o permitido"};
// The panel answered, with a status the caller does not take for its answer;
// the status is the error's code. The connection itself worked.
inline constexpr core::ErrorKind PanelStatus{"o painel respondeu com erro", &net::HttpStatus};

// The signed text for one request (no line feed at the end).
std::string canonicalPayload(std::int64_t timestamp, std::string_view method, std::string_view path,
                             std::string_view body);
// "empty" for a blank key; otherwise the first 8 hex digits of its SHA-256 and "…".
std::string clientKeyFingerprint(std::string_view clientKey);

// True only when the challenge and the signature are given, `now` is before the
// expiry, and the signature (any letter case) is the HMAC of
// "challenge|user name (trimmed, lower case)|token|expiry" under the client key.
// Every condition is evaluated and the signature compared in constant time.
bool VerifyGameGrant(std::string_view clientKey, std::string_view challenge,
                     std::string_view userName, std::string_view token, std::int64_t expiresAt,
                     std::string_view signature,
                     std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)));

// Nothing when the answer was read whole; AnswerTooLarge when its endpoint's
// bound cut it.
core::Status wholeAnswer(const net::Response& response);
// An answer read whole, then decoded as json_fields.h reads a body: its JSON
// (decodeJSON), its object (decodeObject) or a record (decodeRecord).
core::Result<nlohmann::json> decodeAnswer(const net::Response& response);
core::Result<nlohmann::json> decodeAnswerObject(const net::Response& response);
template <class T>
core::Result<T> decodeAnswerRecord(const net::Response& response) {
  if (auto whole = wholeAnswer(response); !whole) return std::unexpected(whole.error());
  return decodeRecord<T>(response.body);
}

// The panel as the launcher talks to it: its address and client key, the shared
// client, and the launcher's version for the identity headers.
class PanelConnection {
 public:
  PanelConnection(config::LauncherConfig config, std::string launcherVersion);

  PanelClient& client() { return client_; }
  const config::LauncherConfig& config() const { return config_; }
  // The version the launcher states (User-Agent); it follows the launcher's
  // own version as the self-update records it.
  std::string launcherVersion() const;
  void setLauncherVersion(std::string version);

  // An absolute http(s) address is kept; a path is put under the panel base URL.
  std::string panelAPIURL(std::string_view path) const;

  // A request for `path` with the body (Content-Type set when there is one),
  // signed and carrying the identity headers. Fails only on a malformed URL.
  core::Result<net::Request> newPanelRequest(std::string_view method, std::string_view path,
                                             std::optional<std::string> body = std::nullopt) const;

  // Signs with the client key; without one the request stays unsigned and an
  // auth-log line says so. `path` is cut before its query.
  void signPanelRequest(net::Request& request, std::string_view path, std::string_view body,
                        std::int64_t now = static_cast<std::int64_t>(std::time(nullptr))) const;

  // Sends a request to the endpoint through the shared client, reading at most
  // the endpoint's answer bound: a longer answer comes back cut, marked
  // `truncated` (decodeAnswer refuses it). Any status is an answer for the
  // caller.
  core::Result<net::Response> doPanelRequest(const core::Context& ctx, const net::Request& request,
                                             const Endpoint& endpoint);

  // For a 401 or 503 answer: writes the auth line and hands it to the shell's
  // error log (with "[auth] " before it) when one is set. Returns the line, for
  // callers that log it elsewhere too; nothing for other statuses.
  std::optional<std::string> logPanelAuthFailure(std::string_view method, std::string_view path,
                                                 long status, std::string_view body,
                                                 const net::Request& request) const;

  // Where auth lines go besides the auth log once the window exists.
  void setShellErrorLog(std::function<void(std::string_view)> log);

 private:
  const config::LauncherConfig config_;
  mutable std::mutex versionMu_;
  std::string launcherVersion_;  // guarded by versionMu_
  PanelClient client_;
  mutable std::mutex shellLogMu_;
  std::function<void(std::string_view)> shellErrorLog_;  // guarded by shellLogMu_
};

}  // namespace corvane::panel
