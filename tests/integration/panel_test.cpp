// Panel requests against the reference panel over real TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>
#include <tuple>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "devpanel.h"
#include "launcher/logs/logs.h"
#include "launcher/panel/panel_request.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/paths/data_root.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
// The key the devpanel is started with. Connections built with it sign requests the panel accepts.
constexpr const char* kKey = "integration-client-key";

// The LauncherConfig is read from the environment while PANEL_URL and LAUNCHER_CLIENT_KEY hold the
// given values, through a ScopedEnv local to this call.
config::LauncherConfig configFor(const std::string& url, const std::string& key) {
  testing::ScopedEnv env;
  env.set("PANEL_URL", url);
  env.set("LAUNCHER_CLIENT_KEY", key);
  return config::LauncherConfig::fromEnvironment();
}

nlohmann::json fixture() {
  // The fixture is parsed anew on every call, so a test that edits the returned json leaves other
  // calls unaffected.
  return nlohmann::json::parse(testing::readText(CORVANE_FIXTURES "/devpanel.json"));
}

class PanelTest : public ::testing::Test {
 protected:
  // Virtual so LauncherBuildTest can write a launcher build and point the panel at it before
  // start. The padding of 1000 makes 401 bodies longer than 1000 bytes, which the body-cut tests
  // depend on.
  virtual devpanel::Options options() {
    devpanel::Options o;
    o.clientKey = kKey;
    o.fixture = fixture();
    o.unauthorizedPadding = 1000;
    return o;
  }
  void SetUp() override {
    // The data root is set before the panel starts and before any log is written. The launcher and
    // auth logs are then read from data_/corvane_data.
    paths::setDataRoot(core::pathToUtf8(data_.path()));
    env_.unset("CORVANE_LAUNCHER_DEBUG");
    panel_ = std::make_unique<devpanel::DevPanel>(options());
    ASSERT_TRUE(panel_->start());
    // The devpanel's CA is ours to trust, the way a private deployment's is.
    testing::writeText(data_ / "ca.pem", panel_->certificates().caPem);
    // Pointing SSL_CERT_FILE at the devpanel's CA is what lets ordinary certificate verification
    // pass over real TLS.
    env_.set("SSL_CERT_FILE", core::pathToUtf8(data_ / "ca.pem"));
  }
  void TearDown() override {
    // The panel is stopped before the data root is cleared.
    panel_.reset();
    paths::setDataRoot("");
  }

  // The launcher's endpoint of a path (its query aside).
  static const panel::Endpoint& endpointOf(std::string_view path) {
    // The query is dropped before lookup because kPanelEndpoints holds bare paths. An unknown path
    // records a test failure and falls back to kConfigEndpoint, so a reference can still be
    // returned.
    path = path.substr(0, path.find('?'));
    for (const panel::Endpoint& e : panel::kPanelEndpoints) {
      if (e.path == path) return e;
    }
    ADD_FAILURE() << "no endpoint at " << path;
    return panel::kConfigEndpoint;
  }
  core::Result<net::Response> get(panel::PanelConnection& conn,
                                  const std::string& path = "/api/launcher/config") {
    // A failure from newPanelRequest is passed straight back. Otherwise the request is sent with
    // the endpoint matching its path.
    auto req = conn.newPanelRequest("GET", path);
    if (!req) return std::unexpected(req.error());
    return conn.doPanelRequest(core::Context::background(), *req, endpointOf(path));
  }
  core::Result<net::Response> post(panel::PanelConnection& conn, const std::string& path,
                                   const nlohmann::json& body, const std::string& session = "") {
    auto req = conn.newPanelRequest("POST", path, body.dump());
    if (!req) return std::unexpected(req.error());
    // An empty session sends no Authorization header at all. The "none" case of the game-token
    // test depends on this.
    if (!session.empty()) req->headers.set("Authorization", "Bearer " + session);
    return conn.doPanelRequest(core::Context::background(), *req, endpointOf(path));
  }
  // The session token of a sign-in through the panel, with the second factor when
  // one is asked for; empty when it fails. Bodies stay out of the output: they
  // carry the token.
  std::string signIn(panel::PanelConnection& conn, const std::string& user,
                     const std::string& password, const std::string& code = "") {
    // Bodies are parsed with exceptions off, so a non-JSON answer becomes a discarded value and
    // yields an empty token instead of throwing. When requires_2fa is set, the challenge token
    // from the first answer is posted with the code.
    auto r = post(conn, "/api/launcher/login", {{"user", user}, {"password", password}});
    if (!r || r->status != 200) return {};
    auto answer = nlohmann::json::parse(r->body, nullptr, false);
    if (answer.is_object() && answer.value("requires_2fa", false)) {
      r = post(conn, "/api/launcher/2fa",
               {{"challenge_token", answer.value("challenge_token", "")}, {"code", code}});
      if (!r || r->status != 200) return {};
      answer = nlohmann::json::parse(r->body, nullptr, false);
    }
    return answer.is_object() && answer.value("success", false) ? answer.value("token", "")
                                                                : std::string();
  }
  std::string authLog() { return testing::readText(data_ / "corvane_data" / "launcher_ui.log"); }

