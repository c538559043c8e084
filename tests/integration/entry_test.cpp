// The launcher executable started as a real process from a game folder of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::runProcess;
using testing::TempDir;

const std::map<std::string, std::optional<std::string>> kCleanEnv = {
    {"PANEL_URL", std::nullopt},
    {"LAUNCHER_CLIENT_KEY", std::nullopt},
    {"UPDATE_SERVER_URL", std::nullopt},
    {"PANEL_TLS_PIN_SHA256", std::nullopt},
    {"CORVANE_LAUNCHER_DEBUG", std::nullopt},
};

// A player's folder with the launcher in it, and a separate working folder.
struct Install {
  explicit Install(const char* exe) {
    launcher = game.path() / "corvane-launcher";
    fs::copy_file(exe, launcher);
  }
  testing::ProcessResult run(const std::vector<std::string>& args,
                             std::map<std::string, std::optional<std::string>> env = kCleanEnv) {
    ProcessOptions o;
    o.workingFolder = work.path();
    o.env = std::move(env);
    o.timeLimit = std::chrono::seconds(30);
    return runProcess(launcher, args, o);
  }
  TempDir game;
  TempDir work;
  fs::path launcher;
};

TEST(ProcessEntry, ReportsRoleDataFolderAndConfigurationButNeverTheKey) {
  Install in(CORVANE_LAUNCHER_EXE);
  testing::writeText(in.work / "launcher.env",
                     "PANEL_URL=https://127.0.0.1:8443/\n"
                     "LAUNCHER_CLIENT_KEY=local-secret-value\n"
                     "UPDATE_SERVER_URL=http://127.0.0.1:8080\n");
  const auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("role: launcher\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("data folder: " + (in.game.path() / "corvane_data").string() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("panel URL: https://127.0.0.1:8443\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("update server URL: http://127.0.0.1:8080/\n"), std::string::npos);
  EXPECT_NE(r.out.find("client key: configurada\n"), std::string::npos);
  EXPECT_EQ(r.out.find("local-secret-value"), std::string::npos);
  EXPECT_EQ(r.err.find("local-secret-value"), std::string::npos);
}

TEST(ProcessEntry, QuickBarSwitchSelectsTheQuickBarRole) {
  Install in(CORVANE_LAUNCHER_EXE);
  const auto r = in.run({"--quickbar", "--parent-pid=4321"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("role: quickbar (parent pid 4321)\n"), std::string::npos) << r.out;
}

TEST(ProcessEntry, BadConfigurationSourcesNeverStopTheProcess) {
  Install in(CORVANE_LAUNCHER_EXE);
  testing::writeText(in.work / "launcher.env", std::string("\x00\xff\xfe garbage \"\n=", 16));
  auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("panel URL: (não configurado)\n"), std::string::npos) << r.out;

  fs::remove(in.work / "launcher.env");
  fs::create_directories(in.work / "launcher.env");  // present but unreadable as text
  r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("client key: (não configurada)\n"), std::string::npos) << r.out;
}

TEST(ProcessEntry, EmbeddedDeploymentCopyIsRestoredAndOverridesTheLocalFile) {
  Install in(CORVANE_LAUNCHER_FIXTURE_EXE);
  testing::writeText(in.work / "launcher.env",
                     "PANEL_URL=https://local.invalid\nPANEL_TLS_PIN_SHA256=local-pin\n");
  const auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("panel URL: https://panel.fixture.invalid\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("update server URL: https://updates.fixture.invalid/\n"), std::string::npos);
  EXPECT_NE(r.out.find("panel TLS pin: sha256/fixture-pin\n"), std::string::npos);
  EXPECT_NE(r.out.find("client key: configurada\n"), std::string::npos);
  EXPECT_EQ(r.out.find("fixture-embedded-client-key"), std::string::npos);
}

}  // namespace
}  // namespace corvane
