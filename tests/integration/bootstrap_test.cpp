// The start-up pipeline as the preload screen sees it: the headless launcher
// against the reference panel (pinned TLS on 127.0.0.1), its events and its
// snapshot; the launcher's self-update against the panel's published build.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "devpanel.h"
#include "support/eventually.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeadlessLauncher;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "bootstrap-test-client-key";
constexpr const char* kRejected =
    "Este launcher não foi autorizado pelo servidor. Baixe a versão mais recente no site ou entre "
    "em contato com o suporte.";
// What the player can do when the panel answered, but not with the configuration.
constexpr const char* kServerHint =
    "Clique em Tentar novamente em alguns instantes. Se continuar, o servidor pode estar em "
    "manutenção: veja o site ou o Discord.";

using testing::eventually;

class Bootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = testing::LauncherWorld::panelFixture();
    // The client's host: a real one with a version and a server list, nothing else.
    fixture_["config"]["update_server_url"] = host_.baseURL();
    testing::writeText(hostDir_ / "version.sw", "1\n");
    testing::writeText(hostDir_ / "serverlist.txt", "Corvane\r\nDuskmere\t127.0.0.1:29000\r\n");
  }
  void startPanel(std::optional<fs::path> launcherFile = std::nullopt, std::string version = "") {
    devpanel::Options o = world_.panelOptions();
    o.fixture = fixture_;
    o.launcherFile = std::move(launcherFile);
    o.launcherVersion = std::move(version);
    ASSERT_TRUE(world_.startPanel(std::move(o)));
  }
  void writeEnv(const std::string& panelURL) { world_.writeLauncherEnv(world_.panelEnv(panelURL)); }
  std::unique_ptr<HeadlessLauncher> launch(bool debug = false) {
    return world_.launch({.debug = debug});
  }
  static bool waitFor(HeadlessLauncher& l, const std::string& event, std::size_t count = 1,
                      std::chrono::seconds limit = 60s) {
    return eventually([&] { return l.events(event).size() >= count; }, limit);
  }
  // The step the last progress event announced.
  static std::string lastStep(HeadlessLauncher& l) {
    const auto progress = l.events("preload-progress");
    return progress.empty() ? std::string() : progress.back()[0].value("step", "");
  }
  static std::vector<double> percents(HeadlessLauncher& l) {
    std::vector<double> out;
    for (const auto& e : l.events("preload-progress")) out.push_back(e[0]["percent"].get<double>());
    return out;
  }
  std::string uiLog() const {
    return testing::readText(game_ / "corvane_data" / "launcher_ui.log");
  }
  static bool restarting(HeadlessLauncher& l) {
    for (const auto& e : l.events("preload-progress"))
      if (e[0]["percent"] == 32) return true;
    return false;
  }
  // The racer's moment: the launcher has announced its restart, so the new
  // build is downloaded and checked, and the swap script has not started yet
  // (the launcher waits 600 ms first). The launcher is held still while the
  // racer acts, then goes on.
  void raceAtTheRestart(HeadlessLauncher& l, const std::function<void()>& racer) {
    ASSERT_TRUE(eventually([&] { return restarting(l); }, 60s)) << l.errors() << uiLog();
    ASSERT_EQ(::kill(l.pid(), SIGSTOP), 0);
    EXPECT_FALSE(fs::exists(swapScript())) << "the race came too late to mean anything";
    racer();
    ASSERT_EQ(::kill(l.pid(), SIGCONT), 0);
  }
  fs::path swapScript() const { return game_ / "corvane_data" / "tmp" / "ktg_launcher_update.sh"; }
  // A build of a racer's own: it leaves a mark when it runs.
  fs::path writeRacerBuild(const fs::path& where) const {
    testing::writeText(where,
                       "#!/bin/sh\ntouch '" + core::pathToUtf8(runtime_ / "racer-ran") + "'\n");
    fs::permissions(where, fs::perms::owner_all);
    return where;
  }
  bool racerRan() const { return fs::exists(runtime_ / "racer-ran"); }

  testing::LauncherWorld world_{{.clientKey = kKey, .updateHost = true}};
  const testing::TempDir& game_ = world_.game();
  const testing::TempDir& runtime_ = world_.runtime();
  const testing::TempDir& hostDir_ = world_.hostDir();
  updatehost::UpdateHost& host_ = world_.host();
  json fixture_;
  std::unique_ptr<devpanel::DevPanel>& panel_ = world_.panel();
};