  testing::TempDir data_;
  testing::ScopedEnv env_;
  std::unique_ptr<devpanel::DevPanel> panel_;
};

TEST_F(PanelTest, PinsOfLeafOrCaInAnySpellingPassAndAWrongPinFails) {
  const auto& certs = panel_->certificates();
  std::string upperLeaf = "SHA256/" + certs.leafSpkiSha256;
  // Upper-casing the prefix and every hex digit checks that pin comparison ignores case.
  for (char& c : upperLeaf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string pin;
    bool ok;
  };
  // The leaf's or CA's SPKI hash pins the connection. "sha256/" alone or an empty string means no
  // pin. A 64-character pin matching neither must fail as both a transport error and a pin
  // mismatch.
  const Case cases[] = {
      {"leaf", certs.leafSpkiSha256, true},
      {"ca", certs.caSpkiSha256, true},
      {"upper case with prefix", upperLeaf, true},
      {"prefix alone disables pinning", "sha256/", true},
      {"no pin", "", true},
      {"wrong pin", std::string(64, 'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
    // The pin is set per connection through Configure, along with the base URL and a 6 s timeout.
    conn.client().Configure(panel_->baseURL(), c.pin, 6s);
    auto r = get(conn);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().message());
    if (r) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(nlohmann::json::parse(r->body)["app_name"], "Corvane World");
    } else {
      EXPECT_NE(r.error().message().find("tls pin mismatch"), std::string::npos)
          << r.error().message();
      EXPECT_TRUE(core::is(r.error(), net::TransportError));
      EXPECT_TRUE(core::is(r.error(), net::PinMismatch));
    }
  }
}

// With the CA no longer trusted, even the correct leaf pin fails. The error is a transport error
// but not a pin mismatch, so a matching pin never stands in for chain verification.
TEST_F(PanelTest, APinNeverReplacesOrdinaryVerification) {
  env_.unset("SSL_CERT_FILE");  // the devpanel's CA is not trusted now
  panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
  conn.client().Configure(panel_->baseURL(), panel_->certificates().leafSpkiSha256, 6s);
  auto r = get(conn);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), net::TransportError));
  EXPECT_EQ(r.error().message().find("tls pin mismatch"), std::string::npos);
  EXPECT_FALSE(core::is(r.error(), net::PinMismatch));
}

// A plain HTTP panel has no certificate, so even a pin that matches nothing still lets the request
// through.
TEST_F(PanelTest, PlainHttpPanelIgnoresAConfiguredPin) {
  devpanel::Options o;
  o.plain = true;
  o.clientKey = kKey;
  o.fixture = fixture();
  devpanel::DevPanel plain(o);
  ASSERT_TRUE(plain.start());
  panel::PanelConnection conn(configFor(plain.baseURL(), kKey), "0.1.0");
  conn.client().Configure(plain.baseURL(), std::string(64, 'a'), 6s);
  auto r = get(conn);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
}

