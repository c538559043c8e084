/*
 * An HTTP or HTTPS test server that answers the launcher's API paths from a JSON fixture, and lets
 * a test steer and observe it while it runs. All state sits in Impl. One mutex guards the fixture,
 * the token, challenge and grant maps, the counters and the launcher build, while atomics hold the
 * simple switches that handlers read. start() creates the server, with a TLS context from
 * makeCertificates unless plain, then loads any launcher file, registers the routes, binds, and
 * runs listen on its own thread. stop() and the destructor join that thread. Signed routes pass
 * through count, delay, signature check, handler and padding, in that order.
 */
#include "devpanel.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "certificates.h"
#include "core/path_text.h"
#include "core/text.h"
#include "crypto/crypto.h"

namespace corvane::devpanel {
namespace {

using nlohmann::json;

// The check the panel makes, written from the protocol rather than taken from
// the launcher, so that the two can disagree when one of them is wrong.
std::string expectedSignature(const std::string& key, const std::string& timestamp,
                              const std::string& method, const std::string& path,
                              const std::string& body) {
  // The payload is four lines joined by newlines, and the body contributes only its SHA-256 hex,
  // not its raw bytes.
  const std::string payload =
      timestamp + "\n" + method + "\n" + path + "\n" + crypto::sha256Hex(body);
  return crypto::hmacSha256Hex(key, payload);
}

// Game account names compare ignoring case and surrounding blanks.
std::string accountKey(std::string_view name) { return core::toLower(core::trimView(name)); }

// A game password grant is signed, with the client key, over
// "challenge|account (trimmed, lower case)|token|expiry in Unix seconds".
std::string gameGrantSignature(const std::string& key, const std::string& challenge,
                               const std::string& account, const std::string& token,
                               std::int64_t expiresAt) {
  return crypto::hmacSha256Hex(
      key, challenge + "|" + accountKey(account) + "|" + token + "|" + std::to_string(expiresAt));
}

// A challenge is exactly 32 hex digits, the length of randomToken's 16 random bytes in hex, so any
// token from randomToken passes.
bool isChallenge(const std::string& s) {
  return s.size() == 32 &&
         std::ranges::all_of(s, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A string member of a JSON object; empty when missing or of another type.
std::string textField(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json failure(const char* message) { return json{{"success", false}, {"message", message}}; }

// How the launcher names its client key where the key itself must not appear:
// "empty" for a blank key, otherwise the first 8 hex digits of the SHA-256 of the
// key without surrounding blanks, then an ellipsis.
std::string keyFingerprint(std::string_view key) {
  const std::string_view trimmed = core::trimView(key);
  if (trimmed.empty()) return "empty";
  return crypto::sha256Hex(trimmed).substr(0, 8) + "\u2026";
}

core::Result<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // Failure is reported when the file cannot be opened; an empty file yields an empty build.
  if (!in || in.bad())
    return core::fail("devpanel: não foi possível ler " + core::pathToUtf8(path));
  return std::move(bytes).str();
}

}  // namespace

// Any other name gives no value.
std::optional<GameTokenMisbehaviour> parseGameTokenMisbehaviour(std::string_view name) {
  if (name == "none") return GameTokenMisbehaviour::None;
  if (name == "expired") return GameTokenMisbehaviour::Expired;
  if (name == "wrong-challenge") return GameTokenMisbehaviour::WrongChallenge;
  if (name == "refuse") return GameTokenMisbehaviour::Refuse;
  if (name == "html-500") return GameTokenMisbehaviour::Html500;
  return std::nullopt;
}

struct DevPanel::Impl {
  Options opt;
  MadeCertificates certs;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Mutable so that const readers such as requestCount and describeLauncher can lock it.
  mutable std::mutex mu;
  json fixture;  // guarded by mu
  struct Grant {
    std::int64_t userID;
    std::chrono::steady_clock::time_point expires;
  };
  // Mutable because bearerUser, a const method, erases the expired tokens it finds.
  mutable std::map<std::string, Grant> tokens;  // session token -> its user; guarded by mu
  std::map<std::string, std::int64_t>
      challenges;                     // second-factor challenge -> user id; guarded by mu
  std::map<std::string, int> counts;  // guarded by mu
  // When set, login answers with an HTML 500 before looking at any credentials.
  std::atomic<bool> loginHTML{false};
  std::atomic<GameTokenMisbehaviour> gameTokenMode{GameTokenMisbehaviour::None};
  struct GameToken {
    std::string hash;        // SHA-256 of the token: the token itself is not kept
    std::int64_t expiresAt;  // Unix seconds
  };
  // Unused game passwords by account key; guarded by mu.
  std::map<std::string, std::vector<GameToken>> gameTokens;
  // Counts every grant, including expired ones and ones already consumed.
  std::map<std::string, int> gameTokensIssued;  // by account key; guarded by mu

  // The launcher build; all guarded by mu.
  std::shared_ptr<const std::string> launcherBytes;  // none: no build served
  std::string launcherSha256;
  std::string launcherVersion;  // empty: the fixture's config.launcher_version
  bool launcherHashPublished = true;
  // How many of the next GET downloads get their last byte flipped.
  int corruptDownloads = 0;
  // When set, downloads are cut to this many bytes; with no value the whole build is served.
  std::optional<std::size_t> downloadBytes;
  std::vector<std::string> downloadQueries;  // one per download served
  // At 0 the config route answers normally. Any other value is sent through answerWithStatus
  // instead.
  std::atomic<int> configStatus{0};
  std::map<std::string, std::chrono::milliseconds> delays;  // by path; guarded by mu
  std::map<std::string, std::size_t> padding;               // by path; guarded by mu
  std::map<std::string, std::size_t> paddedSent;  // bytes handed over, by path; guarded by mu

  // Built from the bound port, so it is meaningful only after start().
  std::string baseURL() const {
    return std::string(opt.plain ? "http" : "https") + "://" + opt.host + ":" +
           std::to_string(port);
  }

  core::Status loadLauncher(const std::filesystem::path& path) {
    auto bytes = readWholeFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    // Hashing and copying happen before the lock is taken, so a large build does not hold up
    // request handlers.
    std::string sha = crypto::sha256Hex(*bytes);
    // Handlers copy this pointer under the lock and read the bytes after releasing it. Swapping in
    // a new build leaves downloads already in progress on the old one.
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    std::lock_guard lock(mu);
    launcherBytes = std::move(shared);
    launcherSha256 = std::move(sha);
    return {};
  }

  // The build's entries laid over an answer of the fixture.
  void describeLauncher(json& answer, bool publicConfig) const {
    if (!answer.is_object()) return;
    std::lock_guard lock(mu);
    // A set launcherVersion wins. Otherwise the fixture's config.launcher_version is used, but
    // only while a build is loaded.
    std::string version = launcherVersion;
    if (launcherBytes) {
      answer["launcher_download_url"] = baseURL() + std::string(kLauncherDownloadPath);
      answer["launcher_sha256"] = launcherSha256;
      if (version.empty() && fixture.contains("config"))
        version = textField(fixture["config"], "launcher_version");
      // The fingerprint goes only into the public config, and never overrides one the fixture
      // already gives.
      if (publicConfig && !answer.contains("client_key_fingerprint"))
        answer["client_key_fingerprint"] = keyFingerprint(opt.clientKey);
    }
    if (!version.empty()) answer["launcher_version"] = version;
    // The hash is removed after it was written, so an unpublished hash also hides one that the
    // fixture itself carried.
    if (!launcherHashPublished) answer.erase("launcher_sha256");
  }

  // 401 and 503 answer with a JSON failure; any other status gets an HTML page.
  void answerWithStatus(httplib::Response& res, int status) const {
    if (status == 401) return answerJSON(res, 401, failure("Launcher não autorizado."));
    if (status == 503) return answerJSON(res, 503, failure("Serviço indisponível."));
    res.status = status;
    res.set_content("<html><body><h1>Internal Server Error</h1></body></html>", "text/html");
  }

  // The launcher build as a plain download; the launcher adds a query to get
  // past caches, which changes nothing here.
  void serveLauncher(const httplib::Request& req, httplib::Response& res) {
    count(req.path);
    std::shared_ptr<const std::string> bytes;
    std::optional<std::size_t> limit;
    bool corrupt = false;
    {
      std::lock_guard lock(mu);
      // The pointer and limit are copied under the lock; slicing and sending happen after it is
      // released.
      bytes = launcherBytes;
      limit = downloadBytes;
      // Only GET requests are recorded and use up a pending corruption. The stored query is
      // everything after the first question mark, or empty.
      if (bytes && req.method == "GET") {
        const auto q = req.target.find('?');
        downloadQueries.push_back(q == std::string::npos ? std::string()
                                                         : req.target.substr(q + 1));
        if (corruptDownloads > 0) {
          --corruptDownloads;
          corrupt = true;
        }
      }
    }
    // With no build loaded the answer is a JSON 404, the same body the error handler sends.
    if (!bytes) return answerJSON(res, 404, json{{"message", "not found"}});
    // Example: with a 10-byte build and a limit of 4, the first 4 bytes are served. With no limit,
    // npos serves the whole build.
    std::string body = bytes->substr(0, limit.value_or(std::string::npos));
    if (corrupt) {
      // An empty body gains a NUL byte so that there is always a last byte to flip. Flipping every
      // bit turns 0x41 into 0xBE, so the served bytes never equal the build.
      if (body.empty()) body.push_back('\0');
      body.back() = static_cast<char>(~static_cast<unsigned char>(body.back()));
    }
    res.status = 200;
    res.set_content(body, "application/octet-stream");
  }

  // 16 random bytes as 32 hex digits, used for session tokens, 2FA challenges and game passwords.
  static std::string randomToken() {
    auto bytes = crypto::randomBytes(16);
    return crypto::toHex(*bytes);
  }

  // Returns a copy taken under the lock, so the lookups below scan it without holding mu.
  json users() const {
    std::lock_guard lock(mu);
    return fixture.contains("users") && fixture["users"].is_array() ? fixture["users"]
                                                                    : json::array();
  }
  std::optional<json> userByName(const std::string& name) const {
    for (const auto& u : users()) {
      if (u.value("name", "") == name) return u;
    }
    return std::nullopt;
  }
  std::optional<json> userByID(std::int64_t id) const {
    for (const auto& u : users()) {
      if (u.value("id", std::int64_t{0}) == id) return u;
    }
    return std::nullopt;
  }
  // The user of the request's bearer token.
  std::optional<json> bearerUser(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ")) return std::nullopt;
    std::int64_t id = 0;
    {
      std::lock_guard lock(mu);
      // The token is everything after "Bearer ", and an expired entry is removed when it is found.
      const auto it = tokens.find(auth.substr(7));
      if (it == tokens.end()) return std::nullopt;
      if (it->second.expires <= std::chrono::steady_clock::now()) {
        tokens.erase(it);
        return std::nullopt;
      }
      id = it->second.userID;
    }
    // The user is looked up after the lock is released, because userByID locks mu itself through
    // users().
    return userByID(id);
  }
  // "sha256:<salt>:<hex>": the fixture never holds a password itself.
  static bool passwordMatches(const json& user, const std::string& password) {
    // Example: "sha256:ab:<hex>" splits into the salt ab and a digest, and matches when the
    // SHA-256 hex of ab followed by the password equals that digest. A missing colon or another
    // scheme never matches.
    const std::string stored = user.value("password_hash", "");
    const auto a = stored.find(':');
    const auto b = stored.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos || stored.substr(0, a) != "sha256")
      return false;
    const std::string salt = stored.substr(a + 1, b - a - 1);
    return crypto::constantTimeEqual(crypto::sha256Hex(salt + password), stored.substr(b + 1));
  }

  // The game account as the fixture spells it, when the user owns it: the main
  // account or a linked one.
  static std::optional<std::string> ownedAccount(const json& user, const std::string& wanted) {
    // Both names go through accountKey, so " Hero " matches hero, and the fixture's own spelling
    // is what gets returned.
    const std::string key = accountKey(wanted);
    auto same = [&](const json& account) -> std::optional<std::string> {
      std::string name = textField(account, "username");
      // A blank or missing username in the fixture never matches.
      if (accountKey(name).empty() || accountKey(name) != key) return std::nullopt;
      return name;
    };
    const auto accounts = user.find("accounts");
    if (accounts == user.end() || !accounts->is_object()) return std::nullopt;
    // The main account is tried before the linked ones. When accounts is missing or not an object,
    // the user owns nothing.
    if (const auto main = accounts->find("main"); main != accounts->end()) {
      if (auto name = same(*main)) return name;
    }
    if (const auto linked = accounts->find("linked");
        linked != accounts->end() && linked->is_array()) {
      for (const auto& account : *linked) {
        if (auto name = same(account)) return name;
      }
    }
    return std::nullopt;
  }

  // The email is made from the name. Missing fields become 0, empty text, an empty object or an
  // empty array.
  static json userJSON(const json& u) {
    return json{{"id", u.value("id", 0)},
                {"name", u.value("name", "")},
                {"email", u.value("name", "") + "@corvane.invalid"},
                {"character", u.value("character", json::object())},
                {"sec_users", u.value("sec_users", json::array())}};
  }
  json signedIn(const json& u) {
    const std::string token = randomToken();
    {
      std::lock_guard lock(mu);
      // The session lasts opt.sessionLifetime on the steady clock, so changes to the wall clock
      // neither extend nor shorten it.
      tokens[token] = {u.value("id", std::int64_t{0}),
                       std::chrono::steady_clock::now() + opt.sessionLifetime};
    }
    return json{{"success", true}, {"token", token}, {"user", userJSON(u)}};
  }

  // Why a signed request is refused, or empty when it is accepted.
  std::string refusal(const httplib::Request& req) const {
    // The checks run in order: both headers present, a parseable timestamp, a timestamp within the
    // window, then the signature. The first one that fails gives the reason.
    const std::string ts = req.get_header_value("X-KTG-Timestamp");
    const std::string sig = req.get_header_value("X-KTG-Signature");
    if (ts.empty() || sig.empty()) return "assinatura ausente";
    long long when = 0;
    try {
      when = std::stoll(ts);
    } catch (...) {
      return "timestamp inválido";
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    // The window is inclusive on both sides. With a window of 300 and now at 1,000, timestamps
    // from 700 through 1,300 pass.
    if (when < now - opt.timestampWindow.count() || when > now + opt.timestampWindow.count()) {
      return "timestamp fora da janela";
    }
    // An empty client key refuses every signed request, whatever signature is sent.
    if (opt.clientKey.empty() ||
        !crypto::constantTimeEqual(
            sig, expectedSignature(opt.clientKey, ts, req.method, req.path, req.body))) {
      return "assinatura inválida";
    }
    return {};
  }

  void answerJSON(httplib::Response& res, int status, const json& body) const {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  void refuse(httplib::Response& res, const std::string& why) const {
    json body{{"message", why}};
    // Optional filler makes every 401 body larger by a set number of x characters.
    if (opt.unauthorizedPadding > 0) body["detail"] = std::string(opt.unauthorizedPadding, 'x');
    answerJSON(res, 401, body);
  }

  // Counted on arrival, before the answer leaves.
  void count(const std::string& path) {
    std::lock_guard lock(mu);
    ++counts[path];
  }

  // Holds the answer back for the path's delay, in short steps so that a
  // stopping server is not kept waiting.
  void delay(const std::string& path) {
    std::chrono::milliseconds left{0};
    {
      std::lock_guard lock(mu);
      if (const auto it = delays.find(path); it != delays.end()) left = it->second;
    }
    const auto until = std::chrono::steady_clock::now() + left;
    // Each step is 20 ms, so a stop is noticed within about that time. A path without a delay
    // returns at once.
    while (std::chrono::steady_clock::now() < until && server->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Grows a JSON object answer to the path's padding: the object without its
  // closing brace, then "padding":"xx…x"}. The bytes are made as the
  // connection takes them.
  void pad(const httplib::Request& req, httplib::Response& res) {
    std::size_t total = 0;
    {
      std::lock_guard lock(mu);
      const auto it = padding.find(req.path);
      if (it == padding.end()) return;
      total = it->second;
    }
    // Answers that are not JSON objects, such as the HTML error pages, are sent unpadded.
    const json answer = json::parse(res.body, nullptr, false);
    if (!answer.is_object()) return;
    std::string head = answer.dump();
    // Example: {"a":1} gives the head {"a":1,"padding":" of 18 bytes. With a total of 30, the x's
    // fill bytes 18 to 27, and the closing quote and brace fill bytes 28 and 29.
    head.pop_back();  // the closing brace
    head += answer.empty() ? "\"padding\":\"" : ",\"padding\":\"";
    static constexpr std::string_view kTail = "\"}";
    // A total too small to hold the head, the closing quote and the brace leaves the answer as it
    // was.
    if (total < head.size() + kTail.size()) return;
    const std::size_t tailAt = total - kTail.size();
    res.body.clear();
    // Runs on the connection's thread while the answer is written; the server
    // (and so this panel) outlives it.
    res.set_content_provider(total, "application/json",
                             [this, head = std::move(head), tailAt, path = req.path](
                                 std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Each call makes at most 64 KiB, so a large padding is never held
                               // in memory all at once.
                               const std::size_t end =
                                   offset + std::min<std::size_t>(length, 64 * 1024);
                               std::string chunk;
                               chunk.reserve(end - offset);
                               std::size_t at = offset;
                               // One chunk may span all three regions: first the rest of the head,
                               // then x's up to tailAt, then the part of the tail that falls
                               // before end.
                               if (at < head.size()) {
                                 const std::size_t n = std::min(end, head.size()) - at;
                                 chunk.append(head, at, n);
                                 at += n;
                               }
                               if (at < std::min(end, tailAt)) {
                                 const std::size_t n = std::min(end, tailAt) - at;
                                 chunk.append(n, 'x');
                                 at += n;
                               }
                               if (at < end) chunk.append(kTail.substr(at - tailAt, end - at));
                               // A failed write ends the provider before the chunk is counted, so
                               // paddedSent holds only what the connection took.
                               if (!sink.write(chunk.data(), chunk.size())) return false;
                               std::lock_guard lock(mu);
                               paddedSent[path] += chunk.size();
                               return true;
                             });
  }

  json part(const char* name) const {
    std::lock_guard lock(mu);
    return fixture.contains(name) ? fixture[name] : json::object();
  }

  // Every signed endpoint: refused without a valid signature.
  template <class Handler>
  void signedRoute(const char* method, const char* path, Handler handler) {
    // count runs first, so a request is counted even when it is delayed or refused.
    auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res) {
      count(req.path);
      delay(req.path);
      if (auto why = refusal(req); !why.empty()) {
        refuse(res, why);
      } else {
        handler(req, res);
      }
      // Padding applies to refusals as well, since a 401 body is a JSON object too.
      pad(req, res);
    };
    // Any method other than GET is registered as POST.
    if (std::string_view(method) == "GET") {
      server->Get(path, wrapped);
    } else {
      server->Post(path, wrapped);
    }
  }

  void routes() {
    signedRoute("GET", "/api/launcher/config",
                [this](const httplib::Request&, httplib::Response& res) {
                  // A set status replaces the whole answer, before the fixture is read.
                  if (const int status = configStatus; status != 0)
                    return answerWithStatus(res, status);
                  json answer = part("config");
                  describeLauncher(answer, false);
                  answerJSON(res, 200, answer);
                });
    signedRoute(
        "POST", "/api/launcher/login", [this](const httplib::Request& req, httplib::Response& res) {
          if (loginHTML) {
            res.status = 500;
            res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>",
                            "text/html");
            return;
          }
          const json body = json::parse(req.body, nullptr, false);
          // A body that is not a JSON object, or that names no fixture user, gets the same 401 as
          // a wrong password.
          const auto user = body.is_object() ? userByName(body.value("user", "")) : std::nullopt;
          if (!user || !passwordMatches(*user, body.value("password", ""))) {
            return answerJSON(res, 401,
                              json{{"success", false}, {"message", "Usuário ou senha inválidos."}});
          }
          // Such a user must send the token the fixture stores for them. Otherwise the answer is a
          // 200 with success false and requires_turnstile, plus the fixture's site key when it has
          // one.
          if (user->value("requires_turnstile", false) &&
              body.value("turnstile_token", "") !=
                  user->value("turnstile_token", std::string("\x01"))) {
            json answer{{"success", false}, {"requires_turnstile", true}};
            if (user->contains("turnstile_site_key"))
              answer["turnstile_site_key"] = (*user)["turnstile_site_key"];
            return answerJSON(res, 200, answer);
          }
          // A user with a second factor gets a fresh challenge instead of a session, and the 2fa
          // route turns that challenge into a session.
          if (user->contains("two_factor_code")) {
            const std::string challenge = randomToken();
            {
              std::lock_guard lock(mu);
              challenges[challenge] = user->value("id", std::int64_t{0});
            }
            return answerJSON(
                res, 200,
                json{{"success", false}, {"requires_2fa", true}, {"challenge_token", challenge}});
          }
          answerJSON(res, 200, signedIn(*user));
        });
    signedRoute("POST", "/api/launcher/2fa",
                [this](const httplib::Request& req, httplib::Response& res) {
                  const json body = json::parse(req.body, nullptr, false);
                  std::optional<json> user;
                  if (body.is_object()) {
                    std::lock_guard lock(mu);
                    if (const auto it = challenges.find(body.value("challenge_token", ""));
                        it != challenges.end()) {
                      // The fixture is read directly here because the lock is already held, and
                      // users() would lock mu again.
                      for (const auto& u : fixture.value("users", json::array())) {
                        if (u.value("id", std::int64_t{0}) == it->second) user = u;
                      }
                    }
                  }
                  if (!user)
                    return answerJSON(
                        res, 200, json{{"success", false}, {"message", "Sessão 2FA inválida."}});
                  // A wrong code leaves the challenge in place; only a match removes it below.
                  if (body.value("code", "") != user->value("two_factor_code", "")) {
                    return answerJSON(
                        res, 200, json{{"success", false}, {"message", "Código 2FA incorreto."}});
                  }
                  {
                    std::lock_guard lock(mu);
                    challenges.erase(body.value("challenge_token", ""));
                  }
                  answerJSON(res, 200, signedIn(*user));
                });
    signedRoute(
        "GET", "/api/launcher/session",
        [this](const httplib::Request& req, httplib::Response& res) {
          const auto user = bearerUser(req);
          if (!user)
            return answerJSON(res, 401, json{{"success", false}, {"message", "Sessão expirada."}});
          // A valid bearer token is answered with the user and an empty token field, not with a
          // new token.
          answerJSON(res, 200, json{{"success", true}, {"token", ""}, {"user", userJSON(*user)}});
        });
    signedRoute("POST", "/api/launcher/logout",
                [this](const httplib::Request& req, httplib::Response& res) {
                  const std::string auth = req.get_header_value("Authorization");
                  // Logout succeeds whether or not the token is known, and even without one.
                  if (auth.starts_with("Bearer ")) {
                    std::lock_guard lock(mu);
                    tokens.erase(auth.substr(7));
                  }
                  answerJSON(res, 200, json{{"success", true}});
                });
    signedRoute(
        "GET", "/api/launcher/accounts",
        [this](const httplib::Request& req, httplib::Response& res) {
          const auto user = bearerUser(req);
          if (!user)
            return answerJSON(res, 401, json{{"success", false}, {"message", "Sessão expirada."}});
          // The fixture's accounts object is sent as it is, with success added.
          json answer = user->value("accounts", json::object());
          answer["success"] = true;
          answerJSON(res, 200, answer);
        });
    // A one-time game password for one of the user's game accounts, signed so
    // that the launcher knows it answers its own challenge.
    signedRoute(
        "POST", "/api/launcher/game-token",
        [this](const httplib::Request& req, httplib::Response& res) {
          // The mode is read once, so a single request sees a single behaviour even if a test
          // changes it meanwhile.
          const GameTokenMisbehaviour mode = gameTokenMode;
          // The HTML failure comes before the session check, so it answers even calls without a
          // session.
          if (mode == GameTokenMisbehaviour::Html500) {
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
            return;
          }
          const auto user = bearerUser(req);
          if (!user) return answerJSON(res, 401, failure("Sessão expirada."));
          const json body = json::parse(req.body, nullptr, false);
          const std::string wanted = textField(body, "username");
          const std::string challenge = textField(body, "challenge");
          // The account name must not be blank and the challenge must be 32 hex digits before
          // ownership is looked at.
          if (accountKey(wanted).empty() || !isChallenge(challenge)) {
            return answerJSON(res, 200, failure("Pedido inválido."));
          }
          const auto account = ownedAccount(*user, wanted);
          if (!account) return answerJSON(res, 200, failure("Conta não pertence a este usuário."));
          // Refusal comes only after ownership, so an account the user does not own still gets the
          // ownership message.
          if (mode == GameTokenMisbehaviour::Refuse) {
            return answerJSON(res, 200, failure("Login automático indisponível no momento."));
          }
          const std::string token = randomToken();
          const auto now = static_cast<std::int64_t>(std::time(nullptr));
          // Normal grants last 120 s, and the expired mode dates them 60 s in the past.
          const std::int64_t expiresAt =
              mode == GameTokenMisbehaviour::Expired ? now - 60 : now + 120;
          // The wrong-challenge mode signs a fresh random challenge, which is well formed but is
          // not the one received.
          const std::string signedChallenge =
              mode == GameTokenMisbehaviour::WrongChallenge ? randomToken() : challenge;
          {
            std::lock_guard lock(mu);
            // Only the token's hash is stored, under the account key, for consumeGameToken to
            // match later. The issued count grows in every mode that reaches this point.
            gameTokens[accountKey(*account)].push_back({crypto::sha256Hex(token), expiresAt});
            ++gameTokensIssued[accountKey(*account)];
          }
          answerJSON(res, 200,
                     json{{"success", true},
                          {"username", *account},
                          {"pwd_token", token},
                          {"expires_at", expiresAt},
                          {"signature", gameGrantSignature(opt.clientKey, signedChallenge, *account,
                                                           token, expiresAt)}});
        });
    signedRoute("GET", "/api/launcher/content",
                [this](const httplib::Request&, httplib::Response& res) {
                  answerJSON(res, 200, part("content"));
                });
    signedRoute("GET", "/api/launcher/bonuses",
                [this](const httplib::Request&, httplib::Response& res) {
                  answerJSON(res, 200, part("bonuses"));
                });
    // The public config is neither signed nor delayed, but it is counted and can be padded.
    server->Get("/api/launcher/public-config",
                [this](const httplib::Request& req, httplib::Response& res) {
                  count(req.path);
                  json answer = part("public_config");
                  describeLauncher(answer, true);
                  answerJSON(res, 200, answer);
                  pad(req, res);
                });
    server->Get(
        std::string(kLauncherDownloadPath),
        [this](const httplib::Request& req, httplib::Response& res) { serveLauncher(req, res); });
    // Only 404s are rewritten, into a JSON body; other errors keep what the handler set.
    server->set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (res.status == 404) answerJSON(res, 404, json{{"message", "not found"}});
    });
    // Each request is logged to stderr with its method, path, status and whether it carried a
    // signature header.
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "devpanel: %s %s %d signed=%s\n", req.method.c_str(), req.path.c_str(),
                   res.status, req.has_header("X-KTG-Signature") ? "yes" : "no");
    });
  }
};

