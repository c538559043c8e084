// The launcher's update subsystem as a player's launcher runs it: the headless
// launcher against the test file host, its events read as the page reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "crypto/crypto.h"
#include "crypto/signature.h"
#include "publish.h"
#include "support/client_files.h"
#include "support/eventually.h"
#include "support/headless.h"
#include "support/launcher_world.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/zero_files.h"
#include "synth_client.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class LauncherUpdate : public ::testing::Test {
 protected:
  void SetUp() override { world_.writeLauncherEnv(hostEnv()); }
  // launcher.env: no panel (a closed port), the test host, the given update keys.
  testing::LauncherEnvFile hostEnv(const std::string& keys = "") const {
    testing::LauncherEnvFile env = world_.panelEnv("https://127.0.0.1:9");
    env.updateServerURL = host_.baseURL();
    env.updatePublicKey = keys;
    return env;
  }
  std::unique_ptr<testing::HeadlessLauncher> launch() { return world_.launch(); }
  // Waits (bounded) for an event whose payload satisfies `want`.
  static bool waitForEvent(testing::HeadlessLauncher& l, const std::string& name,
                           const std::function<bool(const json&)>& want,
                           std::chrono::seconds limit = 60s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      for (const auto& args : l.events(name)) {
        if (args.is_array() && !args.empty() && want(args[0])) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static bool waitForCount(testing::HeadlessLauncher& l, const std::string& name, std::size_t n,
                           std::chrono::seconds limit = 60s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && l.events(name).size() < n) std::this_thread::sleep_for(20ms);
    return l.events(name).size() >= n;
  }
  // Ends the launcher's input and checks that it went at once and cleanly.
  static void expectPromptExit(testing::HeadlessLauncher& l) {
    const auto start = Clock::now();
    EXPECT_EQ(l.finish(10s), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took, 2s) << "the shutdown took " << took.count() << " ms";
  }
  fs::path record() const { return game_ / "element" / "corvane_data" / "update_state.json"; }
  fs::path client() const { return game_ / "element"; }

  // Version `v` of the small synthetic client, published to the host over the
  // previous one, with the host's server list (zipped, as some hosts serve it).
  void publish(int v, const crypto::SigningKey* key = nullptr) {
    synthclient::Shape shape;
    shape.files = 160;
    shape.totalBytes = 12u << 20;
    ASSERT_TRUE(synthclient::writeClient(versions_ / std::to_string(v), v, shape));
    std::optional<fs::path> previous;
    if (v > 1) previous = versions_ / std::to_string(v - 1);
    ASSERT_TRUE(world_.publishClient(v, versions_ / std::to_string(v), previous, key));
    ASSERT_TRUE(synthclient::writeHostServerList(hostDir_ / "serverlist.txt", v, /*zipped=*/true));
    if (key != nullptr) {
      ASSERT_TRUE(publish::signFile(hostDir_ / "serverlist.txt", *key));
    }
  }
  // Every file of version `v` outside the user data is in the client, byte for byte.
  void expectClientIs(int v) {
    testing::expectClientIs(client(), versions_ / std::to_string(v), 100);
  }
  // Progress reached the page at the forwarder's pace (ten a second), not once
  // per report of the run, and the last one carried the end of the run. The
  // times are when this process read the events, which a loaded machine
  // bunches: the bound is twice the pace, still far below one per report.
  static void expectProgressPaced(testing::HeadlessLauncher& l) {
    const auto times = l.eventTimes("update-progress");
    ASSERT_FALSE(times.empty());
    const auto span = times.back() - times.front();
    EXPECT_LE(times.size(), static_cast<std::size_t>(span / 50ms) + 5);
    EXPECT_EQ(l.events("update-progress").back()[0].value("state", ""), "COMPLETED");
  }

  // Version `v` on the host: one 1 GiB file of zeros, data/huge.pck.
  void publishOneHugeFile(int v) {
    testing::writeZeros(hostDir_ / "data" / "huge.pck", 1ull << 30);
    testing::writeText(hostDir_ / "version.sw", std::to_string(v) + "\n");
    testing::writeText(
        hostDir_ / "manifest.json",
        json{{"version", v},
             {"files",
              {{"data/huge.pck", {{"size", 1ull << 30}, {"hash", testing::kZeros1GiBSha256}}}}}}
            .dump());
  }
  // Version 1 on the host: one 32 MiB file, data/big.pck, whose bytes it answers.
  std::string publishOneBigFile() {
    std::string body(32u << 20, 'c');
    testing::writeText(hostDir_ / "data" / "big.pck", body);
    testing::writeText(hostDir_ / "version.sw", "1\n");
    testing::writeText(
        hostDir_ / "manifest.json",
        json{{"version", 1},
             {"files",
              {{"data/big.pck", {{"size", body.size()}, {"hash", crypto::sha256Hex(body)}}}}}}
            .dump());
    return body;
  }
  // launcher.env for the test host, with the given update keys.
  void configureKeys(const std::string& keys) { world_.writeLauncherEnv(hostEnv(keys)); }
  // Picks `path` in the manual package's file dialog (empty: cancels it) and
  // answers what InstallUpdateManual answered.
  static json chooseManualPackage(testing::HeadlessLauncher& l, const std::string& path) {
    const std::size_t before = l.dialogs().size();
    const auto id = l.post("InstallUpdateManual");
    for (int i = 0; i < 1000 && l.dialogs().size() == before; ++i)
      std::this_thread::sleep_for(10ms);
    const auto dialogs = l.dialogs();
    EXPECT_EQ(dialogs.size(), before + 1);
    if (dialogs.size() == before) return json();
    EXPECT_EQ(dialogs.back()["title"], "Instalar Patch Manual (.vpak)");
    EXPECT_EQ(dialogs.back()["filters"][0]["patterns"], json::array({"*.vpak"}));
    l.answerDialog(dialogs.back()["dialog"].get<std::int64_t>(), path);
    for (int i = 0; i < 3000 && !l.answered(id); ++i) std::this_thread::sleep_for(10ms);
    return l.answered(id).value_or(json()).value("result", json());
  }

  testing::LauncherWorld world_{{.clientKey = "update-key", .updateHost = true}};
  const testing::TempDir& game_ = world_.game();
  const testing::TempDir& runtime_ = world_.runtime();
  const testing::TempDir& hostDir_ = world_.hostDir();
  updatehost::UpdateHost& host_ = world_.host();
  testing::TempDir versions_;
};