TEST_F(PanelTest, SignedRequestsAreAcceptedWithTheirQueryUnsigned) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  // The same signed connection succeeds with and without "?lang=en-us", so the panel accepts a
  // signature that leaves the query out.
  for (const std::string path : {"/api/launcher/config", "/api/launcher/config?lang=en-us"}) {
    auto r = get(conn, path);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200) << path << " " << r->body;
  }
  auto pub = get(conn, "/api/launcher/public-config");
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->status, 200);
}

// The wrong key gets a 401 whose body is over 1000 bytes because of the padding.
TEST_F(PanelTest, AnotherClientKeyIsRefusedAndTheAuthLineCutsALongBody) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), "some-other-key"), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  auto req = conn.newPanelRequest("GET", "/api/launcher/config");
  ASSERT_TRUE(req);
  auto r = conn.doPanelRequest(core::Context::background(), *req, panel::kConfigEndpoint);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 401);
  ASSERT_GT(r->body.size(), 1000u);

  std::vector<std::string> shellLines;
  conn.setShellErrorLog([&](std::string_view l) { shellLines.emplace_back(l); });
  // The logged line carries the key's fingerprint, whether timestamp and signature were sent, and
  // the body. The line goes to launcher_ui.log after "] [auth] " and exactly once to the shell log
  // with "[auth] " in front.
  auto line = conn.logPanelAuthFailure("GET", "/api/launcher/config", r->status, r->body, *req);
  ASSERT_TRUE(line);
  // The body part: 240 bytes of the answer, then "...".
  const std::string body240 = r->body.substr(0, 240);
  std::string quoted;
  // Each double quote in the first 240 bytes is escaped as \" to match how the line quotes the
  // body.
  for (char c : body240) quoted += (c == '"' ? std::string("\\\"") : std::string(1, c));
  EXPECT_EQ(*line, "auth falhou method=GET path=/api/launcher/config status=401 key=" +
                       panel::clientKeyFingerprint("some-other-key") + " ts=true sig=true body=\"" +
                       quoted + "...\"");
  EXPECT_NE(authLog().find("] [auth] " + *line + "\n"), std::string::npos);
  ASSERT_EQ(shellLines.size(), 1u);
  EXPECT_EQ(shellLines[0], "[auth] " + *line);
  // Only the fingerprint reaches the log file, never the raw key.
  EXPECT_EQ(authLog().find("some-other-key"), std::string::npos);

  // Other statuses are not logged.
  EXPECT_FALSE(conn.logPanelAuthFailure("GET", "/x", 200, "", *req));
}

// With an empty key the request carries no X-KTG-Signature. The warning names the path without its
// "?lang=pt-br" query. The panel answers 401, and the failure line reports key=empty, ts=false and
// sig=false.
TEST_F(PanelTest, WithoutAClientKeyTheRequestGoesUnsignedWithAWarning) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), ""), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  auto req = conn.newPanelRequest("GET", "/api/launcher/config?lang=pt-br");
  ASSERT_TRUE(req);
  EXPECT_FALSE(req->headers.has("X-KTG-Signature"));
  EXPECT_NE(authLog().find("[auth] LAUNCHER_CLIENT_KEY vazia — requisição sem assinatura HMAC "
                           "path=/api/launcher/config\n"),
            std::string::npos)
      << authLog();
  auto r = conn.doPanelRequest(core::Context::background(), *req, panel::kConfigEndpoint);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  auto line = conn.logPanelAuthFailure("GET", "/api/launcher/config", r->status, r->body, *req);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(" key=empty ts=false sig=false "), std::string::npos) << *line;
}

