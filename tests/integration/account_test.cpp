// Sign-in, the remembered session, linked accounts, the panel's configuration,
// content and bonuses: the launcher as a headless process against the reference
// panel over pinned TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "devpanel.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessLauncher;

constexpr const char* kKey = "account-test-client-key";

class AccountFlow : public ::testing::Test {
 protected:
  void SetUp() override { startPanel(); }

  void startPanel(std::chrono::seconds sessionLifetime = std::chrono::seconds(3600)) {
    devpanel::Options o = world_.panelOptions();
    o.sessionLifetime = sessionLifetime;
    ASSERT_TRUE(world_.startPanel(std::move(o)));
  }

  // A new launcher process, as a player's restart would make. `configHome` names
  // whose vault secret it uses (another folder: another user).
  // It returns once the start-up pipeline has run (it restores the saved
  // session, which a sign-in must not race).
  std::unique_ptr<HeadlessLauncher> launch(const fs::path& configHome = {}) {
    return world_.launch({.waitForPreload = true, .configHome = configHome});
  }

  fs::path sessionFile() { return game_ / "corvane_data" / "session.dat"; }
  std::string authLog() { return testing::readText(game_ / "corvane_data" / "launcher_ui.log"); }

  testing::LauncherWorld world_{{.clientKey = kKey}};
  const testing::TempDir& game_ = world_.game();
  std::unique_ptr<devpanel::DevPanel>& panel_ = world_.panel();
};

TEST_F(AccountFlow, SignInWithoutSecondFactorFillsTheSessionFromTheAccounts) {
  auto l = launch();
  EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", false, ""}), "OK");
  const json s = l->call("GetSessionData");
  EXPECT_EQ(s["isLoggedIn"], true);
  EXPECT_EQ(s["userName"], "ana");
  EXPECT_EQ(s["userId"], 7);
  EXPECT_FALSE(s.contains("token"));
  ASSERT_EQ(s["characters"].size(), 2u);  // from the accounts refresh
  ASSERT_EQ(s["secUsers"].size(), 1u);
  EXPECT_EQ(s["secUsers"][0]["username"], "ana_alt");
  EXPECT_EQ(s["secUsers"][0]["nickname"], "alt");
  EXPECT_EQ(s["secUsers"][0]["icon_class"], 0);
  EXPECT_EQ(s["secUsers"][0]["account_icon"], "archer");
  const auto events = l->events("auth-state-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0][0]["userName"], "ana");
  EXPECT_FALSE(fs::exists(sessionFile()));  // not remembered
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(AccountFlow, SecondFactorWrongCodeThenRightCodeWithoutANewLogin) {
  auto l = launch();
  EXPECT_EQ(l->call("AuthVerify2FA", {"424242", false}),
            "Sessão 2FA expirada. Faça login novamente.");
  EXPECT_EQ(l->call("AuthLogin", {"bruno", "senha-do-bruno", false, ""}), "REQUIRES_2FA");
  EXPECT_EQ(l->call("GetSessionData")["isLoggedIn"], false);
  EXPECT_EQ(l->call("AuthVerify2FA", {"000000", false}), "Código 2FA incorreto.");
  EXPECT_EQ(l->call("AuthVerify2FA", {" 424242 ", false}), "OK");
  EXPECT_EQ(l->call("GetSessionData")["userName"], "bruno");
  EXPECT_EQ(panel_->requestCount("/api/launcher/login"), 1);
  EXPECT_EQ(l->call("AuthVerify2FA", {"424242", false}),
            "Sessão 2FA expirada. Faça login novamente.");
}

TEST_F(AccountFlow, CaptchaDemandWithAndWithoutASiteKey) {
  auto l = launch();
  EXPECT_EQ(l->call("AuthLogin", {"dani", "senha-da-dani", false, ""}), "REQUIRES_TURNSTILE");
  EXPECT_EQ(l->call("GetTurnstileSiteKey"), "");
  EXPECT_EQ(l->call("AuthLogin", {"carla", "senha-da-carla", false, ""}), "REQUIRES_TURNSTILE");
  EXPECT_EQ(l->call("GetTurnstileSiteKey"), "site-key-carla");
  EXPECT_EQ(l->call("AuthLogin", {"dani", "senha-da-dani", false, ""}), "REQUIRES_TURNSTILE");
  EXPECT_EQ(l->call("GetTurnstileSiteKey"), "site-key-carla");  // the key remembered earlier
  EXPECT_EQ(l->call("AuthLogin", {"carla", "senha-da-carla", false, " captcha-ok "}), "OK");
  l->call("Logout");
  EXPECT_EQ(l->call("GetTurnstileSiteKey"), "");
}

TEST_F(AccountFlow, RefusalsAndBrokenAnswers) {
  auto l = launch();
  EXPECT_EQ(l->call("AuthLogin", {"ana", "errada", false, ""}), "Usuário ou senha inválidos.");
  EXPECT_NE(
      authLog().find("[auth] auth falhou method=POST path=/api/launcher/login status=401 key="),
      std::string::npos)
      << authLog();
  EXPECT_EQ(authLog().find("errada"), std::string::npos);
  panel_->setLoginAnswersHTML(true);
  EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", false, ""}),
            "Erro ao processar resposta do servidor.");
  panel_->stop();
  EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", false, ""}),
            "Erro de conexão com o servidor.");
}