TEST_F(Bootstrap, ARunAnnouncesEveryStepAndEndsWithWhatTheMainScreenNeeds) {
  startPanel();
  auto l = launch();
  ASSERT_TRUE(waitFor(*l, "preload-complete")) << l->errors();  // scheduled at start-up
  EXPECT_EQ(percents(*l), (std::vector<double>{10, 18, 25, 16, 24, 45, 65, 90, 100}));
  const json last = l->events("preload-progress").back()[0];
  EXPECT_EQ(last, (json{{"step", "done"}, {"message", "Tudo pronto!"}, {"percent", 100}}));
  const json payload = l->events("preload-complete")[0][0];
  for (const char* key : {"session", "bonuses", "status", "autologin_enabled", "quickbar_enabled"})
    EXPECT_TRUE(payload.contains(key)) << key;
  EXPECT_EQ(payload["session"]["isLoggedIn"], false);
  EXPECT_FALSE(payload["session"].contains("token"));
  EXPECT_EQ(payload["autologin_enabled"], true);
  EXPECT_EQ(payload["status"]["state"], "NEED_INSTALL");
  const json state = l->call("GetPreloadState");
  EXPECT_EQ(state["done"], true);
  EXPECT_EQ(state["failed"], false);
  EXPECT_EQ(state["percent"], 100.0);
  EXPECT_EQ(l->call("GetBootstrapStatus")["state"], "NEED_INSTALL");
  EXPECT_EQ(l->call("GetLauncherVersion"), "1.0.1");  // the panel's 0.1.0 is below the floor

  // A start while a run goes on starts nothing.
  l->call("StartBootstrap");
  l->call("StartBootstrap");
  ASSERT_TRUE(waitFor(*l, "preload-complete", 2));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(l->events("preload-complete").size(), 2u);
  EXPECT_EQ(panel_->requestCount("/api/launcher/config"), 2);
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(Bootstrap, ACancelDuringAStepAndDuringThePanelRequest) {
  // The bonuses answer late (content step); the client's host stalls on its
  // version (client step). Each time the cancel lands while the step waits.
  startPanel();
  panel_->setResponseDelay("/api/launcher/bonuses", 6s);
  host_.misbehave("/version.sw",
                  updatehost::Misbehaviour{.stallAt = 1, .stallFor = std::chrono::seconds(6)});
  for (const char* step : {"content", "client"}) {
    SCOPED_TRACE(step);
    if (std::string_view(step) == "client") panel_->setResponseDelay("/api/launcher/bonuses", 0s);
    auto l = launch();
    ASSERT_TRUE(eventually([&] {
      for (const auto& e : l->events("preload-progress"))
        if (e[0]["step"] == step) return true;
      return false;
    }));
    l->call("CancelBootstrap");
    ASSERT_TRUE(waitFor(*l, "preload-error", 1, 20s))
        << json(l->events("preload-progress")).dump() << json(l->events("preload-complete")).dump();
    EXPECT_EQ(
        l->events("preload-error")[0][0],
        (json{{"cancelled", true}, {"message", "Carregamento cancelado."}, {"showDetail", false}}));
    const json state = l->call("GetPreloadState");
    EXPECT_EQ(state["failed"], true);
    EXPECT_EQ(state["done"], false);
    EXPECT_TRUE(l->events("preload-complete").empty());
    EXPECT_EQ(l->finish(), 0);
  }

  // A panel that never answers: cancelling the request is a failed connection.
  testing::SilentServer silent;
  writeEnv(silent.url("https"));
  auto second = launch();
  ASSERT_TRUE(eventually([&] { return silent.connections() > 0; }));
  second->call("CancelBootstrap");
  ASSERT_TRUE(waitFor(*second, "preload-error")) << second->errors();
  const json e = second->events("preload-error")[0][0];
  EXPECT_EQ(e["cancelled"], false);
  EXPECT_EQ(e["message"], "Erro ao inicializar o launcher.");
  EXPECT_EQ(e["hint"],
            "Verifique sua conexão com a internet e clique em Tentar novamente. Se continuar, o "
            "servidor pode estar em manutenção: veja o site ou o Discord.");
  EXPECT_EQ(second->finish(), 0);
}

TEST_F(Bootstrap, TheConfigurationIsCutAtOneMebibyteAndTheClientCheckAtTwelveSeconds) {
  // Padding that keeps the configuration just under the cut, then just over it.
  constexpr std::size_t kCut = 1024 * 1024;
  const auto padded = [&](std::size_t total) {
    json config = fixture_["config"];
    config["padding"] = "";
    const std::size_t base = config.dump().size();
    config["padding"] = std::string(total - base, 'x');
    return config;
  };
  startPanel();
  panel_->setFixturePart("config", padded(kCut));
  auto l = launch(/*debug=*/true);
  ASSERT_TRUE(waitFor(*l, "preload-complete")) << l->errors();
  panel_->setFixturePart("config", padded(kCut + 1));
  l->call("StartBootstrap");
  ASSERT_TRUE(waitFor(*l, "preload-error"));
  EXPECT_EQ(l->events("preload-error")[0][0], (json{{"cancelled", false},
                                                    {"message", "resposta inválida do servidor"},
                                                    {"showDetail", true},
                                                    {"debug", "resposta inválida do servidor"},
                                                    {"hint", kServerHint}}));
  EXPECT_EQ(l->finish(), 0);

  // The client's host holds its version for longer than the step waits; the
  // late answer still becomes the cached status.
  panel_->setFixturePart("config", fixture_["config"]);
  host_.misbehave("/version.sw",
                  updatehost::Misbehaviour{.stallAt = 1, .stallFor = std::chrono::seconds(16)});
  auto c = launch(/*debug=*/true);
  ASSERT_TRUE(waitFor(*c, "preload-error", 1, 40s)) << c->errors();
  EXPECT_EQ(c->events("preload-error")[0][0]["debug"], "timeout ao verificar arquivos do cliente");
  EXPECT_NE(c->call("GetBootstrapStatus")["state"], "NEED_INSTALL");
  EXPECT_TRUE(
      eventually([&] { return c->call("GetBootstrapStatus")["state"] == "NEED_INSTALL"; }, 30s));
  EXPECT_EQ(c->finish(), 0);
}

TEST_F(Bootstrap, AnUpdateHostThatNeverAnswersHoldsEachStepOnlyForItsOwnLimit) {
  // The panel answers and names a host that takes connections and never says a
  // word. The server-list step waits at most its 45 s, and the client step its
  // 12 s: about a minute in all (three attempts of 45 s each held the start for
  // two and a half). A cancel reaches the server-list step while it waits.
  testing::SilentServer silent;
  fixture_["config"]["update_server_url"] = silent.url("http", "/");
  startPanel();
  struct Case {
    const char* name;
    bool cancel;                  // sent once the server-list step waits for the host
    std::chrono::seconds within;  // the fault: ~140 s for the cancel, ~150 s for the end
    bool cancelled;
    const char* debug;
    const char* lastStep;
  };
  const Case cases[] = {
      {"left to its limits", false, 100s, false, "timeout ao verificar arquivos do cliente",
       "client"},
      {"cancelled while the list is awaited", true, 15s, true, "cancelado pelo usuário",
       "serverlist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = silent.connections();
    auto l = launch(/*debug=*/true);
    if (c.cancel) {
      ASSERT_TRUE(eventually([&] {
        return lastStep(*l) == "serverlist" && silent.connections() > before;
      })) << json(l->events("preload-progress")).dump();
      l->call("CancelBootstrap");
    }
    const bool ended = waitFor(*l, "preload-error", 1, c.within);
    EXPECT_TRUE(ended) << json(l->events("preload-progress")).dump();
    if (ended) {
      const json e = l->events("preload-error")[0][0];
      EXPECT_EQ(e["cancelled"], c.cancelled);
      EXPECT_EQ(e["debug"], c.debug);
      EXPECT_EQ(lastStep(*l), c.lastStep);  // no step ran after the one that ended it
    }
    EXPECT_EQ(l->finish(), 0);
  }
}

TEST_F(Bootstrap, ALauncherClosedWhileTheClientStepWaitsKeepsTheInterruptedInstall) {
  // An install left unfinished, and a host that holds its version: the
  // launcher is closed while the client step waits for it. The status check
  // cut short by the close decides nothing; the record stays for the next start.
  const fs::path rec = game_ / "element" / "corvane_data" / "update_state.json";
  testing::writeText(rec, R"({"remoteVersion":"1","startedAt":1,"pendingCount":3})");
  host_.misbehave("/version.sw",
                  updatehost::Misbehaviour{.stallAt = 1, .stallFor = std::chrono::seconds(15)});
  startPanel();
  auto l = launch();
  ASSERT_TRUE(eventually([&] {
    return lastStep(*l) == "client" && host_.requests("/version.sw") > 0;
  })) << json(l->events("preload-progress")).dump();
  EXPECT_EQ(l->finish(), 0);
  EXPECT_TRUE(fs::exists(rec));
}

TEST_F(Bootstrap, PanelRefusalsAndTheClientKeyRecovery) {
  startPanel();
  panel_->setConfigStatus(500);
  auto l = launch(/*debug=*/true);
  ASSERT_TRUE(waitFor(*l, "preload-error"));
  EXPECT_EQ(l->events("preload-error")[0][0], (json{{"cancelled", false},
                                                    {"message", "Erro ao inicializar o launcher."},
                                                    {"showDetail", false},
                                                    {"hint", kServerHint}}));
  EXPECT_EQ(l->finish(), 0);

  // 503: the recovery looks for a build; the panel publishes it without its hash.
  ASSERT_TRUE(panel_->setLauncherFile(CORVANE_LAUNCHER_FIXTURE_EXE));
  panel_->setConfigStatus(503);
  panel_->setLauncherHashPublished(false);
  auto r = launch();
  ASSERT_TRUE(waitFor(*r, "preload-error"));
  EXPECT_EQ(r->events("preload-error")[0][0]["message"], kRejected);
  EXPECT_EQ(r->call("GetPreloadState")["authFailed"], true);
  EXPECT_NE(uiLog().find("LAUNCHER_SHA256 não configurado"), std::string::npos);
  EXPECT_EQ(panel_->requestCount("/api/launcher/public-config"), 1);

  // Try again: the second attempt before the run, none left inside it.
  r->call("RetryBootstrap");
  ASSERT_TRUE(waitFor(*r, "preload-error", 2));
  EXPECT_EQ(r->events("preload-error")[1][0]["message"], kRejected);
  EXPECT_EQ(panel_->requestCount("/api/launcher/public-config"), 2);
  EXPECT_EQ(panel_->requestCount("/api/launcher/config"), 3);  // one of them the 500's
  EXPECT_EQ(r->finish(), 0);

  // 401 with the build's hash published: the recovery installs it although the
  // signed configuration never loaded.
  panel_->setConfigStatus(401);
  panel_->setLauncherHashPublished(true);
  auto u = launch();
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : u->events("preload-progress"))
      if (e[0]["percent"] == 32) return true;  // restarting
    return false;
  })) << u->errors()
      << uiLog();
  panel_->setConfigStatus(0);  // the new build's key is accepted
  EXPECT_TRUE(eventually([&] {
    return crypto::sha256FileHex(game_ / "corvane-launcher").value_or("") ==
           crypto::sha256FileHex(CORVANE_LAUNCHER_FIXTURE_EXE).value();
  }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(game_.path() / "corvane-launcher.old"); }));
  EXPECT_EQ(u->finish(), 0);
}