DevPanel::DevPanel(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  // The fixture is copied out of the options, so later setFixturePart calls change only this live
  // copy.
  impl_->fixture = impl_->opt.fixture;
  impl_->launcherVersion = impl_->opt.launcherVersion;
  // Each panel makes its own CA and leaf, so certificates differ from one panel to the next.
  impl_->certs = makeCertificates();
}

DevPanel::~DevPanel() { stop(); }

core::Status DevPanel::start() {
  Impl& d = *impl_;
  if (d.opt.plain) {
    d.server = std::make_unique<httplib::Server>();
  } else {
    // The callback configures the TLS context. Returning false leaves the server invalid, which
    // the is_valid check below reports.
    d.server = std::make_unique<httplib::SSLServer>([&d](SSL_CTX& ctx) {
      // Protocol versions below TLS 1.2 are refused.
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      if (SSL_CTX_use_certificate(&ctx, d.certs.leaf.get()) != 1 ||
          SSL_CTX_use_PrivateKey(&ctx, d.certs.leafKey.get()) != 1) {
        return false;
      }
      X509_up_ref(d.certs.ca.get());  // the context takes this reference
      if (SSL_CTX_add_extra_chain_cert(&ctx, d.certs.ca.get()) != 1) return false;
      // Extra chain certificates follow the CA in the given order. A PEM text that does not parse
      // fails the whole setup.
      for (const std::string& pem : d.opt.extraChainPem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        if (cert == nullptr) return false;
        if (SSL_CTX_add_extra_chain_cert(&ctx, cert) != 1) {  // takes the reference
          X509_free(cert);
          return false;
        }
      }
      return true;
    });
  }
  // A launcher file that cannot be read fails start before anything is bound.
  if (d.opt.launcherFile) {
    if (auto st = d.loadLauncher(*d.opt.launcherFile); !st) return st;
  }
  if (!d.server->is_valid()) return core::fail("devpanel: servidor inválido");
  // Like a production web server: answers leave at once and connections stay open.
  d.server->set_tcp_nodelay(true);
  d.server->set_keep_alive_max_count(1000);
  d.server->set_keep_alive_timeout(1);  // idle connections close soon, so that stop() is quick
  // Routes are registered before binding, so the first request already finds them.
  d.routes();
  // With port 0 the system picks a free port, which bind_to_any_port returns. A fixed port is kept
  // only if binding succeeds, and becomes -1 otherwise.
  d.port = d.opt.port == 0 ? d.server->bind_to_any_port(d.opt.host)
                           : (d.server->bind_to_port(d.opt.host, d.opt.port) ? d.opt.port : -1);
  if (d.port <= 0) return core::fail("devpanel: porta indisponível");
  // The thread holds a reference to Impl, which lives as long as impl_. The wait that follows
  // returns once the server is running, so a test can connect as soon as start returns.
  d.thread = std::thread([&d] { d.server->listen_after_bind(); });
  while (!d.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

// Stopping ends listen on the server thread, and join waits for it. A second call finds the thread
// already joined.
void DevPanel::stop() {
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int DevPanel::port() const { return impl_->port; }

std::string DevPanel::baseURL() const { return impl_->baseURL(); }

const Certificates& DevPanel::certificates() const { return impl_->certs.text; }

void DevPanel::setFixturePart(const std::string& name, nlohmann::json value) {
  std::lock_guard lock(impl_->mu);
  impl_->fixture[name] = std::move(value);
}

void DevPanel::setLoginAnswersHTML(bool on) { impl_->loginHTML = on; }

void DevPanel::setGameTokenMisbehaviour(GameTokenMisbehaviour m) { impl_->gameTokenMode = m; }

// Names go through accountKey, so any case or surrounding blanks find the same count.
int DevPanel::gameTokensIssued(const std::string& account) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->gameTokensIssued.find(accountKey(account));
  return it == impl_->gameTokensIssued.end() ? 0 : it->second;
}

// Example: with grants expiring at now−1 and at now+100, consuming the second removes both and
// returns true. Consuming it again returns false.
bool DevPanel::consumeGameToken(const std::string& account, const std::string& token) {
  const std::string hash = crypto::sha256Hex(token);
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->gameTokens.find(accountKey(account));
  if (it == impl_->gameTokens.end()) return false;
  bool valid = false;
  // The token goes once used, and expired ones with it.
  std::erase_if(it->second, [&](const Impl::GameToken& t) {
    // A match is removed whether or not it has expired, but only an unexpired one counts as valid.
    if (t.hash == hash) {
      valid = t.expiresAt > now;
      return true;
    }
    // Expired grants that do not match are dropped in the same pass.
    return t.expiresAt <= now;
  });
  return valid;
}

int DevPanel::requestCount(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

core::Status DevPanel::setLauncherFile(const std::filesystem::path& path) {
  return impl_->loadLauncher(path);
}

void DevPanel::setLauncherVersion(std::string version) {
  std::lock_guard lock(impl_->mu);
  impl_->launcherVersion = std::move(version);
}

void DevPanel::setConfigStatus(int status) { impl_->configStatus = status; }

void DevPanel::setResponseDelay(const std::string& path, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->delays[path] = delay;
}

void DevPanel::setAnswerPadding(const std::string& path, std::optional<std::size_t> bytes) {
  std::lock_guard lock(impl_->mu);
  // No value and 0 both remove the path's padding.
  if (bytes.value_or(0) == 0) {
    impl_->padding.erase(path);
  } else {
    impl_->padding[path] = *bytes;
  }
}

std::size_t DevPanel::paddedBytesSent(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->paddedSent.find(path);
  return it == impl_->paddedSent.end() ? 0 : it->second;
}

void DevPanel::setLauncherHashPublished(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->launcherHashPublished = on;
}

void DevPanel::setCorruptLauncherDownloads(int n) {
  std::lock_guard lock(impl_->mu);
  // Negative counts clamp to 0.
  impl_->corruptDownloads = std::max(n, 0);
}

void DevPanel::setLauncherDownloadBytes(std::optional<std::size_t> n) {
  std::lock_guard lock(impl_->mu);
  impl_->downloadBytes = n;
}

// One entry per GET served while a build was loaded, including cut and corrupted downloads.
int DevPanel::launcherDownloads() const {
  std::lock_guard lock(impl_->mu);
  return static_cast<int>(impl_->downloadQueries.size());
}

std::vector<std::string> DevPanel::launcherDownloadQueries() const {
  std::lock_guard lock(impl_->mu);
  return impl_->downloadQueries;
}

}  // namespace corvane::devpanel