TEST_F(LauncherUpdate, AFullInstallFromNothingThenAnUpdateThatKeepsThePlayersSettings) {
  publish(1);
  auto l = launch();
  EXPECT_EQ(l->call("CheckSystemStatus")["state"], "NEED_INSTALL");
  // The default user data was laid down at start-up, before any client.
  EXPECT_TRUE(fs::exists(client() / "userdata" / "currentserver.ini"));
  EXPECT_TRUE(fs::exists(game_ / "corvane_data" / "userdata_seed.done"));

  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}),
            "Atualização já em andamento. Aguarde ou pause antes de tentar novamente.");
  ASSERT_TRUE(waitForEvent(*l, "update-complete", [](const json& v) { return v == true; }))
      << l->errors();
  ASSERT_TRUE(waitForEvent(*l, "serverlist-updated", [](const json& v) { return v == true; }));
  expectProgressPaced(*l);
  expectClientIs(1);
  EXPECT_TRUE(testing::readText(client() / "userdata/server/serverlist.txt") ==
              synthclient::hostServerList(1));
  json s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "READY");
  EXPECT_EQ(s["localVersion"], "1");

  // The player changes their settings and drops a default file; the host
  // publishes version 2, whose package carries settings and a list of its own.
  testing::writeText(client() / "userdata" / "systemsettings.ini", "[Video]\r\nRenderWid=1920\r\n");
  fs::remove(client() / "userdata" / "currentserver.ini");
  publish(2);
  s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "NEED_UPDATE");
  EXPECT_EQ(s["remoteVersion"], "2");
  l->emit("launcher-start-update", {"UPDATE"});  // as the page starts it
  ASSERT_TRUE(waitForCount(*l, "serverlist-updated", 2)) << l->errors();
  EXPECT_EQ(l->events("update-complete").size(), 2u);
  expectClientIs(2);
  EXPECT_EQ(testing::readText(client() / "userdata" / "systemsettings.ini"),
            "[Video]\r\nRenderWid=1920\r\n");
  EXPECT_TRUE(testing::readText(client() / "userdata/server/serverlist.txt") ==
              synthclient::hostServerList(2));
  EXPECT_EQ(l->call("CheckSystemStatus")["localVersion"], "2");
  EXPECT_EQ(host_.requests("/update_v2.vpak"), 1);
  EXPECT_EQ(l->finish(), 0);

  // The defaults were seeded once: the file the player dropped stays dropped.
  auto next = launch();
  EXPECT_EQ(next->call("CheckSystemStatus")["state"], "READY");
  EXPECT_FALSE(fs::exists(client() / "userdata" / "currentserver.ini"));

  // An INSTALL over a present client starts from the recorded version.
  publish(3);
  EXPECT_EQ(next->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(*next, "update-complete", [](const json& v) { return v == true; }))
      << next->errors();
  expectClientIs(3);
  EXPECT_EQ(host_.requests("/update_v3.vpak"), 1);
  EXPECT_EQ(host_.requests("/full_v3.vpak"), 0);
  EXPECT_EQ(next->finish(), 0);
}