// A 300 ms timeout ends the send with an error that is both a transport error and TimedOut. The 30
// s bound only guards against a hang.
TEST(HttpClient, ASilentServerEndsAtTheTimeOutAndACancelEndsAtOnce) {
  testing::SilentServer server;
  net::Request req;
  req.url = server.url("http", "/api/launcher/config");

  net::ClientOptions quick;
  quick.timeout = 300ms;
  net::HttpClient client(quick);
  const auto start = std::chrono::steady_clock::now();
  auto r = client.send(core::Context::background(), req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), net::TransportError));
  EXPECT_TRUE(core::is(r.error(), net::TimedOut));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // bound on a hang, not a timing check

  net::ClientOptions slow;
  slow.timeout = 120s;
  net::HttpClient patient(slow);
  // The cancel fires after 100 ms, far inside the 120 s timeout, so the Cancelled kind can only
  // come from the context.
  const core::Context ctx = core::Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.cancel();
  });
  r = patient.send(ctx, req);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), core::Cancelled)) << r.error().message();

  // An already-ended context never starts the request.
  r = patient.send(ctx, req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), core::Cancelled));
}

// The public configuration is fetched with no client key. A trailing slash on the base URL still
// works. An empty URL, a 404 and a non-object answer each fail with their own message.
TEST_F(PanelTest, PublicConfigurationIsFetchedUnsignedAndItsFailuresNamed) {
  store::LocalStore store;
  i18n::Catalogue catalogue;
  const client::ClientLayout layout(data_.path());
  i18n::Language language(catalogue, store, layout);
  auto fetch = [&](const std::string& url) {
    panel::PanelConnection conn(configFor(url, ""),
                                "0.1.0");  // no client key: nothing to sign with
    conn.client().Configure(url, "", 6s);
    panelconfig::RemoteConfig remote(conn, store, language, nullptr);
    return remote.fetchLauncherPublicConfig(core::Context::background());
  };
  auto ok = fetch(panel_->baseURL() + "/");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->appName, "Corvane World");
  EXPECT_EQ(fetch("").error().message(), "PANEL_URL vazia");
  EXPECT_EQ(fetch(panel_->baseURL() + "/nowhere").error().message(),
            "HTTP 404 ao carregar public-config");
  panel_->setFixturePart("public_config", nlohmann::json::array({1, 2}));
  EXPECT_EQ(fetch(panel_->baseURL()).error().message(), "public-config inválido");
}

// A body limit of 100 cuts the padded 401 to exactly 100 bytes, sets truncated and keeps the
// status.
TEST_F(PanelTest, BodyLimitCutsTheAnswer) {
  net::HttpClient client({});
  net::Request req;
  req.url = panel_->baseURL() + "/api/launcher/config";  // unsigned: a 401 with 1000+ bytes
  auto r = client.send(core::Context::background(), req, 100);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body.size(), 100u);
  EXPECT_TRUE(r->truncated);
}

// 32 lowercase hex characters. The cases below refuse a 16-character challenge and one ending in
// 'g'.
constexpr const char* kChallenge = "0123456789abcdef0123456789abcdef";

