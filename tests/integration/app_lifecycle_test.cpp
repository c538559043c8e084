// The launcher's life as a whole process: its bound operations come from every
// subsystem without a clash, and are the ones the page calls; the end of its
// life ends the work in flight, after the calls already sent have their answers.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/path_text.h"
#include "launcher/app.h"
#include "launcher/config/launcher_config.h"
#include "launcher/i18n/catalogue.h"
#include "launcher/panel/panel_request.h"
#include "launcher/store/local_store.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The operations the page's modules call. The page reaches the back end only
// through js/api.js, whose call(name, ...), callOr(fallback, name, ...) and
// callWithin(ms, name, ...) run window.backend.App[name]. The name is written
// at the call, or comes from a constant table of names in the module
// (`const T = { key: 'Name', ... }`) that the module calls through, as
// call(T[kind]) or through a variable read from it (`const v = T[kind]; call(v)`).
// Lines that are comments are skipped.
std::set<std::string> operationsThePageCalls(const fs::path& src) {
  const std::string callOf = R"((?:^|[^.\w$])call(?:Or|Within)?\(\s*(?:[^,()]*,\s*)?)";
  const std::regex literal(callOf + R"((['"])(\w+)\1)");
  const std::regex table(R"(const\s+(\w+)\s*=\s*\{([^{}]*)\})");
  const std::regex tableEntry(R"(:\s*(['"])(\w+)\1)");
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file() || e.path().extension() != ".js") continue;
    std::string text;
    std::istringstream in(testing::readText(e.path()));
    for (std::string line; std::getline(in, line);) {
      const auto code = line.find_first_not_of(" \t");
      if (code != std::string::npos && (line.compare(code, 2, "//") == 0 || line[code] == '*'))
        continue;
      text += line + "\n";
    }
    for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
      names.insert((*m)[2]);
    for (std::sregex_iterator t(text.begin(), text.end(), table), end; t != end; ++t) {
      const std::string name = (*t)[1];
      bool called = std::regex_search(text, std::regex(callOf + name + R"(\[)"));
      const std::regex readFrom(R"((?:const|let)\s+(\w+)\s*=\s*)" + name + R"(\[)");
      for (std::sregex_iterator v(text.begin(), text.end(), readFrom); !called && v != end; ++v)
        called = std::regex_search(text, std::regex(callOf + (*v)[1].str() + R"(\s*[,)])"));
      if (!called) continue;
      const std::string entries = (*t)[2];
      for (std::sregex_iterator n(entries.begin(), entries.end(), tableEntry); n != end; ++n)
        names.insert((*n)[2]);
    }
  }
  return names;
}

// The launcher's bound operations, as its entry binds them: App's own and
// every subsystem's.
std::set<std::string> boundOperations() {
  panel::PanelConnection panel(config::LauncherConfig{}, "0.0.0");
  store::LocalStore store;
  i18n::Catalogue catalogue;
  launcher::App app(panel, store, catalogue);
  auto bound = app.binding();
  EXPECT_TRUE(bound) << bound.error().message();
  std::set<std::string> names;
  if (bound) {
    for (const auto& [name, op] : bound->operations) names.insert(name);
  }
  return names;
}

// Bound operations the page does not call, by who calls them instead.
const std::set<std::string> kCalledByOtherClients = {
    // Administrators' scripts over the headless protocol (README, "Headless
    // mode"; bench/install_bench.mjs). The page starts a run with the
    // launcher-start-update event.
    "StartUpdateProcess",
    // Tests that drive the launcher over the headless protocol. The page does
    // without them: it starts the game with the launcher-start-game event and
    // an automatic login with RequestAutoLogin.
    "StartGame",                // game_test, gui/game_window_test
    "AutoLogin",                // game_test, gui/quickbar_launcher_test
    "HasActiveGameSessions",    // game_test
    "TryAutoLogin",             // account_test
    "GetRemoteLauncherConfig",  // account_test, game_test
    "GetTurnstileSiteKey",      // account_test
    "GetCachedBonuses",         // account_test
    "GetBonusSeenKey",          // account_test
    "GetBootstrapStatus",       // bootstrap_test
    // The real-window tests through window.backend.App.
    "IsQuickBarEnabled",  // e2e/settings.test.mjs
};
// Part of the interface the launcher offers its page, though neither the page
// nor a test or script calls them today. A newly bound operation that nothing
// calls has to be added here, in plain sight.
const std::set<std::string> kCalledByNoClient = {
    "ClientTrace",
    "ConfirmAndInstall",
    "GetLauncherFacebookURL",
    "GetLauncherInstagramURL",
    "GetLauncherYouTubeURL",
    "GetUILogPath",
    "GetUpdateTracePath",
    "IsLauncherLogsEnabled",
};

