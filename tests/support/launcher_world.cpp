/*
 * Builds a throwaway launcher test world from WorldOptions and hands out the pieces a test drives.
 * The constructor copies the launcher and, when asked, the fake client into the game folder, and
 * creates the update host and signing key. startPanel replaces the panel, then saves its CA and
 * launcher.env. trustCertificates sets trustsCA_, which launcherEnv reads to add SSL_CERT_FILE to
 * each launcher's environment. fakeClients parses fakeclient.log; endFakeClients kills the pids
 * listed there, with ended_ keeping each pid to a single kill across repeated calls and the
 * destructor.
 */
#include "support/launcher_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/path_text.h"
#include "platform/process.h"
#include "publish.h"

namespace corvane::testing {

namespace fs = std::filesystem;
using nlohmann::json;

std::string LauncherEnvFile::text() const {
  std::string out;
  const auto line = [&](const char* name, const std::string& value) {
    if (!value.empty()) out += std::string(name) + "=" + value + "\n";
  };
  line("PANEL_URL", panelURL);
  line("LAUNCHER_CLIENT_KEY", clientKey);
  line("PANEL_TLS_PIN_SHA256", tlsPin.empty() ? std::string() : "sha256/" + tlsPin);
  line("UPDATE_SERVER_URL", updateServerURL);
  line("UPDATE_PUBLIC_KEY", updatePublicKey);
  return out;
}

// fs::copy_file with default options throws when the source is missing or the target already
// exists, so a failed copy leaves no world.
LauncherWorld::LauncherWorld(WorldOptions options) : options_(std::move(options)) {
  if (options_.launcher) {
    fs::copy_file(options_.launcherProgram.empty() ? core::pathFromUtf8(CORVANE_LAUNCHER_EXE)
                                                   : options_.launcherProgram,
                  launcherExe());
  }
  if (options_.clientExe != ClientExe::None) {
    fs::create_directories(x64());
    fs::copy_file(options_.fakeClientProgram.empty() ? core::pathFromUtf8(CORVANE_FAKECLIENT_EXE)
                                                     : options_.fakeClientProgram,
                  x64() / "ElementClient_64.exe");
    // Setting this exact mask replaces the copy's mode with 0644, dropping every execute bit the
    // build gave it.
    if (options_.clientExe == ClientExe::FakeClientWithoutRunBit) {
      fs::permissions(x64() / "ElementClient_64.exe",
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read);
    }
  }
  if (options_.updateHost) {
    // hostDir_ is declared before host_, so the folder is made before the host that serves it and
    // is destroyed after it.
    hostDir_.emplace();
    host_ = std::make_unique<updatehost::UpdateHost>(hostDir_->path());
  }
  if (options_.signedHost) {
    // A key that cannot be generated throws, so a signedHost world never exists without
    // signingKey_.
    auto key = crypto::SigningKey::generate();
    if (!key) throw std::runtime_error("no signing key: " + key.error().message());
    signingKey_.emplace(std::move(*key));
  }
}

LauncherWorld::~LauncherWorld() {
  // Only the fake clients are ended here; panel_ and the temporary folders go when the members are
  // destroyed.
  if (options_.clientExe != ClientExe::None) endFakeClients();
}

json LauncherWorld::panelFixture() {
  return json::parse(readText(CORVANE_FIXTURES "/devpanel.json"));
}

devpanel::Options LauncherWorld::panelOptions() const {
  devpanel::Options o;
  o.clientKey = options_.clientKey;
  o.fixture = panelFixture();
  return o;
}

// The old panel is destroyed before the new one is built, so two panels never exist at once.
bool LauncherWorld::startPanel(devpanel::Options options) {
  panel_.reset();
  panel_ = std::make_unique<devpanel::DevPanel>(std::move(options));
  if (!panel_->start()) return false;
  // The CA and launcher.env are written only after a successful start; on failure panel_ keeps the
  // unstarted panel and launcher.env is left as it was.
  trustCertificates(panel_->certificates().caPem);
  writeLauncherEnv(panelEnv());
  return true;
}

LauncherEnvFile LauncherWorld::panelEnv(std::string panelURL) const {
  LauncherEnvFile env;
  // An empty panelURL falls back to the running panel's address; with no panel it stays empty, and
  // text() then leaves PANEL_URL out.
  env.panelURL = panelURL.empty() && panel_ ? panel_->baseURL() : std::move(panelURL);
  env.clientKey = options_.clientKey;
  if (panel_) env.tlsPin = panel_->certificates().leafSpkiSha256;
  return env;
}

void LauncherWorld::writeLauncherEnv(const LauncherEnvFile& entries) const {
  writeText(game_ / "launcher.env", entries.text());
}

void LauncherWorld::trustCertificates(const std::string& pem) {
  writeText(runtime_ / "ca.pem", pem);
  trustsCA_ = true;
}

const TempDir& LauncherWorld::hostDir() const {
  if (!hostDir_) throw std::logic_error("a world without WorldOptions::updateHost");
  return *hostDir_;
}

updatehost::UpdateHost& LauncherWorld::host() {
  if (!host_) throw std::logic_error("a world without WorldOptions::updateHost");
  return *host_;
}

const crypto::SigningKey& LauncherWorld::signingKey() const {
  if (!signingKey_) throw std::logic_error("a world without WorldOptions::signedHost");
  return *signingKey_;
}

bool LauncherWorld::publishClient(std::int64_t version, const fs::path& client,
                                  std::optional<fs::path> previous,
                                  const crypto::SigningKey* key) const {
  publish::PublishOptions o;
  o.client = client;
  o.output = hostDir().path();
  o.version = version;
  o.previous = std::move(previous);
  // Key precedence: the explicit key, then the world's own, then none, which publishes unsigned.
  o.signingKey = key != nullptr ? key : signingKey_ ? &*signingKey_ : nullptr;
  const auto published = publish::publishClient(o);
  // ADD_FAILURE marks the test failed without stopping it; the return value lets the caller stop.
  if (!published)
    ADD_FAILURE() << "publishing version " << version << ": " << published.error().message();
  return published.has_value();
}

EnvVars LauncherWorld::launcherEnv(const LaunchOptions& options) const {
  // Later assignments override earlier ones, and options.env comes last, so a test's own entries
  // win over every default set here.
  EnvVars env = isolatedLauncherEnv(runtime_.path());
  if (trustsCA_) env["SSL_CERT_FILE"] = core::pathToUtf8(runtime_ / "ca.pem");
  const fs::path configHome = options.configHome.empty() ? runtime_ / "config" : options.configHome;
  fs::create_directories(configHome);
  env["XDG_CONFIG_HOME"] = core::pathToUtf8(configHome);
  if (options.debug) env["CORVANE_LAUNCHER_DEBUG"] = "1";
  if (options.display) {
    const char* display = std::getenv("DISPLAY");
    // With DISPLAY unset in this process the entry is nullopt, which the launcher's start removes
    // from the child's environment.
    env["DISPLAY"] = display != nullptr ? std::optional<std::string>(display) : std::nullopt;
  }
  if (options.clientKeyInEnv) env["LAUNCHER_CLIENT_KEY"] = options_.clientKey;
  for (const auto& [name, value] : options.env) env[name] = value;
  return env;
}

std::unique_ptr<HeadlessLauncher> LauncherWorld::launch(const LaunchOptions& options) const {
  auto l = std::make_unique<HeadlessLauncher>(launcherExe(), game_.path(), launcherEnv(options));
  // The start-up pipeline restores the saved session: a sign-in waits for it.
  if (options.waitForPreload) {
    // A failed wait only records a failure; the launcher is still returned.
    EXPECT_TRUE(l->waitForPreload()) << l->errors();
  }
  return l;
}

std::vector<json> LauncherWorld::fakeClients() const {
  std::vector<json> out;
  std::istringstream in(readText(x64() / "fakeclient.log"));
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions yields a discarded value for a malformed line, which is not an
    // object, so such lines are skipped.
    if (auto j = json::parse(line, nullptr, false); j.is_object()) out.push_back(j);
  }
  return out;
}

void LauncherWorld::endFakeClients() {
  if (!options_.fakeClientProgram.empty()) return;  // Windows process ids: not ours to end
  for (const json& c : fakeClients()) {
    // An entry without a pid gives 0 and is skipped.
    const std::int64_t pid = c.value("pid", std::int64_t{0});
    if (pid > 0 && ended_.insert(pid).second) (void)platform::killProcess(pid);
  }
}

}  // namespace corvane::testing