TEST_F(LauncherUpdate, TheFirstInstallSaysItSeededTheDefaultsOnlyWhenItDid) {
  publish(1);
  testing::HeadlessLauncher l(world_.launcherExe(), game_.path(),
                              world_.launcherEnv({.debug = true}));
  // The defaults were laid down at start-up: the install seeds nothing more.
  EXPECT_EQ(l.call("CheckSystemStatus")["state"], "NEED_INSTALL");
  ASSERT_TRUE(fs::exists(game_ / "corvane_data" / "userdata_seed.done"));
  EXPECT_EQ(l.call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(l, "update-complete", [](const json& v) { return v == true; }))
      << l.errors();
  ASSERT_TRUE(waitForEvent(l, "serverlist-updated", [](const json& v) { return v == true; }));
  EXPECT_EQ(l.finish(), 0);
  const std::string trace = testing::readText(game_ / "corvane_data" / "updater_trace.log");
  EXPECT_NE(trace.find("Process localVer=0 mode=INSTALL"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("userdata seed: first install"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("userdata padrão aplicada"), std::string::npos) << trace;
}

TEST_F(LauncherUpdate, AFirstInstallThatSeedsTheDefaultsSaysSo) {
  publish(1);
  testing::HeadlessLauncher l(world_.launcherExe(), game_.path(),
                              world_.launcherEnv({.debug = true}));
  EXPECT_EQ(l.call("CheckSystemStatus")["state"], "NEED_INSTALL");
  // The seeding of the start-up and of the run's start undone while the
  // package comes (held for a moment by the host): the install's end seeds.
  host_.misbehave("/full_v1.vpak",
                  updatehost::Misbehaviour{.times = 1, .stallAt = 64 * 1024, .stallFor = 1500ms});
  EXPECT_EQ(l.call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(l, "update-progress",
                           [](const json& e) { return e.value("state", "") == "DOWNLOADING"; }));
  fs::remove(game_ / "corvane_data" / "userdata_seed.done");
  ASSERT_TRUE(waitForEvent(l, "update-complete", [](const json& v) { return v == true; }))
      << l.errors();
  ASSERT_TRUE(waitForEvent(l, "serverlist-updated", [](const json& v) { return v == true; }));
  EXPECT_EQ(l.finish(), 0);
  EXPECT_TRUE(fs::exists(game_ / "corvane_data" / "userdata_seed.done"));
  const std::string trace = testing::readText(game_ / "corvane_data" / "updater_trace.log");
  EXPECT_NE(trace.find("userdata seed: first install"), std::string::npos) << trace;
  EXPECT_NE(trace.find("userdata padrão aplicada (instalação inicial)"), std::string::npos)
      << trace;
}

TEST_F(LauncherUpdate, AnInstallStoppedByTheShutdownResumesInTheNextLauncher) {
  publishOneHugeFile(1);
  host_.misbehave("/data/huge.pck",
                  updatehost::Misbehaviour{.times = 1, .dripBytesPerSecond = 8'000'000});

  auto first = launch();
  EXPECT_EQ(first->call("CheckSystemStatus")["state"], "NEED_INSTALL");
  EXPECT_EQ(first->call("StartUpdateProcess", {"INSTALL"}), "");
  EXPECT_EQ(first->call("StartUpdateProcess", {"INSTALL"}),
            "Atualização já em andamento. Aguarde ou pause antes de tentar novamente.");
  ASSERT_TRUE(waitForEvent(*first, "update-progress", [](const json& e) {
    return e.value("state", "") == "DOWNLOADING" && e.value("filename", "") == "huge.pck";
  }));
  expectPromptExit(*first);
  EXPECT_TRUE(first->events("update-complete").empty());
  EXPECT_TRUE(fs::exists(record()));  // still interrupted
  const auto kept = fs::file_size(game_ / "element" / "data" / "huge.pck.part");
  EXPECT_GT(kept, 0u);

  auto second = launch();
  const json status = second->call("CheckSystemStatus");
  EXPECT_EQ(status["isInterrupted"], true);
  EXPECT_EQ(status["message"], "Instalação pausada detectada. Clique para continuar.");
  second->emit("launcher-start-update", {"INSTALL"});  // as the page starts it
  ASSERT_TRUE(waitForEvent(
      *second, "update-complete", [](const json& v) { return v == true; }, 120s))
      << second->errors();
  EXPECT_EQ(fs::file_size(game_ / "element" / "data" / "huge.pck"), 1ull << 30);
  EXPECT_EQ(host_.rangesSeen("/data/huge.pck").back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(second->finish(), 0);
}

TEST_F(LauncherUpdate, TheEndOfInputStopsTheRunButAnswersTheCallsAlreadySentInFull) {
  // An install left unfinished; the host announces version 3 and serves its
  // large file slowly.
  publishOneHugeFile(3);
  host_.misbehave("/data/huge.pck", updatehost::Misbehaviour{.dripBytesPerSecond = 8'000'000});
  const std::string interrupted = R"({"remoteVersion":"3","startedAt":1,"pendingCount":3})";

  // The status asked with the input held open, and in the one-shot form
  // (`echo '{...}' | corvane-launcher --headless`): the same full answer.
  struct Form {
    const char* name;
    bool inputEndsWithTheCall;
  };
  for (const Form f : {Form{"input held open", false}, Form{"one-shot", true}}) {
    SCOPED_TRACE(f.name);
    testing::writeText(record(), interrupted);
    auto l = launch();
    const auto id = l->post("CheckSystemStatus");
    if (!f.inputEndsWithTheCall) {
      ASSERT_TRUE(testing::eventually([&] { return l->answered(id).has_value(); }));
    }
    EXPECT_EQ(l->finish(), 0);
    const json s = l->answered(id).value_or(json()).value("result", json());
    EXPECT_EQ(s["state"], "NEED_INSTALL");
    EXPECT_EQ(s["remoteVersion"], "3");
    EXPECT_EQ(s["isInterrupted"], true);
    EXPECT_EQ(s["message"], "Instalação pausada detectada. Clique para continuar.");
    EXPECT_TRUE(fs::exists(record()));
  }

  // A run in progress when the input ends stops (it would take two minutes
  // more) and keeps its record; the call sent just before the end is answered
  // in full, the run still going.
  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(*l, "update-progress", [](const json& e) {
    return e.value("state", "") == "DOWNLOADING" && e.value("filename", "") == "huge.pck";
  }));
  const auto id = l->post("CheckSystemStatus");
  EXPECT_EQ(l->finish(30s), 0);
  const json s = l->answered(id).value_or(json()).value("result", json());
  EXPECT_EQ(s["remoteVersion"], "3");
  EXPECT_EQ(s["isUpdating"], true);
  EXPECT_TRUE(l->events("update-complete").empty());
  EXPECT_TRUE(fs::exists(record()));
}

TEST_F(LauncherUpdate, APausedUpdateIsReportedAndResumesFromWhatItHad) {
  // A client at version 1 that version 2 grows by a large file.
  testing::writeText(client() / "x64" / "ElementClient_64.exe", "MZ");
  testing::writeZeros(hostDir_ / "data" / "big.pck", 128ull << 20);
  testing::writeText(hostDir_ / "version.sw", "2\n");
  testing::writeText(
      hostDir_ / "manifest.json",
      json{{"version", 2},
           {"files",
            {{"data/big.pck", {{"size", 128ull << 20}, {"hash", testing::kZeros128MiBSha256}}},
             {"x64/ElementClient_64.exe", {{"size", 2}, {"hash", crypto::sha256Hex("MZ")}}}}}}
          .dump());
  host_.misbehave("/data/big.pck",
                  updatehost::Misbehaviour{.times = 1, .dripBytesPerSecond = 8'000'000});

  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"UPDATE"}), "");
  ASSERT_TRUE(waitForEvent(*l, "update-progress", [](const json& e) {
    return e.value("state", "") == "DOWNLOADING" && e.value("filename", "") == "big.pck";
  }));
  l->call("PauseUpdate");
  ASSERT_TRUE(waitForEvent(*l, "update-paused", [](const json& v) { return v == true; }));
  EXPECT_TRUE(l->events("update-complete").empty());
  json s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "NEED_UPDATE");
  EXPECT_EQ(s["isInterrupted"], true);
  EXPECT_EQ(s["isUpdating"], false);
  EXPECT_EQ(s["message"], "Atualização pausada detectada. Clique para continuar.");
  const auto kept = fs::file_size(client() / "data" / "big.pck.part");
  EXPECT_GT(kept, 0u);

  EXPECT_EQ(l->call("StartUpdateProcess", {"UPDATE"}), "");
  ASSERT_TRUE(waitForEvent(
      *l, "update-complete", [](const json& v) { return v == true; }, 120s))
      << l->errors();
  EXPECT_EQ(host_.rangesSeen("/data/big.pck").back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(fs::file_size(client() / "data" / "big.pck"), 128ull << 20);
  s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "READY");
  EXPECT_EQ(s["isInterrupted"], false);
  EXPECT_EQ(l->finish(), 0);
}

