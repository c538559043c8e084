#pragma once
// The reference panel: an HTTPS server on loopback that answers the launcher's
// panel requests from a JSON fixture, checking their signatures the way the
// panel does. Runs in-process (tests) or as corvane-devpanel.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvane::devpanel {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;        // 0: the system picks one
  bool plain = false;  // http instead of https
  std::string clientKey;
  // {"config", "public_config", "users", "content", "bonuses"}; see
  // tests/fixtures/devpanel.json. Missing parts answer {} (or no users). Users
  // carry "password_hash": "sha256:<salt>:<hex SHA-256 of salt + password>".
  nlohmann::json fixture = nlohmann::json::object();
  // How far a request's time stamp may be from the server's clock.
  std::chrono::seconds timestampWindow{300};
  // How long a session token stays valid.
  std::chrono::seconds sessionLifetime{3600};
  // Misbehaviour for tests: bytes of padding added to every 401 body.
  std::size_t unauthorizedPadding = 0;
  // A file served as the launcher build at kLauncherDownloadPath, read at start.
  // With it, the configuration and the public configuration name that build:
  // launcher_download_url, launcher_sha256 and launcher_version, and the public
  // configuration carries client_key_fingerprint unless the fixture has one.
  std::optional<std::filesystem::path> launcherFile;
  // The version published for the build; empty: the fixture's config.launcher_version.
  std::string launcherVersion;
  // Misbehaviour for tests: certificates (PEM) sent after the panel's own chain,
  // as an impostor does that also hands over the genuine panel's certificate.
  std::vector<std::string> extraChainPem;
};

// Where the launcher build is downloaded from (unsigned; any query is ignored).
inline constexpr std::string_view kLauncherDownloadPath = "/downloads/corvane-launcher";

// How the game-token route spoils its answer, for tests and for trying the
// launcher by hand.
enum class GameTokenMisbehaviour {
  None,            // a valid grant
  Expired,         // success, but expires_at a minute ago (and signed over that)
  WrongChallenge,  // success, but signed over another challenge than the request's
  Refuse,          // success false: automatic login unavailable
  Html500,         // status 500 with an HTML page
};
// "none", "expired", "wrong-challenge", "refuse", "html-500"; nothing for any other word.
std::optional<GameTokenMisbehaviour> parseGameTokenMisbehaviour(std::string_view name);

// The certificates made at start: a CA and a leaf for 127.0.0.1 and localhost
// that it signed. The server sends both.
struct Certificates {
  std::string caPem;
  std::string leafPem;
  std::string caSpkiSha256;    // hex
  std::string leafSpkiSha256;  // hex
};

class DevPanel {
 public:
  explicit DevPanel(Options options);
  ~DevPanel();  // stops the server
  DevPanel(const DevPanel&) = delete;
  DevPanel& operator=(const DevPanel&) = delete;

  // Binds and serves on a thread of its own.
  core::Status start();
  void stop();

  int port() const;
  std::string baseURL() const;  // "https://127.0.0.1:<port>" (http with plain)
  const Certificates& certificates() const;

  // Replaces one part of the fixture while serving ("bonuses", "content", ...).
  void setFixturePart(const std::string& name, nlohmann::json value);
  // Misbehaviour for tests: sign-in answers with an HTML error page.
  void setLoginAnswersHTML(bool on);
  // Misbehaviour for tests: see GameTokenMisbehaviour.
  void setGameTokenMisbehaviour(GameTokenMisbehaviour m);
  // Game passwords issued for the account so far (names compare ignoring case and
  // surrounding blanks), used or not.
  int gameTokensIssued(const std::string& account) const;
  // True once for a token issued for the account, and only while it has not expired.
  bool consumeGameToken(const std::string& account, const std::string& token);
  // How many requests reached each path ("/api/launcher/logout": 1, ...).
  int requestCount(const std::string& path) const;

  // The launcher build. Reads the file again (or another one) and publishes it;
  // on failure the build served before stays.
  core::Status setLauncherFile(const std::filesystem::path& path);
  // The version published from now on; empty: the fixture's config.launcher_version.
  void setLauncherVersion(std::string version);
  // Misbehaviour for tests: JSON object answers of the path (any route, any
  // status) grow to exactly `bytes` bytes with a "padding" member of 'x's, sent
  // as they are made, so that an answer of hundreds of MiB costs the panel no
  // memory. Answers already that large, or not a JSON object, stay as they are.
  // Nothing (or 0) answers normally again.
  void setAnswerPadding(const std::string& path, std::optional<std::size_t> bytes);
  // Bytes of the path's padded answers that the connection took so far: what
  // a client read, and what the sockets between took in before it stopped
  // reading (a write the closed connection refused does not count).
  std::size_t paddedBytesSent(const std::string& path) const;
  // Misbehaviour for tests: the signed configuration answers with this status
  // instead: 401 and 503 with the panel's JSON refusal, anything else with an
  // HTML page. 0 answers normally.
  void setConfigStatus(int status);
  // Misbehaviour for tests: signed requests of the path wait this long before
  // they are answered.
  void setResponseDelay(const std::string& path, std::chrono::milliseconds delay);
  // Misbehaviour for tests: false leaves launcher_sha256 out of both configurations.
  void setLauncherHashPublished(bool on);
  // Misbehaviour for tests: the next n downloads of the build serve it with its
  // last byte flipped, while the published hash stays the real one.
  void setCorruptLauncherDownloads(int n);
  // Misbehaviour for tests: downloads serve only the first n bytes as the whole
  // body; nothing serves the whole build again.
  void setLauncherDownloadBytes(std::optional<std::size_t> n);
  // Downloads of the build served so far, and the query of each ("" without one).
  int launcherDownloads() const;
  std::vector<std::string> launcherDownloadQueries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::devpanel
