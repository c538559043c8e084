// Panel requests against the reference panel over real TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>
#include <regex>
#include <thread>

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
constexpr const char* kKey = "integration-client-key";

config::LauncherConfig configFor(const std::string& url, const std::string& key) {
  testing::ScopedEnv env;
  env.set("PANEL_URL", url);
  env.set("LAUNCHER_CLIENT_KEY", key);
  return config::LauncherConfig::fromEnvironment();
}

nlohmann::json fixture() {
  return nlohmann::json::parse(testing::readText(CORVANE_FIXTURES "/devpanel.json"));
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(data_.path().string());
    env_.unset("CORVANE_LAUNCHER_DEBUG");
    devpanel::Options o;
    o.clientKey = kKey;
    o.fixture = fixture();
    o.unauthorizedPadding = 1000;
    panel_ = std::make_unique<devpanel::DevPanel>(o);
    ASSERT_TRUE(panel_->start());
    // The devpanel's CA is ours to trust, the way a private deployment's is.
    testing::writeText(data_ / "ca.pem", panel_->certificates().caPem);
    env_.set("SSL_CERT_FILE", (data_ / "ca.pem").string());
  }
  void TearDown() override {
    panel_.reset();
    paths::setDataRoot("");
  }

  core::Result<net::Response> get(panel::PanelConnection& conn,
                                  const std::string& path = "/api/launcher/config") {
    auto req = conn.newPanelRequest("GET", path);
    if (!req) return std::unexpected(req.error());
    return conn.doPanelRequest(core::Context::background(), *req);
  }
  core::Result<net::Response> post(panel::PanelConnection& conn, const std::string& path,
                                   const nlohmann::json& body, const std::string& session = "") {
    auto req = conn.newPanelRequest("POST", path, body.dump());
    if (!req) return std::unexpected(req.error());
    if (!session.empty()) req->headers.set("Authorization", "Bearer " + session);
    return conn.doPanelRequest(core::Context::background(), *req);
  }
  // The session token of a sign-in through the panel, with the second factor when
  // one is asked for; empty when it fails. Bodies stay out of the output: they
  // carry the token.
  std::string signIn(panel::PanelConnection& conn, const std::string& user,
                     const std::string& password, const std::string& code = "") {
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
  for (char& c : upperLeaf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string pin;
    bool ok;
  };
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
    }
  }
}

TEST_F(PanelTest, APinNeverReplacesOrdinaryVerification) {
  env_.unset("SSL_CERT_FILE");  // the devpanel's CA is not trusted now
  panel::PanelConnection conn(configFor(panel_->baseURL(), kKey), "0.1.0");
  conn.client().Configure(panel_->baseURL(), panel_->certificates().leafSpkiSha256, 6s);
  auto r = get(conn);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::is(r.error(), net::TransportError));
  EXPECT_EQ(r.error().message().find("tls pin mismatch"), std::string::npos);
}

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
  for (const std::string path : {"/api/launcher/config", "/api/launcher/config?lang=en-us"}) {
    auto r = get(conn, path);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200) << path << " " << r->body;
  }
  auto pub = get(conn, "/api/launcher/public-config");
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->status, 200);
}

TEST_F(PanelTest, AnotherClientKeyIsRefusedAndTheAuthLineCutsALongBody) {
  panel::PanelConnection conn(configFor(panel_->baseURL(), "some-other-key"), "0.1.0");
  conn.client().Configure(panel_->baseURL(), "", 6s);
  auto req = conn.newPanelRequest("GET", "/api/launcher/config");
  ASSERT_TRUE(req);
  auto r = conn.doPanelRequest(core::Context::background(), *req);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 401);
  ASSERT_GT(r->body.size(), 1000u);

  std::vector<std::string> shellLines;
  conn.setShellErrorLog([&](std::string_view l) { shellLines.emplace_back(l); });
  auto line = conn.logPanelAuthFailure("GET", "/api/launcher/config", r->status, r->body, *req);
  ASSERT_TRUE(line);
  // The body part: 240 bytes of the answer, then "...".
  const std::string body240 = r->body.substr(0, 240);
  std::string quoted;
  for (char c : body240) quoted += (c == '"' ? std::string("\\\"") : std::string(1, c));
  EXPECT_EQ(*line, "auth falhou method=GET path=/api/launcher/config status=401 key=" +
                       panel::clientKeyFingerprint("some-other-key") + " ts=true sig=true body=\"" +
                       quoted + "...\"");
  EXPECT_NE(authLog().find("] [auth] " + *line + "\n"), std::string::npos);
  ASSERT_EQ(shellLines.size(), 1u);
  EXPECT_EQ(shellLines[0], "[auth] " + *line);
  EXPECT_EQ(authLog().find("some-other-key"), std::string::npos);

  // Other statuses are not logged.
  EXPECT_FALSE(conn.logPanelAuthFailure("GET", "/x", 200, "", *req));
}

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
  auto r = conn.doPanelRequest(core::Context::background(), *req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  auto line = conn.logPanelAuthFailure("GET", "/api/launcher/config", r->status, r->body, *req);
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(" key=empty ts=false sig=false "), std::string::npos) << *line;
}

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
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // bound on a hang, not a timing check

  net::ClientOptions slow;
  slow.timeout = 120s;
  net::HttpClient patient(slow);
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

TEST_F(PanelTest, PublicConfigurationIsFetchedUnsignedAndItsFailuresNamed) {
  store::LocalStore store;
  i18n::Catalogue catalogue;
  i18n::Language language(catalogue, store, [this] { return data_.path(); });
  auto fetch = [&](const std::string& url) {
    panel::PanelConnection conn(configFor(url, ""),
                                "0.1.0");  // no client key: nothing to sign with
    conn.client().Configure(url, "", 6s);
    panelconfig::RemoteConfig remote(conn, store, language, nullptr);
    return remote.fetchLauncherPublicConfig(core::Context::background());
  };
  auto ok = fetch(panel_->baseURL() + "/");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->app_name, "Corvane World");
  EXPECT_EQ(fetch("").error().message(), "PANEL_URL vazia");
  EXPECT_EQ(fetch(panel_->baseURL() + "/nowhere").error().message(),
            "HTTP 404 ao carregar public-config");
  panel_->setFixturePart("public_config", nlohmann::json::array({1, 2}));
  EXPECT_EQ(fetch(panel_->baseURL()).error().message(), "public-config inválido");
}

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

constexpr const char* kChallenge = "0123456789abcdef0123456789abcdef";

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
    EXPECT_LE(expiresAt, static_cast<std::int64_t>(std::time(nullptr)) + 120);
    EXPECT_TRUE(panel::VerifyGameGrant(kKey, c.challenge, answer.value("username", ""), token,
                                       expiresAt, answer.value("signature", "")));
    EXPECT_EQ(panel_->gameTokensIssued(c.granted), issuedBefore + 1);
    const std::string otherAccount = c.granted == std::string("bruno") ? "ana" : "bruno";
    EXPECT_FALSE(panel_->consumeGameToken(otherAccount, token));
    EXPECT_TRUE(panel_->consumeGameToken(c.granted, token));
    EXPECT_FALSE(panel_->consumeGameToken(c.granted, token));  // once only
  }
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
  EXPECT_FALSE(devpanel::parseGameTokenMisbehaviour("sometimes"));
}

}  // namespace
}  // namespace corvane