// Ana signs in directly and bruno needs the second factor 424242. "none" sends no Authorization
// header, and "unknown" sends a token the panel never issued. The case names the session used, the
// username asked for, and either the refusal expected or the account name the panel grants.
TEST_F(PanelTest, GameTokensGoOnlyToTheSignedInUsersOwnAccountsAndOnce) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  panel::PanelConnection stranger(configFor(panel_->baseURL(), "some-other-key"), "0.1.0");
  stranger.client().Configure(panel_->baseURL(), "", 6s);
  const std::map<std::string, std::string> sessions = {
      {"ana", signIn(conn, "ana", "senha-da-ana")},
      {"bruno", signIn(conn, "bruno", "senha-do-bruno", "424242")},
      {"none", ""},
      {"unknown", std::string(32, 'f')},
  };
  ASSERT_FALSE(sessions.at("ana").empty());
  ASSERT_FALSE(sessions.at("bruno").empty());

  constexpr const char* kNotOwned = "Conta não pertence a este usuário.";
  constexpr const char* kInvalid = "Pedido inválido.";
  constexpr const char* kExpired = "Sessão expirada.";
  struct Case {
    const char* session;
    std::string username;
    std::string challenge = kChallenge;
    long status = 200;
    const char* refusal = nullptr;  // the message the answer carries, if any
    const char* granted = nullptr;  // the account as the panel names it
    bool otherKey = false;
  };
  // Usernames are trimmed and lower-cased ("  ANA_Alt " becomes "ana_alt"). Another user's account
  // or a character's name is not owned. A blank name or a malformed challenge is invalid. A
  // missing or unknown session gets 401. A request signed with another key gets 401 with no
  // message checked.
  const Case cases[] = {
      {.session = "ana", .username = "ana", .granted = "ana"},
      {.session = "ana", .username = "  ANA_Alt ", .granted = "ana_alt"},
      {.session = "bruno", .username = "bruno", .granted = "bruno"},
      {.session = "ana", .username = "bruno", .refusal = kNotOwned},
      {.session = "bruno", .username = "ana_alt", .refusal = kNotOwned},
      // A character's name, not an account's.
      {.session = "ana", .username = "Aninha", .refusal = kNotOwned},
      {.session = "ana", .username = "", .refusal = kInvalid},
      {.session = "ana", .username = "   ", .refusal = kInvalid},
      {.session = "ana", .username = "ana", .challenge = "", .refusal = kInvalid},
      {.session = "ana", .username = "ana", .challenge = "0123456789abcdef", .refusal = kInvalid},
      {.session = "ana",
       .username = "ana",
       .challenge = "0123456789abcdef0123456789abcdeg",
       .refusal = kInvalid},
      {.session = "none", .username = "ana", .status = 401, .refusal = kExpired},
      {.session = "unknown", .username = "ana", .status = 401, .refusal = kExpired},
      {.session = "ana", .username = "ana", .status = 401, .otherKey = true},
  };
  int requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.session) + " asks for '" + c.username + "' challenge '" +
                 c.challenge + "'" + (c.otherKey ? " signed with another key" : ""));
    const int issuedBefore = panel_->gameTokensIssued(c.username);
    auto r = post(c.otherKey ? stranger : conn, "/api/launcher/game-token",
                  {{"username", c.username}, {"challenge", c.challenge}, {"lang", "pt-br"}},
                  sessions.at(c.session));
    ++requests;
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->status, c.status);
    const auto answer = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(answer.is_object());
    if (!c.granted) {
      if (c.refusal) {
        EXPECT_EQ(answer.value("success", true), false);
        EXPECT_EQ(answer.value("message", ""), c.refusal);
      }
      EXPECT_FALSE(answer.contains("pwd_token"));
      EXPECT_EQ(panel_->gameTokensIssued(c.username), issuedBefore);
      continue;
    }
    EXPECT_EQ(answer.value("success", false), true);
    EXPECT_EQ(answer.value("username", ""), c.granted);
    const std::string token = answer.value("pwd_token", "");
    const std::int64_t expiresAt = answer.value("expires_at", std::int64_t{0});
    EXPECT_FALSE(token.empty());
    // A grant expires at most 120 s from now and must verify under kKey, the challenge and the
    // granted name.
    EXPECT_LE(expiresAt, static_cast<std::int64_t>(std::time(nullptr)) + 120);
    EXPECT_TRUE(panel::VerifyGameGrant(kKey, c.challenge, answer.value("username", ""), token,
                                       expiresAt, answer.value("signature", "")));
    EXPECT_EQ(panel_->gameTokensIssued(c.granted), issuedBefore + 1);
    const std::string otherAccount = c.granted == std::string("bruno") ? "ana" : "bruno";
    // The token is bound to the granted account: the other account cannot consume it, and the
    // granted one can consume it only once.
    EXPECT_FALSE(panel_->consumeGameToken(otherAccount, token));
    EXPECT_TRUE(panel_->consumeGameToken(c.granted, token));
    EXPECT_FALSE(panel_->consumeGameToken(c.granted, token));  // once only
  }
  // Each case makes exactly one request, so the panel's count proves the client sent no retries.
  EXPECT_EQ(panel_->requestCount("/api/launcher/game-token"), requests);
}

