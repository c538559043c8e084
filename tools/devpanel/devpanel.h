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
};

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::devpanel