// A small file system of its own (tmpfs), as root may mount it; skipped where
// mounting is not allowed.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, std::uintmax_t bytes) : at_(at) {
    fs::create_directories(at);
    const auto r = testing::runProcess(
        "/bin/mount",
        {"-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", core::pathToUtf8(at)}, {});
    mounted_ = r.exitCode == 0;
    why_ = r.err;
  }
  ~SmallDisk() {
    if (mounted_) testing::runProcess("/bin/umount", {"-l", core::pathToUtf8(at_)}, {});
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(LauncherUpdate, AFullDiskIsToldBeforeTheInstallAndTheRunFailsWithoutHarm) {
  const fs::path folder = game_ / "small";
  const auto exeSize = fs::file_size(CORVANE_LAUNCHER_EXE);
  SmallDisk disk(folder, exeSize + (8u << 20));
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs here: " << disk.why();
  fs::copy_file(game_ / "corvane-launcher", folder / "corvane-launcher");
  fs::copy_file(game_ / "launcher.env", folder / "launcher.env");
  testing::writeZeros(hostDir_ / "data" / "big.pck", 128ull << 20);
  testing::writeText(hostDir_ / "version.sw", "1\n");
  testing::writeText(
      hostDir_ / "manifest.json",
      json{{"version", 1},
           {"files",
            {{"data/big.pck", {{"size", 128ull << 20}, {"hash", testing::kZeros128MiBSha256}}}}}}
          .dump());

  testing::HeadlessLauncher l(folder / "corvane-launcher", folder, world_.launcherEnv());
  const json r = l.call("PreflightInstall");
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["required_gb"], 40.0);
  EXPECT_LT(r["free_bytes"].get<std::int64_t>(), 9 << 20);
  EXPECT_EQ(r["message"], "Espaço insuficiente! Disponível: ~0.0 GB | Necessário: ~40.0 GB");

  // Started anyway (the page lets the player try): the run fails and says why,
  // with what to do, after its last progress.
  EXPECT_EQ(l.call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(l, "update-error", [](const json&) { return true; })) << l.errors();
  EXPECT_EQ(l.events("update-error").front()[0],
            "O disco está cheio. Libere espaço no disco do jogo e clique no botão principal para "
            "continuar de onde parou.");
  EXPECT_TRUE(l.events("update-complete").empty());
  const auto progress = l.eventTimes("update-progress");
  if (!progress.empty()) {
    EXPECT_LE(progress.back(), l.eventTimes("update-error").front());
  }
  EXPECT_EQ(l.call("CheckSystemStatus")["isUpdating"], false);
  EXPECT_EQ(l.finish(), 0);
}

