// The launcher executable started as a real process from a game folder of its
// own, in its headless form (JSON lines on stdio), so that no display is needed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/path_text.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProcessOptions;
using testing::runProcess;
using testing::TempDir;

// A player's folder with the launcher in it, a separate working folder, and a
// private runtime folder for the single-instance lock.
struct Install {
  explicit Install(const char* exe) {
    launcher = game.path() / "corvane-launcher";
    fs::copy_file(core::pathFromUtf8(exe), launcher);
  }
  testing::ProcessResult run(std::vector<std::string> args, std::string input = {}) {
    ProcessOptions o;
    o.workingFolder = work.path();
    // Each variable set to nullopt is left out of the child's environment, so the host's panel,
    // key, update and debug settings, or a display, cannot reach the launcher. XDG_RUNTIME_DIR
    // points at a private folder, so the single-instance lock never meets another launcher on the
    // machine.
    o.env = {
        {"PANEL_URL", std::nullopt},
        {"LAUNCHER_CLIENT_KEY", std::nullopt},
        {"UPDATE_SERVER_URL", std::nullopt},
        {"PANEL_TLS_PIN_SHA256", std::nullopt},
        {"CORVANE_LAUNCHER_DEBUG", std::nullopt},
        {"DISPLAY", std::nullopt},
        {"XDG_RUNTIME_DIR", core::pathToUtf8(runtime.path())},
    };
    o.input = std::move(input);
    // Bounds each run at 30 seconds, so a launcher that never ends cannot hold up the suite.
    o.timeLimit = std::chrono::seconds(30);
    // Every run is headless: callers pass only their extra switches, and "--headless" always goes
    // first.
    args.insert(args.begin(), "--headless");
    return runProcess(launcher, args, o);
  }
  TempDir game;
  TempDir work;
  TempDir runtime;
  fs::path launcher;
};

// Parses standard output as one JSON document per line. A line that is not JSON makes json::parse
// throw, so stray output fails the test. Empty output gives an empty vector.
std::vector<json> lines(const std::string& out) {
  std::vector<json> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(json::parse(l));
  return v;
}

TEST(ProcessEntry, HeadlessAnswersCallsTakesEventsAndEndsWithItsInput) {
  Install in(CORVANE_LAUNCHER_EXE);
  // A leftover ".old" build beside the launcher is expected to be gone once the run ends.
  testing::writeText(in.game / "corvane-launcher.old", "previous build");
  // The emitted event gets no answer. The "not json" line is answered with a null id. End of input
  // ends the process with code 0.
  const auto r = in.run({}, R"({"id":1,"call":"GetCurrentDir","args":[]}
{"emit":"launcher-client-trace","args":["clicked"]}
{"id":2,"call":"GetGameInstallDir"}
{"id":3,"call":"NoSuchOperation","args":[]}
not json
)");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Calls run concurrently: answers are matched by id.
  std::map<std::string, json> byId;
  // Keys are the id's JSON dump, so numeric id 1 becomes "1", and a missing or null id becomes
  // "null". A second answer with the same id would overwrite the first and lower the size count.
  for (const auto& l : lines(r.out)) byId[l["id"].dump()] = l;
  EXPECT_EQ(byId["1"]["result"], core::pathToUtf8(in.game.path()));
  EXPECT_EQ(byId["2"]["result"], core::pathToUtf8(in.game.path() / "element"));
  EXPECT_EQ(byId["3"]["error"], "operação desconhecida: App.NoSuchOperation");
  EXPECT_EQ(byId["null"]["error"], "linha inválida: não é um objeto JSON");
  // Four answers: the three calls and the unparsable line.
  EXPECT_EQ(byId.size(), 4u);
  EXPECT_FALSE(fs::exists(in.game / "corvane-launcher.old"));
  // Running the launcher creates the element subfolder that GetGameInstallDir answers.
  EXPECT_TRUE(fs::is_directory(in.game / "element"));
}

