// The launcher's life as a whole process: its bound operations come from every
// subsystem without a clash; the end of its life ends the work in flight, after
// the calls already sent have their answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/headless.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class AppLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(CORVANE_LAUNCHER_EXE, game_ / "corvane-launcher"); }
  std::unique_ptr<testing::HeadlessLauncher> launch(const std::string& panelURL) {
    testing::writeText(game_ / "launcher.env",
                       "PANEL_URL=" + panelURL + "\nLAUNCHER_CLIENT_KEY=lifecycle-key\n");
    return std::make_unique<testing::HeadlessLauncher>(
        game_ / "corvane-launcher", game_.path(), testing::isolatedLauncherEnv(runtime_.path()));
  }
  testing::TempDir game_;
  testing::TempDir runtime_;
};

TEST_F(AppLifecycle, EveryOperationOfEverySubsystemIsBound) {
  auto l = launch("https://127.0.0.1:9");
  // One operation of App itself and of each subsystem answers.
  EXPECT_EQ(l->call("GetCurrentDir"), game_.path().string());
  EXPECT_EQ(l->call("GetSessionData")["isLoggedIn"], false);
  EXPECT_EQ(l->call("GetAppName"), "Corvane Launcher");
  EXPECT_EQ(l->call("GetCachedLauncherContentJSON").is_string(), true);
  EXPECT_EQ(l->call("GetCurrentLang"), "pt-br");
  EXPECT_EQ(l->finish(), 0);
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