TEST_F(AccountFlow, RememberedSessionSurvivesARestartAndIsNeverInClear) {
  {
    auto l = launch();
    EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", true, ""}), "OK");
  }
  ASSERT_TRUE(fs::exists(sessionFile()));
  EXPECT_EQ(fs::status(sessionFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string bytes = testing::readText(sessionFile());
  EXPECT_EQ(bytes.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string raw;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    raw.push_back(static_cast<char>(std::stoi(bytes.substr(i, 2), nullptr, 16)));
  EXPECT_TRUE(raw.starts_with("KTG1:"));
  for (const std::string clear : {"ana", "Aninha", "isLoggedIn", "{\"", "token"}) {
    EXPECT_EQ(raw.find(clear), std::string::npos) << clear;
    EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  }

  const int sessionChecks = panel_->requestCount("/api/launcher/session");
  {
    auto l = launch();
    EXPECT_EQ(l->call("TryAutoLogin"), true);
    // Checked with the panel: by the start-up pipeline, then by TryAutoLogin.
    EXPECT_EQ(panel_->requestCount("/api/launcher/session"), sessionChecks + 2);
    const auto events = l->events("auth-state-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0]["userName"], "ana");
    EXPECT_EQ(events[0][0]["isLoggedIn"], true);
  }

  // Signing in someone else without "remember" leaves the file as it was.
  {
    auto l = launch();
    const std::string before = testing::readText(sessionFile());  // as the pipeline left it
    EXPECT_EQ(l->call("AuthLogin", {"carla", "senha-da-carla", false, "captcha-ok"}), "OK");
    EXPECT_EQ(l->finish(), 0);
    EXPECT_EQ(testing::readText(sessionFile()), before);
  }

  // With the panel down, the stored session is used as it is.
  panel_->stop();
  {
    auto l = launch();
    EXPECT_EQ(l->call("TryAutoLogin"), true);
    const auto events = l->events("auth-state-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0]["userName"], "ana");
  }
}

TEST_F(AccountFlow, SessionFilesThatDoNotOpenStartSignedOut) {
  {
    auto l = launch();
    EXPECT_EQ(l->call("TryAutoLogin"), false);  // no file
    EXPECT_TRUE(l->events("auth-state-changed").empty());
    EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", true, ""}), "OK");
  }
  const std::string good = testing::readText(sessionFile());

  // Another user of this machine has another vault secret.
  testing::TempDir otherUser;
  {
    auto l = launch(otherUser.path());
    EXPECT_EQ(l->call("TryAutoLogin"), false);
    EXPECT_EQ(l->call("GetSessionData")["isLoggedIn"], false);
  }
  std::string tampered = good;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == '0' ? '1' : '0';
  for (const std::string& bad :
       {good.substr(0, good.size() / 2), std::string("zz") + good.substr(2), tampered}) {
    testing::writeText(sessionFile(), bad);
    auto l = launch();
    EXPECT_EQ(l->call("TryAutoLogin"), false);
    EXPECT_EQ(l->call("GetSessionData")["isLoggedIn"], false);
  }
}

TEST_F(AccountFlow, LogoutEndsTheSessionEverywhere) {
  auto l = launch();
  l->call("Logout");  // signed out: nothing is sent
  EXPECT_EQ(panel_->requestCount("/api/launcher/logout"), 0);
  EXPECT_EQ(l->events("auth-state-changed").size(), 1u);
  EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", true, ""}), "OK");
  ASSERT_TRUE(fs::exists(sessionFile()));
  l->call("Logout");
  EXPECT_EQ(panel_->requestCount("/api/launcher/logout"), 1);
  EXPECT_FALSE(fs::exists(sessionFile()));
  EXPECT_EQ(l->events("auth-state-changed").back()[0]["isLoggedIn"], false);
  EXPECT_EQ(l->call("RefreshAccountsFromAPI"), false);  // signed out: nothing sent
}

TEST_F(AccountFlow, AnExpiredPanelSessionIsRefusedAndTheStoredOneStays) {
  panel_.reset();
  startPanel(std::chrono::seconds(1));
  auto l = launch();
  EXPECT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", true, ""}), "OK");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the token expire
  EXPECT_EQ(l->call("RefreshAccountsFromAPI"), false);
  l->finish();
  auto restarted = launch();
  EXPECT_EQ(restarted->call("TryAutoLogin"),
            true);  // the panel refuses; the stored session is used
  EXPECT_EQ(restarted->call("GetSessionData")["userName"], "ana");
}

TEST_F(AccountFlow, PanelConfigurationBeforeAndAfterItIsLoaded) {
  panel_->setConfigStatus(500);  // the start-up pipeline cannot load it
  auto l = launch();
  panel_->setConfigStatus(0);
  EXPECT_EQ(l->call("GetAppName"), "Corvane Launcher");
  EXPECT_EQ(l->call("GetLauncherSiteURL"), "");
  EXPECT_EQ(l->call("GetCurrentLang"), "pt-br");
  panel_->setFixturePart("config", json{{"app_name", "  Corvane World  "},
                                        {"site_url", "https://corvane.invalid/"},
                                        {"primary_language", "en-us"},
                                        {"turnstile_site_key", " site-from-config "}});
  const json cfg = l->call("GetRemoteLauncherConfig");
  EXPECT_EQ(cfg["app_name"], "  Corvane World  ");
  EXPECT_FALSE(cfg.contains("client_key_fingerprint"));
  EXPECT_EQ(l->call("GetAppName"), "Corvane World");
  EXPECT_EQ(l->call("GetLauncherSiteURL"), "https://corvane.invalid/");
  EXPECT_EQ(l->call("GetTurnstileSiteKey"), "site-from-config");
  EXPECT_EQ(l->call("GetCurrentLang"), "en-us");  // no choice of the user's yet

  l->call("SetLanguage", {"es-es"});
  l->call("GetRemoteLauncherConfig");
  EXPECT_EQ(l->call("GetCurrentLang"), "es-es");  // the user's choice stays
}

TEST_F(AccountFlow, ContentIsRehomedOntoThePanelAndCutAtItsLimit) {
  auto l = launch();
  EXPECT_NE(l->call("GetCachedLauncherContentJSON"), "");  // loaded by the start-up pipeline
  EXPECT_EQ(l->call("RefreshLauncherContent"), true);
  const json content = json::parse(l->call("GetCachedLauncherContentJSON").get<std::string>());
  const std::string base = panel_->baseURL();
  EXPECT_EQ(content["news"][0]["img"], base + "/uploads/news/winter.jpg");
  EXPECT_EQ(content["news"][1]["img"], base + "/img/maint.png?v=3");
  EXPECT_EQ(content["updates"][0]["img"], base + "/uploads/patch.png");
  EXPECT_FALSE(content.contains("extra_member_dropped"));
  EXPECT_FALSE(content.contains("spotlight"));

  // Past its 2 MiB the answer is refused whole: the page keeps the news it had,
  // never the first 2 MiB of something.
  const json before = l->call("GetCachedLauncherContentJSON");
  panel_->setFixturePart("content",
                         json{{"news", json::array()}, {"padding", std::string(3 << 20, 'p')}});
  EXPECT_EQ(l->call("RefreshLauncherContent"), false);
  EXPECT_TRUE(l->call("GetCachedLauncherContentJSON") == before);  // no 2 MiB in the output
  panel_->stop();
  EXPECT_EQ(l->call("RefreshLauncherContent"), false);
}

// Each answer is read up to a bound that fits it: at the bound it is taken,
// one byte past it the operation fails as for an answer it cannot read, and
// what the launcher held before stays.
TEST_F(AccountFlow, EachAnswerIsTakenUpToItsBoundAndRefusedPastIt) {
  const json fixture = json::parse(testing::readText(CORVANE_FIXTURES "/devpanel.json"));
  const json users = fixture["users"];
  json renamed = users;
  renamed[0]["character"]["name"] = "Aninha Renomeada";
  json config = fixture["config"];
  config["app_name"] = "Corvane Renomeado";
  auto l = launch();
  const auto signIn = [&](bool remember) {
    l->call("Logout");
    ASSERT_EQ(l->call("AuthLogin", {"ana", "senha-da-ana", remember, ""}), "OK");
  };
  const std::string unreadable = "Erro ao processar resposta do servidor.";
  struct Case {
    const char* path;
    std::size_t bound;
    std::function<void()> before;  // runs before each call, with the answer still whole
    std::function<json()> call;
    json taken;    // the call's result with an answer of the bound
    json refused;  // and with one a byte longer
  };
  const Case cases[] = {
      {"/api/launcher/login", 16 * 1024, [&] { l->call("Logout"); },
       [&] {
         return l->call("AuthLogin", {"ana", "senha-da-ana", false, ""});
       },
       "OK", unreadable},
      {"/api/launcher/2fa", 16 * 1024,
       [&] {
         l->call("Logout");
         ASSERT_EQ(l->call("AuthLogin", {"bruno", "senha-do-bruno", false, ""}), "REQUIRES_2FA");
       },
       [&] {
         return l->call("AuthVerify2FA", {"424242", false});
       },
       "OK", unreadable},
      // The stored session is checked with the panel, which has renamed the
      // character since: a refused answer leaves the stored one.
      {"/api/launcher/session", 16 * 1024,
       [&] {
         panel_->setFixturePart("users", users);
         signIn(/*remember=*/true);
         panel_->setFixturePart("users", renamed);
       },
       [&] {
         EXPECT_EQ(l->call("TryAutoLogin"), true);
         return l->call("GetSessionData")["character"]["name"];
       },
       "Aninha Renomeada", "Aninha"},
      {"/api/launcher/accounts", 256 * 1024, [&] { signIn(/*remember=*/false); },
       [&] { return l->call("RefreshAccountsFromAPI"); }, true, false},
      // Loaded with the old name at start; the panel renames the launcher.
      {"/api/launcher/config", 1024 * 1024, [&] { panel_->setFixturePart("config", config); },
       [&] { return l->call("GetRemoteLauncherConfig")["app_name"]; }, "Corvane Renomeado",
       "Corvane World"},
      {"/api/launcher/content", 2 * 1024 * 1024, [] {},
       [&] { return l->call("RefreshLauncherContent"); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool past : {true, false}) {
      c.before();
      panel_->setAnswerPadding(c.path, c.bound + (past ? 1 : 0));
      EXPECT_EQ(c.call(), past ? c.refused : c.taken) << (past ? "past the bound" : "at the bound");
      panel_->setAnswerPadding(c.path, std::nullopt);
    }
  }
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(AccountFlow, BonusPopUpReturnsWhenTheCampaignChanges) {
  {
    auto l = launch();
    EXPECT_EQ(l->call("GetCachedBonuses")["active"], true);  // the start-up pipeline's
    EXPECT_EQ(l->call("ShouldShowBonusPopup"), true);
    EXPECT_EQ(l->call("GetActiveBonuses")["total_percent"], 20);
    l->call("MarkBonusPopupSeen");
    EXPECT_EQ(l->call("GetBonusSeenKey"), "3,7|20|20%|2026-12-31");
    EXPECT_EQ(l->call("ShouldShowBonusPopup"), false);
  }
  json bonuses = json::parse(testing::readText(CORVANE_FIXTURES "/devpanel.json"))["bonuses"];
  bonuses["items"][1]["ends_at"] = "2027-01-15";
  panel_->setFixturePart("bonuses", bonuses);
  auto l = launch();
  EXPECT_EQ(l->call("ShouldShowBonusPopup"), true);
}

}  // namespace
}  // namespace corvane