TEST_F(PanelTest, GameTokenMisbehaviourSwitchesSpoilTheAnswerAsNamed) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  const std::string session = signIn(conn, "ana", "senha-da-ana");
  ASSERT_FALSE(session.empty());

  using Mode = devpanel::GameTokenMisbehaviour;
  struct Case {
    const char* name;
    long status;
    const char* refusal;    // the message of success false; none for a grant or a page
    bool acceptedNow;       // VerifyGameGrant takes the grant
    bool signedOverExpiry;  // the signature holds for the challenge and expires_at sent
  };
  // Each mode names how the panel spoils the answer. "expired" keeps a valid signature but fails
  // now. "wrong-challenge" fails both checks. "refuse" answers success false with no token.
  // "html-500" sends an HTML page. No spoiled answer issues a token.
  const Case cases[] = {
      {"none", 200, nullptr, true, true},
      {"expired", 200, nullptr, false, true},
      {"wrong-challenge", 200, nullptr, false, false},
      {"refuse", 200, "Login automático indisponível no momento.", false, false},
      {"html-500", 500, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mode = devpanel::parseGameTokenMisbehaviour(c.name);
    ASSERT_TRUE(mode);
    // The mode stays set until the next case replaces it, so each case sets its own.
    panel_->setGameTokenMisbehaviour(*mode);
    const int issuedBefore = panel_->gameTokensIssued("ana");
    auto r = post(conn, "/api/launcher/game-token",
                  {{"username", "ana"}, {"challenge", kChallenge}, {"lang", "pt-br"}}, session);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->status, c.status);
    if (*mode == Mode::Html500) {
      EXPECT_FALSE(panel::decodeJSON(r->body));
      EXPECT_TRUE(r->headers.get("Content-Type").value_or("").starts_with("text/html"));
      EXPECT_EQ(panel_->gameTokensIssued("ana"), issuedBefore);
      continue;
    }
    const auto answer = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(answer.is_object());
    if (c.refusal) {
      EXPECT_EQ(answer.value("success", true), false);
      EXPECT_EQ(answer.value("message", ""), c.refusal);
      EXPECT_FALSE(answer.contains("pwd_token"));
      EXPECT_EQ(panel_->gameTokensIssued("ana"), issuedBefore);
      continue;
    }
    EXPECT_EQ(answer.value("success", false), true);
    const std::string token = answer.value("pwd_token", "");
    const std::string signature = answer.value("signature", "");
    const std::int64_t expiresAt = answer.value("expires_at", std::int64_t{0});
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(panel::VerifyGameGrant(kKey, kChallenge, "ana", token, expiresAt, signature),
              c.acceptedNow);
    // Checked a second before the expiry: only the signature decides.
    EXPECT_EQ(
        panel::VerifyGameGrant(kKey, kChallenge, "ana", token, expiresAt, signature, expiresAt - 1),
        c.signedOverExpiry);
    if (*mode == Mode::Expired) {
      EXPECT_LT(expiresAt, static_cast<std::int64_t>(std::time(nullptr)));
    }
  }
  // An unknown name gives no mode.
  EXPECT_FALSE(devpanel::parseGameTokenMisbehaviour("sometimes"));
}