// The panel answered, with an error page instead of the configuration: the
// connection works, so the player is sent to wait for the server, never to
// check their internet, with the launcher's logs off as with them on. (401 and
// 503 go to the client-key recovery instead.)
TEST_F(Bootstrap, AnErrorAnswerFromThePanelIsNeverTakenForALostConnection) {
  constexpr const char* kConnectionHint =
      "Verifique sua conexão com a internet e clique em Tentar novamente. Se continuar, o "
      "servidor pode estar em manutenção: veja o site ou o Discord.";
  startPanel();
  for (const bool logs : {false, true}) {
    for (const int status : {404, 500, 502, 504}) {
      SCOPED_TRACE(::testing::Message() << status << (logs ? " logs on" : " logs off"));
      panel_->setConfigStatus(status);
      auto l = launch(logs);
      ASSERT_TRUE(waitFor(*l, "preload-error")) << l->errors();
      EXPECT_EQ(l->events("preload-error")[0][0],
                (json{{"cancelled", false},
                      {"message", "Erro ao inicializar o launcher."},
                      {"showDetail", false},
                      {"hint", kServerHint}}));
      const json state = l->call("GetPreloadState");
      EXPECT_EQ(state["hint"], kServerHint);
      EXPECT_NE(state["hint"], kConnectionHint);
      EXPECT_EQ(state["authFailed"], false);
      EXPECT_EQ(l->finish(), 0);
    }
  }
  EXPECT_EQ(panel_->requestCount("/api/launcher/public-config"), 0) << "a recovery ran";
}