TEST_F(LauncherUpdate, AVerificationStoppedByTheShutdownCompletesInTheNextLauncher) {
  json files = json::object();
  for (int i = 0; i < 16; ++i) {
    const std::string rel = "data/part" + std::to_string(i) + ".pck";
    testing::writeZeros(game_ / "element" / core::pathFromUtf8(rel), 128ull << 20);
    files[rel] = {{"size", 128ull << 20}, {"hash", testing::kZeros128MiBSha256}};
  }
  testing::writeText(hostDir_ / "version.sw", "1\n");
  testing::writeText(hostDir_ / "manifest.json", json{{"version", 1}, {"files", files}}.dump());

  auto first = launch();
  first->call("VerifyFiles");
  ASSERT_TRUE(waitForEvent(*first, "update-progress", [](const json& e) {
    return e.value("filename", "") == "Verificando arquivos...";
  }));
  expectPromptExit(*first);
  EXPECT_TRUE(first->events("update-complete").empty());

  auto second = launch();
  second->call("VerifyFiles");
  ASSERT_TRUE(waitForEvent(
      *second, "update-complete", [](const json& v) { return v == true; }, 120s))
      << second->errors();
  EXPECT_TRUE(waitForEvent(*second, "update-progress",
                           [](const json& e) { return e.value("message", "") == "Cliente OK"; }));
  EXPECT_EQ(second->finish(), 0);
}

