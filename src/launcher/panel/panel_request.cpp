/*
 * Builds, signs, sends and checks panel traffic. newPanelRequest joins the path to the base URL,
 * refuses a malformed result, attaches the body and signs before adding the identity headers.
 * doPanelRequest sends through the shared PanelClient with the endpoint's answer bound. The decode
 * helpers refuse a cut answer with AnswerTooLarge before handing the body to json_fields.
 * VerifyGameGrant checks the panel's signed game grants, and logPanelAuthFailure reports 401 and
 * 503 answers.
 */
#include "launcher/panel/panel_request.h"

#include <fmt/format.h>

#include "core/text.h"
#include "crypto/crypto.h"
#include "launcher/logs/logs.h"

namespace corvane::panel {
namespace {

// Trimmed bodies in auth lines longer than this are cut to 240 characters plus "...".
constexpr std::size_t kAuthBodyCut = 240;

// With no '?', find gives npos and the whole path is kept; "/api/x?lang=pt" gives "/api/x".
std::string_view withoutQuery(std::string_view path) { return path.substr(0, path.find('?')); }

bool isAbsoluteHTTP(std::string_view s) {
  return s.starts_with("http://") || s.starts_with("https://");
}

// scheme://host[...]: enough to refuse what no client could send.
bool wellFormedURL(std::string_view url) {
  if (!isAbsoluteHTTP(url)) return false;
  // isAbsoluteHTTP has already ensured "://" is present, so find cannot return npos here.
  const std::string_view rest = url.substr(url.find("://") + 3);
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  return !host.empty() && host.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string canonicalPayload(std::int64_t timestamp, std::string_view method, std::string_view path,
                             std::string_view body) {
  std::string upper(method);
  for (char& c : upper) {
    // ASCII-only upper-casing, so "post" and "POST" sign the same text.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Yields "T\nPOST\n/api/launcher/login\n<hex>" for timestamp T; an empty body is still hashed.
  return fmt::format("{}\n{}\n{}\n{}", timestamp, upper, withoutQuery(path),
                     crypto::sha256Hex(body));
}

std::string clientKeyFingerprint(std::string_view clientKey) {
  const std::string_view key = core::trimView(clientKey);
  if (key.empty()) return "empty";
  // Eight hex digits, then "…", a multi-byte UTF-8 character.
  return crypto::sha256Hex(key).substr(0, 8) + "…";
}

bool VerifyGameGrant(std::string_view clientKey, std::string_view challenge,
                     std::string_view userName, std::string_view token, std::int64_t expiresAt,
                     std::string_view signature, std::int64_t now) {
  // The user name is trimmed and lower-cased, so "User " and "user" sign the same text.
  const std::string signedText = fmt::format(
      "{}|{}|{}|{}", challenge, core::toLower(core::trimView(userName)), token, expiresAt);
  const std::string expected = crypto::hmacSha256Hex(core::trimView(clientKey), signedText);
  std::string given(signature);
  for (char& c : given) {
    // Lower-casing the given signature lets an upper-case hex signature match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Every check runs; none decides alone.
  const bool haveChallenge = !challenge.empty();
  const bool haveSignature = !signature.empty();
  const bool inTime = now < expiresAt;
  const bool matches = crypto::constantTimeEqual(given, expected);
  // Bitwise & instead of && keeps every operand evaluated, with no short-circuit.
  return haveChallenge & haveSignature & inTime & matches;
}

core::Status wholeAnswer(const net::Response& response) {
  if (response.truncated)
    return core::fail(
        core::Error(fmt::format("{} (mais de {} bytes)", AnswerTooLarge.text, response.body.size()),
                    AnswerTooLarge));
  return {};
}

core::Result<nlohmann::json> decodeAnswer(const net::Response& response) {
  if (auto whole = wholeAnswer(response); !whole) return std::unexpected(whole.error());
  return decodeJSON(response.body);
}

core::Result<nlohmann::json> decodeAnswerObject(const net::Response& response) {
  if (auto whole = wholeAnswer(response); !whole) return std::unexpected(whole.error());
  return decodeObject(response.body);
}

PanelConnection::PanelConnection(config::LauncherConfig config, std::string launcherVersion)
    : config_(std::move(config)), launcherVersion_(std::move(launcherVersion)) {}

std::string PanelConnection::launcherVersion() const {
  std::lock_guard lock(versionMu_);
  return launcherVersion_;
}

void PanelConnection::setLauncherVersion(std::string version) {
  std::lock_guard lock(versionMu_);
  launcherVersion_ = std::move(version);
}

std::string PanelConnection::panelAPIURL(std::string_view path) const {
  if (isAbsoluteHTTP(path)) return std::string(path);
  std::string url = config_.panelBaseURL();
  if (!path.starts_with('/')) url.push_back('/');
  url.append(path);
  return url;
}

core::Result<net::Request> PanelConnection::newPanelRequest(std::string_view method,
                                                            std::string_view path,
                                                            std::optional<std::string> body) const {
  net::Request r;
  r.method = std::string(method);
  r.url = panelAPIURL(path);
  // Checked after joining, so a blank base URL with a relative path gives "/api/..." and fails
  // here.
  if (!wellFormedURL(r.url)) return core::fail("URL do painel inválida: " + core::quote(r.url));
  r.body = std::move(body);
  if (r.body) r.headers.set("Content-Type", "application/json");
  // The signed path is the caller's path without its query, not the joined URL.
  signPanelRequest(r, withoutQuery(path), r.body ? std::string_view(*r.body) : std::string_view());
  ApplyHeaders(&r, launcherVersion());
  return r;
}

void PanelConnection::signPanelRequest(net::Request& request, std::string_view path,
                                       std::string_view body, std::int64_t now) const {
  const std::string& key = config_.clientKey();
  // Without a key every request goes out unsigned, with one auth-log line each time.
  if (key.empty()) {
    logs::writeAuthLog("LAUNCHER_CLIENT_KEY vazia — requisição sem assinatura HMAC path=" +
                       std::string(path));
    return;
  }
  const std::string payload = canonicalPayload(now, request.method, path, body);
  request.headers.set("X-KTG-Timestamp", std::to_string(now));
  request.headers.set("X-KTG-Signature", crypto::hmacSha256Hex(key, payload));
}

core::Result<net::Response> PanelConnection::doPanelRequest(const core::Context& ctx,
                                                            const net::Request& request,
                                                            const Endpoint& endpoint) {
  // The shared_ptr keeps this client alive for the whole send, even if Configure replaces it
  // meanwhile.
  return client_.HTTPClient()->send(ctx, request, endpoint.answerLimit);
}

std::optional<std::string> PanelConnection::logPanelAuthFailure(std::string_view method,
                                                                std::string_view path, long status,
                                                                std::string_view body,
                                                                const net::Request& request) const {
  // Other statuses write nothing and return nothing.
  if (status != 401 && status != 503) return std::nullopt;
  std::string shown(core::trimView(body));
  if (shown.size() > kAuthBodyCut) {
    shown.resize(kAuthBodyCut);
    shown += "...";
  }
  const std::string line = fmt::format(
      "auth falhou method={} path={} status={} key={} ts={} sig={} body={}", method, path, status,
      clientKeyFingerprint(config_.clientKey()), request.headers.has("X-KTG-Timestamp"),
      request.headers.has("X-KTG-Signature"), core::quote(shown));
  logs::writeAuthLog(line);
  std::function<void(std::string_view)> shellLog;
  {
    std::lock_guard lock(shellLogMu_);
    // The callback is copied under the lock and called outside it, so a callback that calls
    // setShellErrorLog does not block on shellLogMu_.
    shellLog = shellErrorLog_;
  }
  if (shellLog) shellLog("[auth] " + line);
  return line;
}

void PanelConnection::setShellErrorLog(std::function<void(std::string_view)> log) {
  std::lock_guard lock(shellLogMu_);
  shellErrorLog_ = std::move(log);
}

}  // namespace corvane::panel
