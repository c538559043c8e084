#pragma once
// The world a launcher test runs in, set up in one place: a game folder (the
// launcher copied in, and the fake game client as the client's executable when
// asked), a runtime folder (the launcher's own runtime and configuration
// folders, and the CA file it trusts), the pinned reference panel
// (tools/devpanel), launcher.env, an update host with the clients published on
// it, headless launchers started in the game folder, and the fake client's log.
// What differs between tests are knobs: WorldOptions for the world,
// devpanel::Options for the panel, LauncherEnvFile for launcher.env,
// LaunchOptions for each launcher.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/signature.h"
#include "devpanel.h"
#include "support/headless.h"
#include "support/temp_dir.h"
#include "update_host.h"

namespace corvane::testing {

using EnvVars = std::map<std::string, std::optional<std::string>>;

// The knobs below are set with designated initialisers that leave most members
// out: each member has its own initialiser.

// The game client's executable in the game folder (element/x64/ElementClient_64.exe).
enum class ClientExe {
  None,                     // no client
  FakeClient,               // the fake game client as built, run bit and all
  FakeClientWithoutRunBit,  // the fake game client as the updater installs a file: rw-r--r--
};

struct WorldOptions {
  // LAUNCHER_CLIENT_KEY: the one the panel takes and launcher.env names.
  std::string clientKey{};
  // corvane-launcher copied into the game folder.
  bool launcher = true;
  // The launcher program copied in place of the one this build made (empty:
  // that one): the Windows build's corvane-launcher.exe, which Wine runs.
  std::filesystem::path launcherProgram{};
  ClientExe clientExe = ClientExe::None;
  // The fake client copied in place of the one this build made (empty: that
  // one): the Windows build's, for a Windows launcher. Its process ids are
  // Windows ones, which this process never ends: the test ends them through
  // the launcher, and each ends by itself after fakeclient.ini's exit_after_ms.
  std::filesystem::path fakeClientProgram{};
  // A file host on 127.0.0.1 serving hostDir().
  bool updateHost = false;
  // A signing key of the host's own (signingKey()); what publishClient()
  // publishes is signed with it unless told otherwise.
  bool signedHost = false;
};

// The entries of launcher.env, written in this order; an empty one is left out.
struct LauncherEnvFile {
  std::string panelURL{};         // PANEL_URL
  std::string clientKey{};        // LAUNCHER_CLIENT_KEY
  std::string tlsPin{};           // PANEL_TLS_PIN_SHA256, written as "sha256/<tlsPin>"
  std::string updateServerURL{};  // UPDATE_SERVER_URL
  std::string updatePublicKey{};  // UPDATE_PUBLIC_KEY
  std::string text() const;
};

// How one headless launcher starts. Its environment is always isolated from the
// machine's (isolatedLauncherEnv), with SSL_CERT_FILE once the world trusts a CA.
struct LaunchOptions {
  bool debug = false;           // CORVANE_LAUNCHER_DEBUG=1
  bool waitForPreload = false;  // returned once the start-up pipeline has ended
  bool display = false;         // this process's DISPLAY passed on
  bool clientKeyInEnv = false;  // LAUNCHER_CLIENT_KEY in the environment too
  // XDG_CONFIG_HOME (whose vault secret it uses; another folder: another
  // user); empty: the world's own, below the runtime folder.
  std::filesystem::path configHome{};
  EnvVars env{};  // set (a value) or removed (nullopt) on top of the rest
};

class LauncherWorld {
 public:
  explicit LauncherWorld(WorldOptions options);
  ~LauncherWorld();  // ends the fake clients still running, then the panel
  LauncherWorld(const LauncherWorld&) = delete;
  LauncherWorld& operator=(const LauncherWorld&) = delete;

  const TempDir& game() const { return game_; }
  const TempDir& runtime() const { return runtime_; }
  std::filesystem::path launcherExe() const {
    return game_.path() / (options_.launcherProgram.empty()
                               ? std::filesystem::path("corvane-launcher")
                               : options_.launcherProgram.filename());
  }
  std::filesystem::path x64() const { return game_ / "element" / "x64"; }

  // --- the reference panel
  // tests/fixtures/devpanel.json.
  static nlohmann::json panelFixture();
  // The world's client key and the fixture: a start for the knobs of a test.
  devpanel::Options panelOptions() const;
  // Starts a panel (the one before is stopped first), trusts its CA and writes
  // launcher.env for it, pinned (panelEnv()). False when it did not start.
  bool startPanel(devpanel::Options options);
  // The running panel; null before startPanel. A test may stop or drop it.
  std::unique_ptr<devpanel::DevPanel>& panel() { return panel_; }
  // launcher.env for `panelURL` (empty: the panel's address) with the client
  // key, pinned to the running panel's certificate when there is one.
  LauncherEnvFile panelEnv(std::string panelURL = {}) const;

  // --- what the launcher reads
  void writeLauncherEnv(const LauncherEnvFile& entries) const;
  // The CA file the launchers trust from now on (SSL_CERT_FILE).
  void trustCertificates(const std::string& pem);

  // --- the update host (WorldOptions::updateHost; without it these throw)
  const TempDir& hostDir() const;
  updatehost::UpdateHost& host();
  // WorldOptions::signedHost.
  const crypto::SigningKey& signingKey() const;
  // Publishes the client folder `client` as `version` on the host, over
  // `previous` when given, signed with `key` (none: the host's own key, or
  // unsigned without one). False when it failed.
  bool publishClient(std::int64_t version, const std::filesystem::path& client,
                     std::optional<std::filesystem::path> previous = std::nullopt,
                     const crypto::SigningKey* key = nullptr) const;

  // --- launchers
  // The environment of a launcher (its configuration folder is made).
  EnvVars launcherEnv(const LaunchOptions& options = {}) const;
  // A new launcher process in the game folder, as a player's start makes.
  std::unique_ptr<HeadlessLauncher> launch(const LaunchOptions& options = {}) const;

  // --- the fake game clients
  // The clients started so far, one JSON line each of fakeclient.log
  // ({"pid":..,"args":[..],"cwd":..,"env":[..]}).
  std::vector<nlohmann::json> fakeClients() const;
  // Ends every fake client started so far.
  void endFakeClients();

 private:
  WorldOptions options_;
  TempDir game_;
  TempDir runtime_;
  std::optional<TempDir> hostDir_;
  std::unique_ptr<updatehost::UpdateHost> host_;
  std::optional<crypto::SigningKey> signingKey_;
  std::unique_ptr<devpanel::DevPanel> panel_;
  bool trustsCA_ = false;
  std::set<std::int64_t> ended_;
};

}  // namespace corvane::testing