class AppLifecycle : public ::testing::Test {
 protected:
  std::unique_ptr<testing::HeadlessLauncher> launch(const std::string& panelURL) {
    world_.writeLauncherEnv(world_.panelEnv(panelURL));
    return world_.launch();
  }
  testing::LauncherWorld world_{{.clientKey = "lifecycle-key"}};
  const testing::TempDir& game_ = world_.game();
};

TEST_F(AppLifecycle, EveryOperationOfEverySubsystemIsBound) {
  auto l = launch("https://127.0.0.1:9");
  // One operation of App itself and of each subsystem answers.
  EXPECT_EQ(l->call("GetCurrentDir"), core::pathToUtf8(game_.path()));
  EXPECT_EQ(l->call("GetSessionData")["isLoggedIn"], false);
  EXPECT_EQ(l->call("GetAppName"), "Corvane Launcher");
  EXPECT_EQ(l->call("GetCachedLauncherContentJSON").is_string(), true);
  EXPECT_EQ(l->call("GetCurrentLang"), "pt-br");
  EXPECT_EQ(l->finish(), 0);

  // Every operation the page calls is bound, and every bound operation is
  // called by the page or listed above.
  const std::set<std::string> page = operationsThePageCalls(CORVANE_FRONTEND_SRC);
  const std::set<std::string> bound = boundOperations();
  ASSERT_GT(page.size(), 40u) << "the page's calls were not found in " CORVANE_FRONTEND_SRC;
  for (const std::string& name : page)
    EXPECT_TRUE(bound.contains(name)) << "the page calls " << name << ", which is not bound";
  for (const std::string& name : bound) {
    EXPECT_TRUE(page.contains(name) || kCalledByOtherClients.contains(name) ||
                kCalledByNoClient.contains(name))
        << name << " is bound, but the page does not call it: list it with its clients";
  }
  for (const auto* list : {&kCalledByOtherClients, &kCalledByNoClient}) {
    for (const std::string& name : *list) {
      EXPECT_TRUE(bound.contains(name)) << name << " is listed, but not bound";
      EXPECT_FALSE(page.contains(name)) << name << " is listed, but the page calls it";
    }
  }
}

TEST_F(AppLifecycle, StartUpLaysOutTheClientFolderAndSeedsItsDefaults) {
  testing::writeText(game_ / "data" / "models.pck", "unpacked in the wrong place");
  testing::writeText(game_ / "element" / "userdata" / "systemsettings.ini", "the player's own");
  auto l = launch("https://127.0.0.1:9");
  // The default list is the one the servers subsystem now reads.
  const json groups = l->call("GetServerList");
  EXPECT_NE(groups[0]["name"], "Padrão");
  EXPECT_EQ(l->finish(), 0);
  EXPECT_TRUE(fs::is_directory(game_ / "element" / "userdata" / "Layout"));
  EXPECT_EQ(testing::readText(game_ / "element" / "userdata" / "systemsettings.ini"),
            "the player's own");
  EXPECT_TRUE(fs::exists(game_ / "corvane_data" / "userdata_seed.done"));
  EXPECT_FALSE(fs::exists(game_ / "data"));
}

TEST_F(AppLifecycle, TheEndOfInputEndsBackgroundRequestsAndAnswersTheCallsAlreadySent) {
  testing::SilentServer panel;
  // Background work: the start-up pipeline's request waits for the panel's
  // silence (up to 6 s); the end of the launcher's life ends it at once.
  auto idle = launch(panel.url("https"));
  for (int i = 0; i < 400 && panel.connections() < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(panel.connections(), 1u) << "the pipeline never reached the panel";
  const auto start = Clock::now();
  EXPECT_EQ(idle->finish(10s), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_LT(took, 2s) << "the shutdown waited " << took.count() << " ms for the panel";

  // Calls sent before the end of the input: the launcher ends once each has
  // its answer, reached within its own time limit (here: the failed request).
  auto l = launch(panel.url("https"));
  const auto login = l->post("AuthLogin", {"ana", "senha", false, ""});
  const auto news = l->post("RefreshLauncherContent");
  EXPECT_EQ(l->finish(30s), 0);
  ASSERT_TRUE(l->answered(login));
  EXPECT_EQ((*l->answered(login))["result"], "Erro de conexão com o servidor.");
  ASSERT_TRUE(l->answered(news));
  EXPECT_EQ((*l->answered(news))["result"], false);
}

}  // namespace
}  // namespace corvane