TEST(ProcessEntry, HeadlessRefusesDeepAndHugeLinesAndAnswersTheNextOne) {
  Install in(CORVANE_LAUNCHER_EXE);
  // nest(3) yields "[[[]]]": n opening brackets, then n closing ones, n levels deep.
  const auto nest = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  std::string input;
  // Nested 100000 deep in args, then in the id: refused before any parsing.
  input += R"({"id":1,"call":"GetCurrentDir","args":)" + nest(100000) + "}\n";
  // Here the deep value is the id itself, so the refusal cannot echo an id and is answered with
  // null.
  input += R"({"id":)" + nest(100000) + R"(,"call":"GetCurrentDir","args":[]})" + "\n";
  // 2 MiB on one line: refused at 1 MiB, the rest skipped.
  input += R"({"id":2,"call":"GetCurrentDir","args":[")" + std::string(2 << 20, 'x') + "\"]}\n";
  // The deepest line taken (64 levels), and a plain call.
  input += R"({"id":4,"call":"GetCurrentDir","args":)" + nest(63) + "}\n";
  // Answering this plain call after the refused lines shows the reader kept its place in the
  // stream.
  input += R"({"id":3,"call":"GetCurrentDir","args":[]})" + std::string("\n");
  const auto r = in.run({}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, json> byId;
  for (const auto& l : lines(r.out)) byId[l["id"].dump()] = l;
  EXPECT_EQ(byId["1"]["error"], "linha recusada: JSON aninhado demais");
  EXPECT_EQ(byId["null"]["error"], "linha recusada: JSON aninhado demais");
  EXPECT_EQ(byId["2"]["error"], "linha recusada: maior que 1 MiB");
  EXPECT_EQ(byId["4"]["result"], core::pathToUtf8(in.game.path()));
  EXPECT_EQ(byId["3"]["result"], core::pathToUtf8(in.game.path()));
  // Five distinct ids: 1, null, 2, 4 and 3. The failure message shows only the first 2000
  // characters of output.
  EXPECT_EQ(byId.size(), 5u) << r.out.substr(0, 2000);
}

TEST(ProcessEntry, ReportsRoleDataFolderAndConfigurationButNeverTheKey) {
  Install in(CORVANE_LAUNCHER_EXE);
  // The configuration file is read from the working folder, not from the game folder.
  testing::writeText(in.work / "launcher.env",
                     "PANEL_URL=https://127.0.0.1:8443/\n"
                     "LAUNCHER_CLIENT_KEY=local-secret-value\n"
                     "UPDATE_SERVER_URL=http://127.0.0.1:8080\n");
  const auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With empty input, nothing is answered, so standard output stays empty.
  EXPECT_EQ(r.out, "");  // standard output carries protocol lines only
  EXPECT_NE(r.err.find(" role=launcher headless "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" data=" + core::pathToUtf8(in.game.path() / "corvane_data") + " "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" panel=https://127.0.0.1:8443 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" update=http://127.0.0.1:8080/ "), std::string::npos);
  // Only whether a key is set is reported; the next check proves its value is never printed.
  EXPECT_NE(r.err.find(" client-key=configurada\n"), std::string::npos);
  EXPECT_EQ(r.err.find("local-secret-value"), std::string::npos);
}

TEST(ProcessEntry, ALocalFileSetsOnlyTheLaunchersKeysAndAnUnsignedPlainHostIsNamed) {
  Install in(CORVANE_LAUNCHER_EXE);
  // Two of these keys are outside the launcher's own set. They are named as ignored in stderr and
  // in the data folder's log, and take effect only from the environment.
  testing::writeText(in.work / "launcher.env",
                     "UPDATE_SERVER_URL=http://127.0.0.1:8080\n"
                     "CORVANE_WINE=/tmp/planted-wine\n"
                     "SSL_CERT_FILE=/tmp/planted-ca.pem\n");
  const auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" update=http://127.0.0.1:8080/ "), std::string::npos) << r.err;
  const std::string ignored =
      "launcher.env: chaves ignoradas (valem só do ambiente): CORVANE_WINE, SSL_CERT_FILE";
  EXPECT_NE(r.err.find(ignored), std::string::npos) << r.err;
  const std::string log = testing::readText(in.game / "corvane_data" / "launcher_ui.log");
  EXPECT_NE(log.find(ignored), std::string::npos) << log;
  EXPECT_NE(log.find("servidor de atualização sem assinatura por http:// "
                     "(http://127.0.0.1:8080/)"),
            std::string::npos)
      << log;
}