// Bytes that stand for a launcher build: every byte value, in no simple order.
std::string buildBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed;
  for (char& c : bytes) {
    // A 32-bit linear congruential step that wraps modulo 2^32. Only the top byte of each state is
    // used. For seed 1 the first state is 1015568748, and its top byte is 60.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The devpanel serving a launcher build from the start.
class LauncherBuildTest : public PanelTest {
 protected:
  // SetUp calls options() virtually, so the build file is written before the panel starts. build_
  // is already initialised by then, since members are built before SetUp runs.
  devpanel::Options options() override {
    testing::writeText(data_ / "corvane-launcher", build_);
    auto o = PanelTest::options();
    o.launcherFile = data_ / "corvane-launcher";
    return o;
  }
  // Both configurations, the signed one through the launcher's own connection.
  std::pair<nlohmann::json, nlohmann::json> configurations() {
    panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
    conn.client().Configure(panel_->baseURL(), "", 6s);
    std::pair<nlohmann::json, nlohmann::json> both;
    // Both answers come from the same signed connection. A failed request is recorded but does not
    // stop the other one from being read.
    for (auto [path, out] : {std::pair{"/api/launcher/config", &both.first},
                             std::pair{"/api/launcher/public-config", &both.second}}) {
      auto r = get(conn, path);
      EXPECT_TRUE(r && r->status == 200) << path;
      if (r) *out = nlohmann::json::parse(r->body, nullptr, false);
    }
    return both;
  }
  // A plain download of the build, as the launcher asks for it.
  core::Result<net::Response> download(const std::string& query = "") {
    // An unsigned request from a bare client with default options, with no key and no pin.
    net::Request req;
    req.url = panel_->baseURL() + std::string(devpanel::kLauncherDownloadPath) + query;
    return net::HttpClient({}).send(core::Context::background(), req);
  }
  std::string url() const {
    return panel_->baseURL() + std::string(devpanel::kLauncherDownloadPath);
  }

  // 300 KiB from seed 1. The "newer" build uses seed 2 and a different size, so the two always
  // differ.
  const std::string build_ = buildBytes(300 * 1024, 1);
};

TEST_F(LauncherBuildTest, TheServedBuildIsWhatBothConfigurationsPublish) {
  const std::string sha = crypto::sha256Hex(build_);
  const auto [config, pub] = configurations();
  for (const auto& [name, answer, fixturePart] :
       {std::tuple{"config", config, fixture()["config"]},
        std::tuple{"public config", pub, fixture()["public_config"]}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(answer.is_object());
    // Both configurations publish the download URL, the build's sha256 and the fixture config's
    // launcher_version. Every other key of the matching fixture part is echoed unchanged.
    EXPECT_EQ(answer.value("launcher_download_url", ""), url());
    EXPECT_EQ(answer.value("launcher_sha256", ""), sha);
    EXPECT_EQ(answer.value("launcher_version", ""), fixture()["config"]["launcher_version"]);
    for (const auto& [key, value] : fixturePart.items()) {
      if (key != "launcher_version") {
        EXPECT_EQ(answer.value(key, nlohmann::json()), value) << key;
      }
    }
  }
  // The fingerprint appears only in the public configuration. It is derived from kKey unless the
  // fixture supplies one, which then wins.
  EXPECT_FALSE(config.contains("client_key_fingerprint"));
  EXPECT_EQ(pub.value("client_key_fingerprint", ""), panel::clientKeyFingerprint(kKey));
  auto given = fixture()["public_config"];
  given["client_key_fingerprint"] = "given by the panel";
  panel_->setFixturePart("public_config", given);
  EXPECT_EQ(configurations().second.value("client_key_fingerprint", ""), "given by the panel");

  // Downloads with and without a query both serve the whole build as an octet stream. The panel
  // records each query without its "?", and "" for none, in order.
  const std::vector<std::string> queries = {"h=" + sha.substr(0, 8) + "&r=17&t=1700000000&v=0.1.0",
                                            ""};
  for (const auto& q : queries) {
    auto r = download(q.empty() ? "" : "?" + q);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->headers.get("Content-Type").value_or(""), "application/octet-stream");
    EXPECT_EQ(r->headers.get("Content-Length").value_or(""), std::to_string(build_.size()));
    EXPECT_TRUE(r->body == build_);
  }
  EXPECT_EQ(panel_->launcherDownloads(), 2);
  EXPECT_EQ(panel_->launcherDownloadQueries(), queries);

  // A build that cannot be read fails at start, and a replacement that cannot
  // be read leaves the build served before.
  EXPECT_FALSE(panel_->setLauncherFile(data_ / "missing"));
  EXPECT_EQ(configurations().first.value("launcher_sha256", ""), sha);
  auto o = options();
  o.launcherFile = data_ / "missing";
  EXPECT_FALSE(devpanel::DevPanel(o).start());
}

TEST_F(LauncherBuildTest, ConfigStatusSwitchAnswersInsteadOfTheConfiguration) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  struct Case {
    int status;
    const char* message;  // of the JSON refusal; none for an HTML page
  };
  // 401 and 503 answer with a JSON refusal, while 500 answers with an HTML page. The public
  // configuration stays at 200 throughout, and status 0 brings the normal answer back.
  for (const Case c : {Case{401, "Launcher não autorizado."}, Case{503, "Serviço indisponível."},
                       Case{500, nullptr}}) {
    SCOPED_TRACE(c.status);
    panel_->setConfigStatus(c.status);
    auto r = get(conn);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, c.status);
    if (c.message) {
      EXPECT_EQ(nlohmann::json::parse(r->body),
                nlohmann::json({{"success", false}, {"message", c.message}}));
    } else {
      EXPECT_TRUE(r->headers.get("Content-Type").value_or("").starts_with("text/html"));
      EXPECT_FALSE(panel::decodeJSON(r->body));
    }
    auto pub = get(conn, "/api/launcher/public-config");
    ASSERT_TRUE(pub);
    EXPECT_EQ(pub->status, 200);  // the public configuration is not affected
  }
  panel_->setConfigStatus(0);
  auto r = get(conn);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(nlohmann::json::parse(r->body).value("app_name", ""), "Corvane World");
}