TEST_F(Bootstrap, AnImpostorThatAlsoSendsThePinnedCertificateIsRefusedAndNothingIsDownloaded) {
  // The genuine panel, whose certificate the launcher pins.
  startPanel();
  const std::string genuineLeafPem = panel_->certificates().leafPem;
  const std::string pin = panel_->certificates().leafSpkiSha256;
  const std::string genuineCa = panel_->certificates().caPem;

  // An impostor with a certificate for the same name from an authority the
  // machine trusts (an intercepting proxy's), which also hands over the
  // genuine certificate, and publishes a "newer launcher" of its own.
  const fs::path evil = runtime_ / "impostor-build";
  fs::copy_file(CORVANE_LAUNCHER_FIXTURE_EXE, evil);
  devpanel::Options o;
  o.clientKey = kKey;
  o.fixture = fixture_;
  o.launcherFile = evil;
  o.launcherVersion = "9.0.0";
  o.extraChainPem = {genuineLeafPem};
  devpanel::DevPanel impostor(o);
  ASSERT_TRUE(impostor.start());
  world_.trustCertificates(genuineCa + impostor.certificates().caPem);
  world_.writeLauncherEnv({.panelURL = impostor.baseURL(), .clientKey = kKey, .tlsPin = pin});
  const std::string before = testing::readText(game_ / "corvane-launcher");

  auto l = launch();
  ASSERT_TRUE(waitFor(*l, "preload-error")) << l->errors();
  const auto error = l->events("preload-error").front()[0];
  EXPECT_EQ(error["message"],
            "Não foi possível confirmar a identidade do servidor, então o launcher não se "
            "conectou.")
      << error.dump();
  EXPECT_TRUE(l->events("preload-complete").empty());
  EXPECT_EQ(l->finish(), 0);
  EXPECT_EQ(impostor.launcherDownloads(), 0);
  EXPECT_EQ(impostor.requestCount("/api/launcher/config"), 0);
  EXPECT_TRUE(testing::readText(game_ / "corvane-launcher") == before);
}