TEST(ProcessEntry, QuickBarSwitchSelectsTheQuickBarRole) {
  Install in(CORVANE_LAUNCHER_EXE);
  // The value of --parent-pid is echoed in the role line.
  const auto r = in.run({"--quickbar", "--parent-pid=4321"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" role=quickbar (parent pid 4321) "), std::string::npos) << r.err;
}

TEST(ProcessEntry, BadConfigurationSourcesNeverStopTheProcess) {
  Install in(CORVANE_LAUNCHER_EXE);
  // Passing 16 keeps every byte, including the leading NUL that would otherwise make the string
  // empty. The literal has 15 visible bytes, so the 16th is its terminating NUL.
  testing::writeText(in.work / "launcher.env", std::string("\x00\xff\xfe garbage \"\n=", 16));
  auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" panel=(não configurado) "), std::string::npos) << r.err;

  fs::remove(in.work / "launcher.env");
  // A directory at the file's path makes reading it as text fail. Startup still succeeds, with no
  // key configured.
  fs::create_directories(in.work / "launcher.env");  // present but unreadable as text
  r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" client-key=(não configurada)\n"), std::string::npos) << r.err;
}

TEST(ProcessEntry, EmbeddedDeploymentCopyIsRestoredAndOverridesTheLocalFile) {
  // This build carries an embedded deployment configuration. Its panel, update host, pin and key
  // win over the working folder's launcher.env.
  Install in(CORVANE_LAUNCHER_FIXTURE_EXE);
  testing::writeText(in.work / "launcher.env",
                     "PANEL_URL=https://local.invalid\nPANEL_TLS_PIN_SHA256=local-pin\n");
  const auto r = in.run({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" panel=https://panel.fixture.invalid "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" update=https://updates.fixture.invalid/ "), std::string::npos);
  EXPECT_NE(r.err.find(" pin=sha256/fixture-pin "), std::string::npos);
  EXPECT_NE(r.err.find(" client-key=configurada\n"), std::string::npos);
  EXPECT_EQ(r.err.find("fixture-embedded-client-key"), std::string::npos);
}

TEST(ProcessEntry, HeadlessRefusesToRunBesideARunningLauncher) {
  Install in(CORVANE_LAUNCHER_EXE);
  // Hold the launcher's lock the way a running launcher does.
  const auto lockFile = in.runtime.path() / "corvane-6f0c2a4e-93b1-4d7e-a8c5-1e2f7b9d3c60.lock";
  // O_CLOEXEC keeps the descriptor out of the launcher started below. LOCK_NB makes flock fail at
  // once instead of waiting if the file is already locked.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto r = in.run({}, R"({"id":1,"call":"GetCurrentDir"})"
                            "\n");
  ::close(fd);
  // A refused start exits with code 1 and writes no protocol line, even though a call was sent.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("outra instância do launcher está em execução"), std::string::npos) << r.err;
}

TEST(ProcessEntry, ALauncherOnAGameFolderAnotherLauncherHoldsIsRefused) {
  Install in(CORVANE_LAUNCHER_EXE);
  // A launcher of this game folder running under another user, or with a
  // runtime folder of its own, holds the folder's lock.
  fs::create_directories(in.game / "corvane_data");
  // This second lock sits in the game folder's data folder, so it is seen whatever the user or
  // runtime folder. Either lock alone refuses a start.
  const auto lockFile = in.game / "corvane_data" / "launcher.lock";
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto r = in.run({}, R"({"id":1,"call":"GetCurrentDir"})"
                      "\n");
  ::close(fd);
  // The runtime folder here is free, so the refusal comes from the game folder's lock alone.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("outra instância do launcher está em execução"), std::string::npos) << r.err;
  // Once it has ended, the folder is free.
  r = in.run({}, R"({"id":1,"call":"GetCurrentDir"})"
                 "\n");
  // Once close has released the lock, the same install starts and ends normally.
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace corvane
