// The launcher replaces itself with the panel's newer build and the new build
// starts in its place, opens its window and runs its own start-up, on a
// virtual display.
#include <gtest/gtest.h>

#include "devpanel.h"
#include "fake_client.h"
#include "platform/process.h"
#include "support/headless.h"
#include "support/process.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::waitFor;

TEST(SelfUpdate, TheNewBuildTakesThePlaceOfTheOldAndStartsUp) {
  testing::TempDir game, runtime;
  const fs::path exe = game / "corvane-launcher";
  fs::copy_file(CORVANE_LAUNCHER_EXE, exe);
  // The panel publishes the same program as a newer version.
  devpanel::Options o;
  o.clientKey = "self-update-key";
  o.fixture = json::parse(testing::readText(CORVANE_FIXTURES "/devpanel.json"));
  o.fixture["config"]["update_server_url"] = "";
  o.launcherFile = fs::path(CORVANE_LAUNCHER_EXE);
  o.launcherVersion = "9.0.0";
  devpanel::DevPanel panel(o);
  ASSERT_TRUE(panel.start());
  testing::writeText(runtime / "ca.pem", panel.certificates().caPem);
  testing::writeText(game / "launcher.env", "PANEL_URL=" + panel.baseURL() +
                                                "\nLAUNCHER_CLIENT_KEY=self-update-key\n" +
                                                "PANEL_TLS_PIN_SHA256=sha256/" +
                                                panel.certificates().leafSpkiSha256 + "\n");
  auto env = testing::isolatedLauncherEnv(runtime.path());
  env["SSL_CERT_FILE"] = (runtime / "ca.pem").string();
  env["CORVANE_LAUNCHER_DEBUG"] = "1";
  env["DISPLAY"] = std::getenv("DISPLAY");
  testing::HeadlessLauncher old(exe, game.path(), env);

  // The old one closes by itself; the new one opens its window.
  const auto uiLog = [&] { return testing::readText(game / "corvane_data" / "launcher_ui.log"); };
  ASSERT_TRUE(waitFor([&] { return uiLog().find("bootstrap complete") != std::string::npos; },
                      std::chrono::seconds(90)))
      << uiLog();
  EXPECT_EQ(old.finish(), 0);
  EXPECT_EQ(panel.launcherDownloads(), 1);
  EXPECT_FALSE(fs::exists(exe.string() + ".old"));
  EXPECT_FALSE(fs::exists(exe.string() + ".new"));  // the staged build was renamed into place
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Exactly one run completed: the new build's (the old one handed over at 32 %).
  const std::string log = uiLog();
  EXPECT_EQ(log.find("bootstrap complete"), log.rfind("bootstrap complete"));

  const auto found = testing::runProcess("/usr/bin/pgrep", {"-f", "^" + exe.string() + "$"}, {});
  ASSERT_EQ(found.exitCode, 0) << "the new build is not running";
  std::vector<std::int64_t> pids;
  for (std::size_t at = 0; at < found.out.size();) {
    const auto end = found.out.find('\n', at);
    pids.push_back(std::stoll(found.out.substr(at, end - at)));
    (void)platform::killProcess(pids.back());
    at = end == std::string::npos ? found.out.size() : end + 1;
  }
  // Until each has ended: an ending process loses its command line before it
  // lets go of its files, the instance lock among them.
  for (const auto pid : pids) ASSERT_TRUE(waitFor([&] { return !platform::processRunning(pid); }));

  // The launcher states the version it now has.
  env.erase("DISPLAY");
  testing::HeadlessLauncher next(exe, game.path(), env);
  EXPECT_EQ(next.call("GetLauncherVersion"), "9.0.0");
  EXPECT_EQ(next.finish(), 0);
  EXPECT_NE(next.errors().find("corvane-launcher 9.0.0 role=launcher"), std::string::npos)
      << next.errors();
}

}  // namespace
}  // namespace corvane