TEST_F(Bootstrap, ANewBuildIsVerifiedBeforeItReplacesTheLauncher) {
  const fs::path build = runtime_ / "published-build";
  fs::copy_file(CORVANE_LAUNCHER_FIXTURE_EXE, build);
  startPanel(build, "9.0.0");
  const std::string before = testing::readText(game_ / "corvane-launcher");

  // Both downloads spoilt: two tries with new cache-busting values, then on
  // with the old build.
  panel_->setCorruptLauncherDownloads(2);
  auto l = launch();
  ASSERT_TRUE(waitFor(*l, "preload-complete")) << l->errors();
  EXPECT_EQ(panel_->launcherDownloads(), 2) << uiLog();
  const auto queries = panel_->launcherDownloadQueries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_NE(queries[0], queries[1]);
  EXPECT_TRUE(queries[0].starts_with("h=" + crypto::sha256FileHex(build).value() + "&r="))
      << queries[0];
  bool told = false;
  for (const auto& e : l->events("preload-progress"))
    told = told || e[0]["message"] ==
                       "O arquivo baixado do launcher não passou na verificação de integridade.";
  EXPECT_TRUE(told);
  EXPECT_EQ(l->finish(), 0);
  EXPECT_TRUE(testing::readText(game_ / "corvane-launcher") == before);
  EXPECT_FALSE(fs::exists(game_ / "corvane-launcher.new"));  // a refused build is not kept

  // A short file is refused.
  panel_->setLauncherDownloadBytes(102400);
  auto s = launch(/*debug=*/true);
  ASSERT_TRUE(waitFor(*s, "preload-complete")) << s->errors();
  bool refused = false;  // with the logs on, the player sees why
  for (const auto& e : s->events("preload-progress"))
    refused = refused || e[0]["message"].get<std::string>().ends_with(
                             ": arquivo baixado inválido (102400 bytes)");
  EXPECT_TRUE(refused);
  EXPECT_EQ(s->finish(), 0);
  EXPECT_TRUE(testing::readText(game_ / "corvane-launcher") == before);
  EXPECT_FALSE(fs::exists(game_ / "corvane-launcher.new"));

  // Spoilt once, then right: the launcher closes and the new build takes its place.
  panel_->setLauncherDownloadBytes(std::nullopt);
  panel_->setCorruptLauncherDownloads(1);
  auto u = launch();
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : u->events("preload-progress"))
      if (e[0]["percent"] == 32) return true;  // restarting
    return false;
  })) << u->errors();
  EXPECT_TRUE(eventually([&] {
    return crypto::sha256FileHex(game_ / "corvane-launcher").value_or("") ==
           crypto::sha256FileHex(build).value();
  }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(game_.path() / "corvane-launcher.old"); }));
  EXPECT_TRUE(u->events("preload-complete").empty());  // it closed instead
  EXPECT_EQ(u->finish(), 0);
}