// Each step changes the devpanel and says what both configurations publish
// and what the downloads that follow serve; steps build on the ones before.
TEST_F(LauncherBuildTest, SwitchesChangeWhatIsPublishedAndServed) {
  // The original build with its last byte's bits inverted: same size, different content.
  const std::string corrupt = build_.substr(0, build_.size() - 1) +
                              static_cast<char>(~static_cast<unsigned char>(build_.back()));
  const std::string newer = buildBytes(310 * 1024, 2);
  testing::writeText(data_ / "newer", newer);
  struct Step {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> sha;  // nothing: left out of both answers
    std::string version;
    std::vector<std::string> downloads;
  };
  const std::string sha = crypto::sha256Hex(build_);
  // A missing hash means the key is absent from both answers, not empty. Two corrupt downloads are
  // used up and then the build is whole again. A short download also sends the short length in
  // Content-Length. A new version keeps the hash. Replacing the file changes the hash and the
  // bytes while the version stays 0.2.0.
  const Step steps[] = {
      {"as started", [] {}, sha, "0.1.0", {build_}},
      {"hash left out",
       [&] { panel_->setLauncherHashPublished(false); },
       std::nullopt,
       "0.1.0",
       {build_}},
      {"hash published again",
       [&] { panel_->setLauncherHashPublished(true); },
       sha,
       "0.1.0",
       {build_}},
      {"two corrupt downloads",
       [&] { panel_->setCorruptLauncherDownloads(2); },
       sha,
       "0.1.0",
       {corrupt, corrupt, build_, build_}},
      {"short download",
       [&] { panel_->setLauncherDownloadBytes(100 * 1024); },
       sha,
       "0.1.0",
       {build_.substr(0, 100 * 1024)}},
      {"whole download again",
       [&] { panel_->setLauncherDownloadBytes(std::nullopt); },
       sha,
       "0.1.0",
       {build_}},
      {"newer version", [&] { panel_->setLauncherVersion("0.2.0"); }, sha, "0.2.0", {build_}},
      {"file replaced",
       [&] { ASSERT_TRUE(panel_->setLauncherFile(data_ / "newer")); },
       crypto::sha256Hex(newer),
       "0.2.0",
       {newer}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const auto [config, pub] = configurations();
    for (const auto& answer : {config, pub}) {
      EXPECT_EQ(answer.contains("launcher_sha256"), step.sha.has_value());
      if (step.sha) {
        EXPECT_EQ(answer.value("launcher_sha256", ""), *step.sha);
      }
      EXPECT_EQ(answer.value("launcher_version", ""), step.version);
      EXPECT_EQ(answer.value("launcher_download_url", ""), url());
    }
    for (std::size_t i = 0; i < step.downloads.size(); ++i) {
      SCOPED_TRACE("download " + std::to_string(i + 1));
      // A different query on each download, "?t=" plus its index.
      auto r = download("?t=" + std::to_string(i));
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->headers.get("Content-Length").value_or(""),
                std::to_string(step.downloads[i].size()));
      EXPECT_TRUE(r->body == step.downloads[i]);  // not printed: 300 KiB of binary
    }
  }
}

}  // namespace
}  // namespace corvane
