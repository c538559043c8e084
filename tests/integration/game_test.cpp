// Starting the game as a player does: the headless launcher against the
// reference panel over pinned TLS, with the fake game client as the client's
// executable (it writes its command line, folder and environment names to
// fakeclient.log beside itself and runs until it is ended).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/path_text.h"
#include "devpanel.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessLauncher;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

constexpr const char* kKey = "game-test-client-key";
constexpr const char* kServer = "Alpha|||127.0.0.1:29000";

using testing::eventually;

class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    devpanel::Options o = world_.panelOptions();
    o.fixture["config"]["update_server_url"] = "";  // no update host here
    // A third account of ana's, so that a preset can hold three.
    json third = o.fixture["users"][0]["accounts"]["linked"][0];
    third["username"] = "ana_third";
    third["character"]["name"] = "Terceira";
    third["characters"] = json::array({third["character"]});
    o.fixture["users"][0]["accounts"]["linked"].push_back(third);
    ASSERT_TRUE(world_.startPanel(std::move(o)));
  }

  // The launcher, with the client key also in its environment (the client must
  // not inherit it).
  std::unique_ptr<HeadlessLauncher> launch(
      std::map<std::string, std::optional<std::string>> extra = {}) {
    return world_.launch({.waitForPreload = true, .clientKeyInEnv = true, .env = extra});
  }
  // Loads the panel's configuration and signs ana in, as the page does.
  static void signIn(HeadlessLauncher& l) {
    EXPECT_EQ(l.call("GetRemoteLauncherConfig")["autologin_enabled"], true);
    ASSERT_EQ(l.call("AuthLogin", {"ana", "senha-da-ana", false, ""}), "OK");
  }

  fs::path x64() const { return world_.x64(); }
  // The fake clients started so far, one JSON line each.
  std::vector<json> clients() const { return world_.fakeClients(); }
  bool waitForClients(std::size_t n) {
    return eventually([&] { return clients().size() >= n; });
  }
  static bool waitForEvent(HeadlessLauncher& l, const std::string& name, std::size_t count = 1,
                           std::chrono::seconds limit = 20s) {
    return eventually([&] { return l.events(name).size() >= count; }, limit);
  }
  std::string trace() const {
    return testing::readText(game_ / "corvane_data" / "updater_trace.log") +
           testing::readText(game_ / "corvane_data" / "launcher_ui.log");
  }

  // The client's executable as the updater installs it: without a run bit.
  // The fake clients still running are ended with the world.
  testing::LauncherWorld world_{
      {.clientKey = kKey, .clientExe = testing::ClientExe::FakeClientWithoutRunBit}};
  const testing::TempDir& game_ = world_.game();
  const testing::TempDir& runtime_ = world_.runtime();
  std::unique_ptr<devpanel::DevPanel>& panel_ = world_.panel();
};