// A process of the same user that swaps files in at the moment the launcher has
// checked its new build: what it puts at the old download path in the data
// folder or at the staged name beside the executable never becomes the
// launcher. The swap installs the bytes the launcher checked, or keeps the old
// build.
TEST_F(Bootstrap, AFileARacerSwapsInAfterTheCheckIsNeverInstalled) {
  const fs::path build = runtime_ / "published-build";
  fs::copy_file(CORVANE_LAUNCHER_FIXTURE_EXE, build);
  const std::string published = crypto::sha256FileHex(build).value();
  startPanel(build, "9.0.0");
  const fs::path exe = game_ / "corvane-launcher";
  const fs::path staged = core::withSuffix(exe, ".new");
  const fs::path download = game_ / "corvane_data" / "tmp" / "corvane_launcher_update.exe";
  // A link already waits at the staged name: the launcher must not write
  // through it.
  testing::writeText(runtime_ / "racer-target", "the racer's file");
  fs::create_symlink(runtime_ / "racer-target", staged);

  auto l = launch();
  ASSERT_NO_FATAL_FAILURE(raceAtTheRestart(*l, [&] {
    // What the launcher will rename is a file of its own with the bytes it
    // checked, not the link that was there.
    EXPECT_FALSE(fs::is_symlink(staged));
    EXPECT_EQ(crypto::sha256FileHex(staged).value_or(""), published);
    EXPECT_EQ(testing::readText(runtime_ / "racer-target"), "the racer's file");
    // The racer puts its build where the launcher used to download to.
    fs::create_directories(download.parent_path());
    fs::rename(writeRacerBuild(runtime_ / "racer"), download);
  }));
  EXPECT_EQ(l->finish(), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(swapScript()); })) << uiLog();
  EXPECT_EQ(crypto::sha256FileHex(exe).value_or(""), published);
  EXPECT_FALSE(fs::is_symlink(exe));
  EXPECT_FALSE(fs::exists(fs::symlink_status(staged)));
  EXPECT_FALSE(fs::exists(core::withSuffix(exe, ".old")));
  EXPECT_EQ(testing::readText(runtime_ / "racer-target"), "the racer's file");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(racerRan());
}

TEST_F(Bootstrap, AStagedBuildChangedAfterTheCheckLeavesTheOldBuild) {
  const fs::path build = runtime_ / "published-build";
  fs::copy_file(CORVANE_LAUNCHER_FIXTURE_EXE, build);
  startPanel(build, "9.0.0");
  const fs::path exe = game_ / "corvane-launcher";
  const fs::path staged = core::withSuffix(exe, ".new");
  const std::string before = testing::readText(exe);

  auto l = launch();
  ASSERT_NO_FATAL_FAILURE(raceAtTheRestart(*l, [&] {
    // The racer renames its build over the launcher's staged one.
    fs::rename(writeRacerBuild(game_ / "racer"), staged);
  }));
  EXPECT_EQ(l->finish(), 0);
  // The script refuses it: the old build stays (and starts again).
  EXPECT_TRUE(eventually([&] { return !fs::exists(swapScript()); })) << uiLog();
  EXPECT_TRUE(testing::readText(exe) == before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(staged)));
  EXPECT_FALSE(fs::exists(core::withSuffix(exe, ".old")));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(racerRan());
}

}  // namespace
}  // namespace corvane