TEST_F(LauncherUpdate, ARunStartedAfterAResetWaitsForTheOldOneAndCompletes) {
  const std::string body = publishOneBigFile();
  host_.misbehave("/data/big.pck",
                  updatehost::Misbehaviour{.times = 1, .dripBytesPerSecond = 4'000'000});

  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(*l, "update-progress",
                           [](const json& e) { return e.value("filename", "") == "big.pck"; }));
  l->call("ResetUpdateLock");  // the page thinks the run is stuck
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(
      *l, "update-complete", [](const json& v) { return v == true; }, 120s))
      << l->errors();
  // The old run ended paused before the new one touched the client folder.
  EXPECT_EQ(l->events("update-paused").size(), 1u);
  EXPECT_EQ(l->events("update-complete").size(), 1u);
  EXPECT_TRUE(testing::readText(game_ / "element" / "data" / "big.pck") == body);
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(LauncherUpdate, APauseRightAfterAResetAndANewStartPausesTheNewRun) {
  const std::string body = publishOneBigFile();
  host_.misbehave("/data/big.pck", updatehost::Misbehaviour{.dripBytesPerSecond = 2'000'000});

  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(*l, "update-progress",
                           [](const json& e) { return e.value("filename", "") == "big.pck"; }));
  l->call("ResetUpdateLock");  // the page thinks the run is stuck
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  l->call("PauseUpdate");  // while the new run still waits for the old one
  // Both runs end paused; nothing completes behind the page's back.
  ASSERT_TRUE(waitForCount(*l, "update-paused", 2)) << l->errors();
  EXPECT_FALSE(l->call("CheckSystemStatus")["isUpdating"].get<bool>());
  EXPECT_TRUE(l->events("update-complete").empty());
  EXPECT_FALSE(fs::exists(game_ / "element" / "data" / "big.pck"));
  // And the next start resumes it to the end.
  host_.misbehave("/data/big.pck", updatehost::Misbehaviour{.times = 0});
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(
      *l, "update-complete", [](const json& v) { return v == true; }, 120s))
      << l->errors();
  EXPECT_TRUE(testing::readText(game_ / "element" / "data" / "big.pck") == body);
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(LauncherUpdate, TheStatusFollowsTheClientTheHostAndTheRecord) {
  testing::writeText(hostDir_ / "manifest.json",
                     json{{"version", 5}, {"files", json::object()}}.dump());
  testing::writeText(game_ / "element" / "x64" / "ElementClient_64.exe", "MZ");
  auto l = launch();

  // A client present but never recorded starts at 1.
  testing::writeText(hostDir_ / "version.sw", "5\n");
  json s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "NEED_UPDATE");
  EXPECT_EQ(s["localVersion"], "1");
  EXPECT_EQ(s["message"], "Nova versão encontrada, atualize agora.");

  // A host that announces nothing usable: the recorded version stands.
  testing::writeText(hostDir_ / "version.sw", "?\n");
  s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "READY");
  EXPECT_EQ(s["remoteVersion"], "1");

  // An interrupted-update record while nothing is newer is dropped.
  const fs::path rec = game_ / "element" / "corvane_data" / "update_state.json";
  testing::writeText(rec, R"({"remoteVersion":"1","startedAt":1,"pendingCount":3})");
  s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["isInterrupted"], false);
  EXPECT_FALSE(fs::exists(rec));

  // No executable and a record for a newer version: an install left paused.
  fs::remove(game_ / "element" / "x64" / "ElementClient_64.exe");
  testing::writeText(hostDir_ / "version.sw", "5\n");
  testing::writeText(rec, R"({"remoteVersion":"5","startedAt":1,"pendingCount":3})");
  s = l->call("CheckSystemStatus");
  EXPECT_EQ(s["state"], "NEED_INSTALL");
  EXPECT_EQ(s["localVersion"], "0");
  EXPECT_EQ(s["isInterrupted"], true);
  EXPECT_EQ(s["message"], "Instalação pausada detectada. Clique para continuar.");
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(LauncherUpdate, TheDiskCheckEstimatesFromThePackagesOrTheFlatAmount) {
  testing::writeText(hostDir_ / "version.sw", "3\n");
  testing::writeText(hostDir_ / "manifest.json",
                     json{{"version", 3}, {"files", json::object()}}.dump());
  auto l = launch();
  // No packages: the flat 40 GiB (and 1 more for a verification).
  json r = l->call("PreflightInstall");
  EXPECT_EQ(r["required_bytes"], 42949672960);
  EXPECT_EQ(r["package_gb"], 40.0);
  EXPECT_FALSE(r.contains("extra_gb"));
  const std::string summary =
      r["ok"] == true ? "Disponível: ~" : "Espaço insuficiente! Disponível: ~";
  EXPECT_TRUE(r["message"].get<std::string>().starts_with(summary)) << r["message"];
  EXPECT_EQ(l->call("PreflightVerify")["required_gb"], 41.0);

  const std::int64_t gib = 1073741824;
  testing::writeText(hostDir_ / "patches.json",
                     json{{"patches",
                           {{{"version", 1}, {"file", "update_v1.vpak"}, {"size", gib}},
                            {{"version", 2}, {"file", "update_v2.vpak"}, {"size", gib * 3 / 2}},
                            {{"version", 3}, {"file", "update_v3.vpak"}, {"size", gib / 2}}}}}
                         .dump());
  r = l->call("PreflightUpdate");
  EXPECT_EQ(r["required_bytes"], gib * 3);
  EXPECT_EQ(r["required_gb"], 3.0);
  EXPECT_EQ(r["package_gb"], 3.0);
  r = l->call("PreflightVerify");
  EXPECT_EQ(r["required_gb"], 4.0);
  EXPECT_EQ(r["extra_gb"], 1.0);
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(LauncherUpdate, AManualPackageIsChosenThroughTheDialogChannel) {
  testing::writeText(game_ / "element" / "data" / "a.txt", "the player's old file");
  auto pack = [&](const fs::path& file, const std::string& content, bool damaged) {
    auto w = archive::ZipWriter::create(file);
    ASSERT_TRUE((*w)->addBytes("data/a.txt", content, /*compress=*/false));
    ASSERT_TRUE((*w)->close());
    if (!damaged) return;
    std::string bytes = testing::readText(file);
    bytes[bytes.find(content) + 3] ^= 1;
    testing::writeText(file, bytes);
  };
  pack(hostDir_ / "update_v7.vpak", "a broken new file", true);
  pack(hostDir_ / "update_v2.vpak", "the new file", false);
  auto l = launch();
  auto chooseAndWait = [&](const std::string& path) { return chooseManualPackage(*l, path); };
  EXPECT_TRUE(chooseAndWait(core::pathToUtf8(hostDir_ / "update_v7.vpak"))
                  .get<std::string>()
                  .starts_with("extrair data/a.txt"));
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.txt"), "the player's old file");
  // Closing the dialog is no error: the page shows nothing for it.
  EXPECT_EQ(chooseAndWait(""), "Cancelado");
  EXPECT_EQ(chooseAndWait(core::pathToUtf8(hostDir_ / "update_v2.vpak")),
            "Sucesso! Atualizado para versão 2");
  EXPECT_EQ(testing::readText(game_ / "element" / "data" / "a.txt"), "the new file");
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(LauncherUpdate, TheDeploymentsUpdateKeyDecidesWhichHostIsTrusted) {
  const auto key = crypto::SigningKey::generate().value();
  const auto other = crypto::SigningKey::generate().value();
  const std::string refused =
      "Atualização recusada: assinatura do servidor de atualização inválida.";
  struct Case {
    const char* what;
    std::string configured;  // UPDATE_PUBLIC_KEY in launcher.env
    const crypto::SigningKey* signer;
    bool installs;
    bool brokenKey;
  };
  const Case cases[] = {
      {"the host signed with the configured key", key.publicKeyBase64(), &key, true, false},
      {"the host signed with another key", key.publicKeyBase64(), &other, false, false},
      {"a configured key that is not one", "bm90IGEga2V5", &key, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(client());
    fs::remove_all(game_ / "corvane_data");
    publish(1, c.signer);
    configureKeys(c.configured);
    auto l = launch();
    EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
    if (c.installs) {
      ASSERT_TRUE(waitForEvent(*l, "update-complete", [](const json& v) { return v == true; }))
          << l->errors();
      ASSERT_TRUE(waitForEvent(*l, "serverlist-updated", [](const json& v) { return v == true; }));
      expectClientIs(1);
    } else {
      ASSERT_TRUE(waitForEvent(*l, "update-error", [&](const json& v) { return v == refused; }))
          << l->errors();
      EXPECT_FALSE(fs::exists(client() / "x64" / "ElementClient_64.exe"));
    }
    EXPECT_EQ(l->finish(), 0);
    const std::string line = "UPDATE_PUBLIC_KEY inválida";
    EXPECT_EQ(l->errors().find(line) != std::string::npos, c.brokenKey) << l->errors();
    if (c.brokenKey) {
      EXPECT_NE(testing::readText(game_ / "corvane_data" / "launcher_ui.log").find(line),
                std::string::npos);
    }
  }
}

TEST_F(LauncherUpdate, ASignedHostsRefusedVersionFileEndsTheRunAndRecordsNothing) {
  const auto key = crypto::SigningKey::generate().value();
  configureKeys(key.publicKeyBase64());
  publish(1, &key);
  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(*l, "update-complete", [](const json& v) { return v == true; }))
      << l->errors();
  EXPECT_EQ(l->finish(), 0);
  expectClientIs(1);

  // The host moves on to 3, and its version file's signature is spoilt on the
  // way: no run may guess a version and record what it did not install.
  publish(2, &key);
  publish(3, &key);
  testing::writeText(hostDir_ / "version.sw.sig", "AAAA\n");
  auto u = launch();
  EXPECT_EQ(u->call("StartUpdateProcess", {"UPDATE"}), "");
  ASSERT_TRUE(waitForEvent(*u, "update-error", [](const json& v) {
    return v == "Atualização recusada: assinatura do servidor de atualização inválida.";
  })) << u->errors();
  EXPECT_TRUE(u->events("update-complete").empty());
  const json s = u->call("CheckSystemStatus");
  EXPECT_EQ(s["localVersion"], "1");
  EXPECT_EQ(u->finish(), 0);
  expectClientIs(1);
  EXPECT_EQ(host_.requests("/update_v2.vpak"), 0);
}

TEST_F(LauncherUpdate, WithUpdateKeysAManualPackageMustBeOneTheSignedIndexLists) {
  const auto key = crypto::SigningKey::generate().value();
  configureKeys(key.publicKeyBase64());
  publish(1, &key);
  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"INSTALL"}), "");
  ASSERT_TRUE(waitForEvent(*l, "update-complete", [](const json& v) { return v == true; }))
      << l->errors();
  publish(2, &key);

  // A package of the player's own making, named as a far newer version.
  const fs::path forged = runtime_ / "update_v999.vpak";
  {
    auto w = archive::ZipWriter::create(forged);
    ASSERT_TRUE((*w)->addBytes("x64/ElementClient_64.exe", "MZ not the game"));
    ASSERT_TRUE((*w)->close());
  }
  const std::string exe = testing::readText(client() / "x64" / "ElementClient_64.exe");
  EXPECT_EQ(chooseManualPackage(*l, core::pathToUtf8(forged)),
            "Pacote recusado: ele não pôde ser confirmado como parte de uma atualização assinada "
            "deste servidor. Verifique sua conexão ou baixe o pacote no site oficial.");
  EXPECT_TRUE(testing::readText(client() / "x64" / "ElementClient_64.exe") == exe);
  EXPECT_EQ(l->call("CheckSystemStatus")["localVersion"], "1");

  // The host's own update, saved under another name: its version is the
  // signed index's, not the name's.
  const fs::path saved = runtime_ / "downloaded-update.vpak";
  fs::copy_file(hostDir_ / "update_v2.vpak", saved);
  EXPECT_EQ(chooseManualPackage(*l, core::pathToUtf8(saved)), "Sucesso! Atualizado para versão 2");
  expectClientIs(2);
  EXPECT_EQ(l->call("CheckSystemStatus")["localVersion"], "2");
  EXPECT_EQ(l->finish(), 0);
}

TEST_F(LauncherUpdate, WithoutAnUpdateHostNothingStarts) {
  world_.writeLauncherEnv(world_.panelEnv("https://127.0.0.1:9"));  // no UPDATE_SERVER_URL
  auto l = launch();
  EXPECT_EQ(l->call("StartUpdateProcess", {"UPDATE"}),
            "Servidor de atualização não configurado. Reinicie o launcher ou verifique a conexão.");
  EXPECT_EQ(l->call("CheckSystemStatus")["isUpdating"], false);
  EXPECT_EQ(l->finish(), 0);
  EXPECT_TRUE(l->events("update-progress").empty());
}

}  // namespace
}  // namespace corvane