TEST_F(GameFlow, APlainStartIsFollowedUntilTheClientEnds) {
  auto l = launch();
  EXPECT_EQ(l->call("StartGame", {kServer}), "");
  ASSERT_TRUE(waitForClients(1));
  const json client = clients()[0];
  EXPECT_EQ(client["args"], json(Args{"startbypatcher", "area:Alpha", "console:0"}));
  EXPECT_EQ(core::pathFromUtf8(client["cwd"].get<std::string>()), x64());
  for (const auto& name : client["env"]) {
    EXPECT_NE(name, "LAUNCHER_CLIENT_KEY");
    EXPECT_NE(name, "PANEL_URL");
  }
  EXPECT_EQ(testing::readText(game_ / "corvane_data" / "cw_handoff.ini"),
            "app_name=Corvane World\nhighlight=Iniciando KTAC...\nstatus=Conectando ao "
            "painel...\nprogress=15\n");

  const json sessions = l->call("GetGameSessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["account"], "__local__");
  EXPECT_EQ(sessions[0]["character"], "(jogo)");
  EXPECT_EQ(sessions[0]["pid"], client["pid"]);
  EXPECT_EQ(l->call("HasActiveGameSessions"), true);
  ASSERT_EQ(l->events("game-session-changed").size(), 1u);
  EXPECT_EQ(l->events("game-session-changed")[0][0].size(), 1u);

  // Updates wait while the client runs.
  EXPECT_EQ(l->call("StartUpdateProcess", {"UPDATE"}),
            "Feche o jogo antes de verificar ou buscar atualizações.");

  // The player closes the client: the page hears it once.
  ASSERT_TRUE(platform::killProcess(client["pid"].get<std::int64_t>()));
  ASSERT_TRUE(waitForEvent(*l, "game-session-changed", 2));
  EXPECT_TRUE(l->events("game-session-changed")[1][0].empty());
  std::this_thread::sleep_for(3s);  // both the poller and the watcher have looked by now
  EXPECT_EQ(l->events("game-session-changed").size(), 2u);
  EXPECT_EQ(l->call("HasActiveGameSessions"), false);
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(GameFlow, ThePagesStartRequestsAndWhatTheyAnswer) {
  auto l = launch();
  l->emit("launcher-start-game", json::array());
  l->emit("launcher-start-game", {"   "});
  l->emit("launcher-auto-login", {" "});
  ASSERT_TRUE(waitForEvent(*l, "game-start-error", 2));
  ASSERT_TRUE(waitForEvent(*l, "auto-login-error"));
  EXPECT_EQ(l->events("game-start-error")[0], json::array({"Selecione um servidor."}));
  EXPECT_EQ(l->events("auto-login-error")[0],
            json::array({"Esta conta não é sua nem está vinculada à sua conta."}));

  l->emit("launcher-start-game", {kServer});
  ASSERT_TRUE(waitForEvent(*l, "game-start-success"));
  EXPECT_EQ(l->events("game-start-success")[0], json::array());
  ASSERT_TRUE(waitForClients(1));

  // Not signed in: a plain start works, an automatic login does not.
  EXPECT_EQ(l->call("AutoLogin", {"ana", kServer, ""}), "Faça login para continuar.");
  EXPECT_EQ(l->call("KillGameSession", {"nobody"}),
            "Erro: nenhuma sessão ativa encontrada para esta conta.");
  EXPECT_EQ(l->call("KillAllGameSessions"), "1 sessões encerradas.");
  EXPECT_EQ(l->call("KillAllGameSessions"), "Nenhuma sessão ativa.");

  fs::remove(x64() / "ElementClient_64.exe");
  EXPECT_EQ(l->call("StartGame", {kServer}),
            "Executável do jogo não encontrado. Instale ou verifique os arquivos.");
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(GameFlow, AutomaticLoginWithAOneTimeTokenAndItsRefusals) {
  auto l = launch({{"CORVANE_LAUNCHER_DEBUG", "1"}});
  signIn(*l);
  EXPECT_EQ(l->call("AutoLogin", {"ana_alt", kServer, " Sombra "}), "");
  ASSERT_TRUE(waitForClients(1));
  const json client = clients()[0];
  const Args args = client["args"];
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "startbypatcher");
  EXPECT_EQ(args[1], "user:ana_alt");
  ASSERT_TRUE(args[2].starts_with("pwd:"));
  const std::string token = args[2].substr(4);
  EXPECT_EQ(args[3], "role:Sombra");
  EXPECT_EQ(args[4], "area:Alpha");
  EXPECT_EQ(args[5], "console:1");
  EXPECT_TRUE(panel_->consumeGameToken("ana_alt", token));  // one the panel issued
  EXPECT_NE(trace().find("pwd:***"), std::string::npos);
  EXPECT_EQ(trace().find(token), std::string::npos) << "the token reached a log";
  EXPECT_TRUE(
      testing::readText(game_ / "corvane_data" / "cw_handoff.ini").ends_with("progress=20\n"));
  json sessions = l->call("GetGameSessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["character"], "Sombra");
  EXPECT_EQ(sessions[0]["class_icon"], "archer");

  const std::string tokenFailed = "Falha ao obter o token de login: ";
  const std::pair<json, std::string> refusals[] = {
      {{"ANA_ALT", kServer, ""}, "Esta conta já possui um personagem online."},
      {{"bruno", kServer, ""}, "Esta conta não é sua nem está vinculada à sua conta."},
  };
  for (const auto& [call, want] : refusals) EXPECT_EQ(l->call("AutoLogin", call), want) << call;

  using M = devpanel::GameTokenMisbehaviour;
  const std::pair<M, std::string> spoilt[] = {
      {M::Expired, tokenFailed + "grant de login inválido"},
      {M::WrongChallenge, tokenFailed + "grant de login inválido"},
      {M::Refuse, tokenFailed + "Login automático indisponível no momento."},
      {M::Html500, tokenFailed + "resposta inválida"},
  };
  for (const auto& [how, want] : spoilt) {
    panel_->setGameTokenMisbehaviour(how);
    EXPECT_EQ(l->call("AutoLogin", {"ana", kServer, "Aninha"}), want);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(clients().size(), 1u) << "a refused grant started a client";

  // The page's event, with its values in one object.
  panel_->setGameTokenMisbehaviour(M::None);
  l->emit("launcher-auto-login", {json{{"user", "ana"}, {"server", kServer}, {"role", "Aninha"}}});
  ASSERT_TRUE(waitForEvent(*l, "auto-login-success"));
  EXPECT_EQ(l->events("auto-login-success")[0], json::array({"ana"}));
  ASSERT_TRUE(waitForClients(2));
  EXPECT_EQ(clients()[1]["args"][3], "role:Aninha");
  EXPECT_EQ(l->call("GetGameSessions").size(), 2u);
  EXPECT_EQ(l->finish(), 0);
}

// The token answer is a few hundred bytes: one past its bound is refused as an
// invalid answer, however genuine the grant inside, and a huge one is not read
// to its end.
TEST_F(GameFlow, ATokenAnswerPastItsBoundIsRefusedWithoutReadingItAll) {
  constexpr std::size_t kBound = 4 * 1024;
  constexpr std::size_t kHuge = std::size_t{200} << 20;
  // What the panel may hand to the connection before the launcher stops
  // reading: the bound, and what the two sockets take in meanwhile.
  constexpr std::size_t kReadAtMost = std::size_t{32} << 20;
  constexpr const char* kPath = "/api/launcher/game-token";
  auto l = launch();
  signIn(*l);
  struct Case {
    std::size_t bytes;
    const char* account;
    std::string answer;  // of AutoLogin
  };
  const Case cases[] = {
      {kHuge, "ana", "Falha ao obter o token de login: resposta inválida"},
      {kBound + 1, "ana", "Falha ao obter o token de login: resposta inválida"},
      {kBound, "ana_alt", ""},
  };
  std::size_t started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    panel_->setAnswerPadding(kPath, c.bytes);
    const std::size_t sentBefore = panel_->paddedBytesSent(kPath);
    EXPECT_EQ(l->call("AutoLogin", {c.account, kServer, ""}), c.answer);
    if (c.answer.empty()) {
      ASSERT_TRUE(waitForClients(++started));
    }
    EXPECT_LT(panel_->paddedBytesSent(kPath) - sentBefore, kReadAtMost);
  }
  EXPECT_EQ(clients().size(), started) << "a refused answer started a client";
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(GameFlow, ThePresetStartsTheGroupAgainOneByOne) {
  auto l = launch();
  signIn(*l);
  for (const char* account : {"ana_alt", "ana_third", "ana"})
    ASSERT_EQ(l->call("AutoLogin", {account, kServer, ""}), "") << account;
  const json info = l->call("GetSessionPresetInfo");
  EXPECT_EQ(info, (json{{"available", true},
                        {"count", 3},
                        {"description", "3 personagens salvos na pré-definição."},
                        {"server", kServer}}));
  EXPECT_EQ(l->call("KillGameSession", {"ana_alt"}), "Sessão encerrada.");
  EXPECT_EQ(l->call("KillGameSession", {"ANA_THIRD"}), "Sessão encerrada.");

  // ana still plays: the other two start, four seconds apart.
  EXPECT_EQ(l->call("ApplySessionPreset", {""}), "Iniciando personagens da pré-definição...");
  EXPECT_EQ(l->call("ApplySessionPreset", {""}),
            "Uma pré-definição já está sendo aplicada. Aguarde.");
  ASSERT_TRUE(waitForEvent(*l, "preset-applied", 1, 40s)) << l->errors();
  EXPECT_EQ(l->events("preset-applied")[0], json::array({2}));
  const auto started = l->events("auto-login-success");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], json::array({"ana_alt"}));
  EXPECT_EQ(started[1], json::array({"ana_third"}));
  const auto at = l->eventTimes("auto-login-success");
  EXPECT_GE(at[1] - at[0], 3500ms);
  // A started client writes its record a moment after the event.
  ASSERT_TRUE(waitForClients(5));
  EXPECT_EQ(clients().size(), 5u);

  EXPECT_EQ(l->call("KillAllGameSessions"), "3 sessões encerradas.");
  EXPECT_EQ(l->call("GetGameSessions"), json::array());

  // A preset without a server, and none chosen.
  testing::writeText(
      game_ / "corvane_data" / "session_preset.json",
      R"({"main_user":"ana","server":"","entries":[{"account":"ana","character":""}]})");
  EXPECT_EQ(l->call("ApplySessionPreset", {" "}), "Selecione um servidor.");
  l->call("Logout");
  EXPECT_EQ(l->call("GetSessionPresetInfo")["available"], false);
  EXPECT_EQ(l->call("ApplySessionPreset", {kServer}), "Faça login para continuar.");
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(GameFlow, ClosingTheLauncherEndsOnlyTheAutomaticLogins) {
  auto l = launch();
  signIn(*l);
  EXPECT_EQ(l->call("StartGame", {kServer}), "");
  EXPECT_EQ(l->call("AutoLogin", {"ana_alt", kServer, "Sombra"}), "");
  ASSERT_TRUE(waitForClients(2));
  EXPECT_EQ(l->finish(), 0);

  const auto plain = clients()[0]["pid"].get<std::int64_t>();
  const auto automatic = clients()[1]["pid"].get<std::int64_t>();
  EXPECT_TRUE(eventually([&] { return !platform::processRunning(automatic); }));
  EXPECT_TRUE(platform::processRunning(plain));
  // The snapshot saved on the way out holds both clients.
  const json preset =
      json::parse(testing::readText(game_ / "corvane_data" / "session_preset.json"));
  ASSERT_EQ(preset["entries"].size(), 2u);
  EXPECT_EQ(preset["entries"][0]["account"], "ana_alt");
  EXPECT_EQ(preset["entries"][1],
            (json{{"account", "ana"}, {"character", "(jogo)"}, {"class_icon", "mage"}}));
}

TEST_F(GameFlow, AWindowsClientGoesThroughWine) {
  testing::writeText(x64() / "ElementClient_64.exe", "MZ\x90\x00 a Windows program");
  fs::create_directories(runtime_ / "bin");
  testing::writeText(runtime_ / "bin" / "wine", "#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"$@\" > \"" +
                                                    core::pathToUtf8(runtime_ / "wine-args.txt") +
                                                    "\"\nexec sleep 60\n");
  fs::permissions(runtime_ / "bin" / "wine", fs::perms::owner_all);

  auto l = launch({{"CORVANE_WINE", core::pathToUtf8(runtime_ / "bin" / "wine")}});
  EXPECT_EQ(l->call("StartGame", {kServer}), "");
  ASSERT_TRUE(eventually([&] { return fs::exists(runtime_ / "wine-args.txt"); }));
  EXPECT_TRUE(eventually([&] {
    return testing::readText(runtime_ / "wine-args.txt") ==
           core::pathToUtf8(x64()) + "\n" + core::pathToUtf8(x64() / "ElementClient_64.exe") +
               "\nstartbypatcher\narea:Alpha\nconsole:0\n";
  })) << testing::readText(runtime_ / "wine-args.txt");
  EXPECT_EQ(l->call("KillAllGameSessions"), "1 sessões encerradas.");
  EXPECT_EQ(l->finish(), 0);

  // No Wine: the player is told what to install and nothing is followed.
  auto without =
      launch({{"CORVANE_WINE", std::nullopt}, {"PATH", core::pathToUtf8(runtime_ / "run")}});
  EXPECT_TRUE(without->call("StartGame", {kServer})
                  .get<std::string>()
                  .starts_with("O jogo é um programa do Windows e precisa do Wine"));
  EXPECT_EQ(without->call("GetGameSessions"), json::array());
  EXPECT_EQ(without->finish(), 0);
}

}  // namespace
}  // namespace corvane
