/*
 * Serves the page's update operations: the status check, the install, update and verify runs,
 * installing a manual package, and the disk checks before a run. All of them share one
 * updater::Manager. It is created on first use under managerMu_, and each ensureUpdateManager
 * refreshes it from the store, the panel and the configuration. claimRun claims a run by setting
 * isUpdating_ and giving it a cancellable context and a generation. runWorker then executes the
 * run's body on tasks_, one run at a time under runMu_, forwards progress to the page through a
 * bounded queue and finally emits the outcome event. start must come first, because runs and
 * timeouts derive from life_ and events go through events_.
 */
#include "launcher/update/update.h"

#include <fmt/format.h>

#include "core/path_text.h"
#include "core/text.h"
#include "launcher/logs/logs.h"
#include "launcher/subsystem/events.h"
#include "net/http.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "shell/bridge.h"
#include "updater/downloader.h"
#include "updater/update_state.h"
#include "updater/versions.h"

namespace corvane::update {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Bound of each run's progress queue. The forwarder drains it continuously and keeps only the
// newest event.
constexpr std::size_t kProgressQueue = 512;

// Versions are compared as the integers that updater::parseVersion produces.
std::int64_t number(const std::string& text) { return updater::parseVersion(text); }

bool clientPresent(const client::ClientLayout& layout) {
  std::error_code ec;
  // The client counts as present when its 64-bit client path exists. An error while checking
  // counts as absent.
  return fs::exists(client_folder::GameClient64Paths(layout).path, ec);
}

}  // namespace

void to_json(nlohmann::json& j, const SystemStatus& s) {
  j = {{"state", s.state},
       {"localVersion", s.localVersion},
       {"remoteVersion", s.remoteVersion},
       {"message", s.message},
       {"isInterrupted", s.isInterrupted},
       {"isUpdating", s.isUpdating}};
}

UpdateOrchestrator::UpdateOrchestrator(UpdateDeps deps) : deps_(std::move(deps)) {
  (void)serverListTurn_.tryPush(true);
}

// Joins the tasks even when the subsystem's stop never ran.
UpdateOrchestrator::~UpdateOrchestrator() { stop(); }

updater::Manager* UpdateOrchestrator::existingManager() {
  // Never creates the manager, so this is null until the first ensureUpdateManager. manager_ is
  // only set while it is null, so the returned pointer stays usable after the lock drops.
  std::lock_guard lock(managerMu_);
  return manager_.get();
}

void UpdateOrchestrator::trace(const std::string& line) {
  logs::appTrace(line);
  // Writes to the manager's log only when a manager already exists, so tracing never creates one.
  if (updater::Manager* m = existingManager()) m->trace(line);
}

std::string UpdateOrchestrator::recordedVersion() {
  // Reloads the store first, so a value saved elsewhere is seen. A blank version reads as "0".
  deps_.store.loadWithLegacy();
  const std::string v = core::trim(deps_.store.data().localVersion);
  return v.empty() ? "0" : v;
}

// --- the manager --------------------------------------------------------------------

updater::Manager& UpdateOrchestrator::ensureUpdateManager() {
  // Creates the client folder and ignores a failure. It builds the manager once under managerMu_
  // with the download settings and the index trust. Then, on every call and outside the lock, it
  // sets the install path and refreshes the runtime, so the host follows changes in the store or
  // the panel.
  const fs::path client = layout().root();
  (void)platform::createFolders(client, 0755);
  updater::Manager* m = nullptr;
  {
    std::lock_guard lock(managerMu_);
    if (!manager_) {
      manager_ = std::make_unique<updater::Manager>(deps_.downloads);
      manager_->setIndexTrust(deps_.indexTrust);
    }
    m = manager_.get();
  }
  m->setInstallPath(client);
  refreshRuntime(*m);
  return *m;
}

void UpdateOrchestrator::resolveUpdateBaseURL(updater::Manager& m) {
  deps_.store.loadWithLegacy();
  const std::string panelURL =
      deps_.remote.loaded() ? deps_.remote.snapshot().updateServerURL : std::string();
  // The candidates go in this order: the store's address, the panel's, then the configured one.
  m.ensureBaseURL({deps_.store.data().updateURL, panelURL, deps_.configuredUpdateURL()});
}

// The host address and the log switch follow the store, the panel and the
// configuration; the panel's address, once served, wins.
void UpdateOrchestrator::refreshRuntime(updater::Manager& m) {
  resolveUpdateBaseURL(m);
  const bool loaded = deps_.remote.loaded();
  const auto config = deps_.remote.snapshot();
  const bool logsOn = logs::syncFileLogging({loaded, config.logsEnabled});
  // An empty panel address is passed while the panel is not loaded.
  m.applyRuntimeConfig(loaded ? core::trim(config.updateServerURL) : std::string(), logsOn);
  // Without update keys, whoever answers for a plain-HTTP host chooses the
  // game executable that PLAY runs: said once per address, in the log that is
  // always kept, so an operator who reads it knows.
  const std::string url = m.baseURL();
  if (!deps_.indexTrust.configured() && core::toLower(url).starts_with("http://")) {
    std::lock_guard lock(unsignedHostMu_);
    // Only the last named address is remembered: going from A to B and back to A logs A a second
    // time.
    if (unsignedHostNamed_ != url) {
      unsignedHostNamed_ = url;
      logs::writeAuthLog("servidor de atualização sem assinatura por http:// (" + url +
                         "): quem responder por ele escolhe o que é instalado; configure "
                         "UPDATE_PUBLIC_KEY");
    }
  }
}

void UpdateOrchestrator::refreshManager() {
  if (updater::Manager* m = existingManager()) refreshRuntime(*m);
}

std::optional<UpdateOrchestrator::ServerListTurn> UpdateOrchestrator::takeServerListTurn(
    const core::Context& ctx) {
  // Waits for the token until ctx ends. If ctx ends first it returns nullopt and no sync happens.
  if (!serverListTurn_.pop(ctx)) return std::nullopt;
  return ServerListTurn(serverListTurn_);
}

void UpdateOrchestrator::syncServerListNow(const core::Context& ctx) {
  // Skipped while a run is active.
  if (isUpdating_.load()) return;
  const auto turn = takeServerListTurn(ctx);
  if (!turn) return;  // the caller gave up waiting for another synchronisation
  updater::Manager& m = ensureUpdateManager();
  // Without a host address there is nothing to sync. This is only traced; the page hears nothing.
  if (core::trim(m.baseURL()).empty()) {
    logs::appTrace("serverlist: URL de updates vazia");
    return;
  }
  m.setInstallPath(layout().root());
  if (auto st = m.syncServerList(ctx, nullptr); !st) {
    trace("serverlist: " + st.error().message());
    return;
  }
  m.trace("serverlist sincronizada");
  // The page hears only of success; failures go to the trace.
  events_->emitOne(launcher::events::kServerListUpdated, true);
}

// --- versions -------------------------------------------------------------------------

std::string UpdateOrchestrator::effectiveUpdaterLocalVersion(const std::string& remote) {
  deps_.store.loadWithLegacy();
  // Read after the reload. A negative stored value is clamped to 0 below, and a remote of 0 or
  // less becomes 1.
  const std::int64_t stored = number(deps_.store.data().localVersion);
  std::int64_t r = number(remote);
  if (r <= 0) r = 1;
  const fs::path r0 = root();
  const std::int64_t v = updater::EffectiveUpdaterLocalVersion(
      std::max<std::int64_t>(stored, 0), updater::ReadClientGameVersion(r0), r,
      updater::DefaultInitBaselineGameVersion(), r0);
  // A result of 0 or less is returned as "0".
  return v > 0 ? std::to_string(v) : "0";
}

void UpdateOrchestrator::raiseVersionFromClient(const std::string& remote) {
  const std::int64_t v = number(effectiveUpdaterLocalVersion(remote));
  // Only raises the record: with 5 stored and an effective 7 it saves "7"; an effective 3 leaves
  // the 5.
  if (number(deps_.store.data().localVersion) < v) {
    (void)deps_.store.modify([&](store::LauncherData& d) { d.localVersion = std::to_string(v); });
  }
}

std::string UpdateOrchestrator::resolveProcessLocalVersion(const std::string& mode,
                                                           const std::string& remote) {
  // An install without a client folder starts from "0", whatever the store says.
  if (mode == "INSTALL" && !clientPresent(layout())) return "0";
  return effectiveUpdaterLocalVersion(remote);
}

std::string_view updateFailureTextKey(const core::Error& err) {
  // Checked in order; the first match wins.
  if (core::is(err, updater::SignatureRejected)) return "launcher.status_update_signature_invalid";
  if (core::is(err, updater::NotInstalledVersion)) return "launcher.error_verify_other_version";
  if (core::is(err, updater::ManualPackageUnsigned))
    return "launcher.error_manual_package_unsigned";
  if (core::is(err, platform::DiskFull)) return "launcher.error_disk_full";
  if (core::is(err, net::TransportError)) return "launcher.error_update_host_unreachable";
  // A host status of 500 or more reads as unreachable, e.g. 503. A 404 falls through to the
  // generic failure text.
  if (const core::Error* status = core::find(err, updater::ServerStatus);
      status != nullptr && status->code() >= 500)
    return "launcher.error_update_host_unreachable";
  return "launcher.status_update_failed";
}

std::string UpdateOrchestrator::userFacingUpdateError(const core::Error& err) const {
  // A refused signature is said as it is, in the player's language, whatever the
  // debug switch: "try again later" would hide that the host is not trusted.
  // The same for the other refusals of a signing host.
  if (core::is(err, updater::SignatureRejected) || core::is(err, updater::NotInstalledVersion) ||
      core::is(err, updater::ManualPackageUnsigned)) {
    const std::string text = deps_.language.trLauncher(updateFailureTextKey(err));
    return logs::IsDebugEnabled() ? text + " (" + err.message() + ")" : text;
  }
  // For other errors, debug mode shows only the raw message; otherwise the player gets the
  // translated text.
  return logs::IsDebugEnabled() ? err.message()
                                : deps_.language.trLauncher(updateFailureTextKey(err));
}

// --- status ---------------------------------------------------------------------------

SystemStatus UpdateOrchestrator::CheckSystemStatus() {
  auto t = [&](const char* key) { return deps_.language.trLauncher(key); };
  std::string recorded = recordedVersion();
  // While the game runs the host is not asked: the answer is READY, with the recorded version on
  // both sides.
  if (deps_.gameRunning()) {
    return {"READY", recorded,          recorded, t("launcher.status_ready_game_running"),
            false,   isUpdating_.load()};
  }
  updater::Manager& m = ensureUpdateManager();
  // The fetch gets at most 60 seconds.
  auto fetched = m.fetchRemoteVersion(life_.withTimeout(60s));
  std::string remote = fetched ? core::trim(*fetched) : std::string();
  // A failed fetch or a meaningless answer falls back to the recorded version, so no update is
  // reported.
  if (remote.empty() || remote == "0" || remote == "?") remote = recorded;

  // The client's own version may raise the record, which is then read again.
  raiseVersionFromClient(remote);
  recorded = recordedVersion();
  // A leftover interrupted run counts only while no run is active.
  bool interrupted = !isUpdating_.load() && m.checkInterrupted();
  const bool needsUpdate = number(recorded) < number(remote);
  // A check that the launcher's end cut short has not heard the host: it
  // leaves the record of an unfinished run for the next start.
  if (!needsUpdate && interrupted && !life_.done()) {
    updater::clearUpdateState(m.installPath());
    interrupted = false;
  }
  SystemStatus s;
  s.isUpdating = isUpdating_.load();
  s.isInterrupted = interrupted;
  s.remoteVersion = remote;
  std::error_code ec;
  // When the store has an installed path, it wins over the default layout.
  const client::ClientLayout installed =
      deps_.store.data().installedPath.empty()
          ? layout()
          : client::ClientLayout(core::pathFromUtf8(deps_.store.data().installedPath));
  // With no client executable the state is NEED_INSTALL and the local version is "0", even if the
  // versions would call for an update.
  if (!fs::exists(client_folder::GameClient64Paths(installed).path, ec)) {
    s.state = "NEED_INSTALL";
    s.localVersion = "0";
    s.message =
        t(interrupted ? "launcher.status_install_paused" : "launcher.status_install_needed");
  } else if (needsUpdate) {
    s.state = "NEED_UPDATE";
    s.localVersion = recorded;
    s.message = t(interrupted ? "launcher.status_update_paused" : "launcher.status_update_needed");
  } else {
    s.state = "READY";
    s.localVersion = recorded;
    s.message = t("launcher.status_ready");
    // READY never shows as interrupted.
    s.isInterrupted = false;
  }
  return s;
}

// --- runs -----------------------------------------------------------------------------

std::string UpdateOrchestrator::StartUpdateProcess(const std::string& mode) {
  trace(fmt::format("StartUpdateProcess({}) IsUpdating={}", mode, isUpdating_.load()));
  updater::Manager& m = ensureUpdateManager();
  // A quick refusal before claiming; the claimRun call below is the check that holds when two
  // starts come at once.
  if (isUpdating_.load()) {
    trace("abort: already updating");
    return deps_.language.trLauncher("launcher.status_update_in_progress");
  }
  if (deps_.gameRunning()) {
    trace("abort: game running");
    return deps_.language.trLauncher("launcher.msg_updates_blocked_game_running");
  }
  const auto run = claimRun();
  if (!run) {  // two starts at once: one wins
    trace("abort: already updating");
    return deps_.language.trLauncher("launcher.status_update_in_progress");
  }
  resolveUpdateBaseURL(m);
  // The claimed run is released before returning, or isUpdating_ would stay set.
  if (core::trim(m.baseURL()).empty()) {
    releaseRun(*run);
    trace("abort: BaseURL vazio");
    return deps_.language.trLauncher("launcher.status_update_server_missing");
  }
  const fs::path r0 = root();
  const fs::path client = layout().root();
  trace("BaseURL=" + m.baseURL() + " install=" + core::pathToUtf8(client));
  (void)platform::createFolders(client, 0755);
  // The folder and the layout exist before the worker starts.
  client_folder::ensureGameClientLayout(layout(), deps_.seed);
  m.setInstallPath(client);
  refreshRuntime(m);
  // Translated here because the body runs on a worker. The body captures this text, the mode and
  // the folders by value, and the manager by reference.
  const std::string connecting = deps_.language.trLauncher("launcher.status_update_connecting");
  auto body = [this, &m, mode, connecting, r0, client](const core::Context& ctx,
                                                       updater::ProgressQueue& queue) {
    (void)queue.pushFor(updater::progressEvent(updater::kStateChecking, connecting, 0), 1s);
    auto fetched = m.fetchRemoteVersion(ctx);
    // A host that signs its releases must name the target itself: a refused or
    // missing version file ends the run rather than guess one (a guess would
    // record a version that was never installed).
    if (!fetched &&
        (core::is(fetched.error(), updater::SignatureRejected) || m.indexTrust().configured())) {
      trace("Process erro: " + fetched.error().message());
      return RunEnd{launcher::events::kUpdateError, userFacingUpdateError(fetched.error())};
    }
    std::string remote = fetched ? *fetched : std::string();
    // Without index trust, a failed or empty fetch runs against version "1".
    if (!fetched || remote.empty() || remote == "0") {
      remote = "1";
      trace("FetchRemoteVersion fallback: " +
            (fetched ? std::string("versão vazia") : fetched.error().message()));
    }
    const std::string local = resolveProcessLocalVersion(mode, remote);
    trace(fmt::format("Process localVer={} mode={} gameCW={}", local, mode,
                      updater::ReadClientGameVersion(r0)));
    // User data is backed up only when a previous version exists; postUpdateHousekeeping restores
    // it.
    if (!core::trim(local).empty() && core::trim(local) != "0")
      (void)client_folder::backupUserData(layout());
    auto st = m.process(ctx, local, remote, mode, &queue);
    if (!st) {
      trace("Process erro: " + st.error().message());
      return RunEnd{launcher::events::kUpdateError, userFacingUpdateError(st.error())};
    }
    // Paused on the way: runWorker tells it. A run that finished as the launcher
    // closed still records what it installed.
    if (updater::pausedRun(ctx)) return RunEnd{};
    (void)deps_.store.modify([&](store::LauncherData& d) { d.localVersion = remote; });
    // Housekeeping gets the version from before the run, so it can tell a first install ("0").
    tasks_.spawn("post-update", [this, local] { postUpdateHousekeeping(local); });
    return RunEnd{launcher::events::kUpdateComplete, true};
  };
  runWorker("update-run", *run, std::move(body));
  // An empty answer means the run started. Its outcome reaches the page as an event.
  return {};
}

void UpdateOrchestrator::VerifyFiles() {
  // While a run is active the request is dropped without a word.
  if (isUpdating_.load()) return;
  if (deps_.gameRunning()) {
    // There is no return value here, so the refusal is told as an update-error event.
    events_->emitOne(launcher::events::kUpdateError,
                     deps_.language.trLauncher("launcher.msg_updates_blocked_game_running"));
    return;
  }
  const auto run = claimRun();
  // A concurrent start won the claim, so there is nothing to do.
  if (!run) return;
  deps_.store.loadWithLegacy();
  updater::Manager& m = ensureUpdateManager();
  auto body = [this, &m](const core::Context& ctx, updater::ProgressQueue& queue) {
    auto fetched = m.fetchRemoteVersion(ctx);
    // A failed fetch passes "0" as the remote, which effectiveUpdaterLocalVersion turns into 1.
    const std::string local = effectiveUpdaterLocalVersion(fetched ? *fetched : "0");
    auto st = m.verifyIntegrity(ctx, local, &queue);
    if (!st) return RunEnd{launcher::events::kUpdateError, userFacingUpdateError(st.error())};
    // Paused on the way: runWorker tells it. A run that finished as the launcher
    // closed still records what it installed.
    if (updater::pausedRun(ctx)) return RunEnd{};
    tasks_.spawn("post-verify",
                 [this] { client_folder::ensureGameClientLayout(layout(), deps_.seed); });
    return RunEnd{launcher::events::kUpdateComplete, true};
  };
  runWorker("verify-run", *run, std::move(body));
}

// The run that holds the lock, and only it: its own context, whether it works
// or still waits for an old run.
void UpdateOrchestrator::PauseUpdate() {
  std::lock_guard lock(runCtxMu_);
  // Cancels the current run's context as a pause. With no run active it does nothing.
  if (isUpdating_.load()) updater::pauseRun(currentRun_);
}

void UpdateOrchestrator::ResetUpdateLock() {
  {
    std::lock_guard lock(runCtxMu_);
    // Clears the flag even if a worker is still running. That worker keeps runMu_ until it ends,
    // so the next run's worker waits for it.
    isUpdating_ = false;
    updater::pauseRun(currentRun_);  // ends as paused; a run started after it has its own
  }
  trace("ResetUpdateLock");
}

std::string UpdateOrchestrator::InstallUpdateManual() {
  if (deps_.gameRunning())
    return deps_.language.trLauncher("launcher.msg_updates_blocked_game_running");
  const std::string title = deps_.language.trLauncher("launcher.tooltip_manual");
  // If the sink has no runtime, the choice stays failed with an empty path.
  shell::FileChoice chosen{.failed = true};  // no window: no dialog
  events_->withRuntime([&](shell::Runtime& rt) {
    chosen = rt.openFileDialog(title, {{title, {"*.vpak"}}});
  });
  // The player closing the dialog is no error: the page says nothing to "Cancelado".
  if (!chosen.failed && chosen.path.empty()) return "Cancelado";
  // Reached when the dialog failed or there was no window at all.
  if (chosen.path.empty()) return "Algo deu errado ou o arquivo não foi selecionado.";
  updater::Manager& m = ensureUpdateManager();
  // Runs on the caller's thread under the launcher's context, without claiming a run.
  auto version = m.installManual(life_, core::pathFromUtf8(chosen.path), recordedVersion());
  if (!version) {
    // The unsigned-package refusal is translated; other errors go out as their raw message.
    if (core::is(version.error(), updater::ManualPackageUnsigned))
      return userFacingUpdateError(version.error());
    return version.error().message();
  }
  (void)deps_.store.modify([&](store::LauncherData& d) { d.localVersion = *version; });
  client_folder::ensureGameClientLayout(layout(), deps_.seed);
  return "Sucesso! Atualizado para versão " + *version;
}

// --- disk check -------------------------------------------------------------------------

std::int64_t UpdateOrchestrator::requiredSpaceGB() {
  deps_.store.loadWithLegacy();
  // Reloads the store, then takes the store's value, the panel's, or the default, in that order.
  return resolveRequiredSpaceGB(deps_.store.data().requiredSpace, deps_.remote.loaded(),
                                deps_.remote.snapshot().requiredSpaceGB);
}

DiskPreflightResult UpdateOrchestrator::buildDiskPreflight(std::int64_t required, double packageGB,
                                                           double extraGB) {
  DiskPreflightResult r;
  r.requiredBytes = required;
  r.requiredGB = gibRounded(required);
  r.packageGB = packageGB;
  r.extraGB = extraGB;
  // Free space is measured on the volume of root().
  auto free = platform::diskFreeBytes(root());
  if (!free) {
    // When free space cannot be read, the result is not ok, shows zero free bytes, and carries the
    // error text.
    r.message = deps_.language.trLauncher("launcher.modal_space_check_error");
    return r;
  }
  // Clamped so that a very large unsigned count still fits in int64.
  r.freeBytes = static_cast<std::int64_t>(std::min<std::uint64_t>(*free, INT64_MAX));
  r.freeGB = gibRounded(r.freeBytes);
  // Compared in bytes, not in the rounded GiB that are shown.
  r.ok = r.freeBytes >= required;
  // Both texts get the free GiB and then the required GiB in their two slots.
  r.message = fillTenths(deps_.language.trLauncher(r.ok ? "launcher.modal_space_summary"
                                                        : "launcher.modal_space_insufficient"),
                         r.freeGB, r.requiredGB);
  return r;
}

core::Result<UpdateOrchestrator::PatchBytes> UpdateOrchestrator::patchBytesForRange(
    std::int64_t from) {
  updater::Manager& m = ensureUpdateManager();
  // The target is the recorded version, at least 1. It is raised to the manifest's version when
  // that can be fetched within the 120 seconds shared with the estimate.
  std::int64_t target = number(recordedVersion());
  if (target <= 0) target = 1;
  const core::Context ctx = life_.withTimeout(120s);
  if (auto v = m.manifestVersion(ctx)) target = std::max(target, number(*v));
  // A negative start is read as 0.
  auto bytes = m.estimatePatchChainBytes(ctx, std::max<std::int64_t>(from, 0), target);
  if (!bytes) return std::unexpected(bytes.error());
  // packageGB is 0 when the estimate is 0 or less.
  return PatchBytes{*bytes, *bytes <= 0 ? 0 : gibRounded(*bytes)};
}

DiskPreflightResult UpdateOrchestrator::preflightPatchMode(std::int64_t from, bool verify) {
  // A verify reserves one extra GiB, which shows as extra_gb.
  const std::int64_t extra = verify ? kGiB : 0;
  const double extraGB = verify ? 1 : 0;
  auto estimate = patchBytesForRange(from);
  if (!estimate || estimate->bytes <= 0) {
    // No packages to plan: the flat requirement.
    const std::int64_t flat = requiredSpaceGB();
    // flat is in GiB: a flat 40 without a verify asks for 40 GiB.
    return buildDiskPreflight(extra + flat * kGiB, static_cast<double>(flat), extraGB);
  }
  // Example: a verify with an estimate of 3 GiB asks for 4 GiB, with package 3.0 and extra 1.
  return buildDiskPreflight(extra + estimate->bytes, estimate->packageGB, extraGB);
}

DiskPreflightResult UpdateOrchestrator::PreflightInstall() {
  // While the game runs the result is not ok, every amount is zero, and the message is the
  // blocking text.
  if (deps_.gameRunning())
    return {false, 0, 0, 0,
            0,     0, 0, deps_.language.trLauncher("launcher.msg_updates_blocked_game_running")};
  // With no client yet, the flat requirement is used, never a patch estimate.
  if (!clientPresent(layout())) {
    const std::int64_t flat = requiredSpaceGB();
    return buildDiskPreflight(flat * kGiB, static_cast<double>(flat), 0);
  }
  // With a client, the patches start from its effective version, computed with a remote of "1".
  return preflightPatchMode(number(effectiveUpdaterLocalVersion("1")), false);
}

DiskPreflightResult UpdateOrchestrator::PreflightUpdate() {
  if (deps_.gameRunning())
    return {false, 0, 0, 0,
            0,     0, 0, deps_.language.trLauncher("launcher.msg_updates_blocked_game_running")};
  // Starts from the recorded version, clamped to 0.
  return preflightPatchMode(std::max<std::int64_t>(0, number(recordedVersion())), false);
}

DiskPreflightResult UpdateOrchestrator::PreflightVerify() {
  if (deps_.gameRunning())
    return {false, 0, 0, 0,
            0,     0, 0, deps_.language.trLauncher("launcher.msg_updates_blocked_game_running")};
  // Starts from version 0 and adds the extra GiB of a verify.
  return preflightPatchMode(0, true);
}

// After a successful update, in the background and outside the run lock.
void UpdateOrchestrator::postUpdateHousekeeping(const std::string& localBefore) {
  const fs::path client = layout().root();
  (void)client_folder::restoreUserData(layout());
  updater::Manager& m = ensureUpdateManager();
  // Said only when it happened: the seed is once per launcher folder, and is
  // usually laid down at start-up already.
  if (localBefore == "0" &&
      client_folder::seedBundledUserDataAfterFirstInstall(layout(), deps_.seed.files)) {
    m.trace("userdata padrão aplicada (instalação inicial)");
    logs::appTrace("userdata seed: first install");
  }
  client_folder::ensureGameClientLayout(layout(), deps_.seed);
  if (!core::trim(m.baseURL()).empty()) {
    // Waits for the server-list turn under the launcher's context.
    if (const auto turn = takeServerListTurn(life_)) {
      m.setInstallPath(client);
      if (auto st = m.syncServerList(life_, nullptr); !st) {
        trace("serverlist: " + st.error().message());
      } else {
        events_->emitOne(launcher::events::kServerListUpdated, true);
      }
    }
  }
  // The manifest's version replaces the record whenever it differs, whether higher or lower.
  if (auto v = m.manifestVersion(life_); v && !v->empty() && *v != recordedVersion()) {
    (void)deps_.store.modify([&](store::LauncherData& d) { d.localVersion = *v; });
  }
}

// --- workers and events -----------------------------------------------------------------

std::optional<UpdateOrchestrator::Run> UpdateOrchestrator::claimRun() {
  std::lock_guard lock(runCtxMu_);
  // This runs under runCtxMu_, so when two starts come at once only one gets a run.
  if (isUpdating_.load()) return std::nullopt;
  isUpdating_ = true;
  // Each run gets its own cancellable context, derived from life_, which PauseUpdate and
  // ResetUpdateLock cancel.
  currentRun_ = life_.withCancel();
  // The generation tells this run apart from later ones in releaseRun.
  return Run{currentRun_, ++runGeneration_};
}

void UpdateOrchestrator::releaseRun(const Run& run) {
  std::lock_guard lock(runCtxMu_);
  // Example: run 1 is reset by ResetUpdateLock and ends after run 2 has claimed generation 2.
  // Since 1 ≠ 2, run 2's flag stays set.
  if (run.generation == runGeneration_) isUpdating_ = false;
}

void UpdateOrchestrator::runWorker(
    std::string name, Run run,
    std::function<RunEnd(const core::Context&, updater::ProgressQueue&)> body) {
  tasks_.spawn(std::move(name), [this, run, body = std::move(body)] {
    std::lock_guard lock(runMu_);  // an old worker, unlocked by ResetUpdateLock, ends first
    // Each run gets a fresh queue, drained by its own forwarder task.
    updater::ProgressQueue queue(kProgressQueue);
    core::Task forwarder("update-progress", [this, &queue] { forward(queue); });
    // A crash of the run is caught here: the page hears of it and the lock is freed.
    RunEnd end;
    // An exception from the body becomes an update-error event instead of leaving the flag set.
    try {
      // Paused while it waited for an old run: it ends before it begins.
      if (!run.ctx.done()) end = body(run.ctx, queue);
    } catch (const std::exception& e) {
      trace(std::string("panic no updater: ") + e.what());
      end = {launcher::events::kUpdateError, userFacingUpdateError(core::Error(e.what()))};
    } catch (...) {
      trace("panic no updater: exceção desconhecida");
      end = {launcher::events::kUpdateError,
             userFacingUpdateError(core::Error("exceção desconhecida"))};
    }
    // A run that its context stopped ends as the cause says, read here once: a
    // pause (PauseUpdate, ResetUpdateLock) is told as such; the launcher's end
    // tells nothing to a page that is going away.
    if (end.event != launcher::events::kUpdateComplete && run.ctx.done())
      end = updater::pausedRun(run.ctx) ? RunEnd{launcher::events::kUpdatePaused, true} : RunEnd{};
    // Closing the queue ends forward's loop. Joining the forwarder first makes the last progress
    // event arrive before the outcome.
    queue.close();
    forwarder.join();
    releaseRun(run);  // not a lock that ResetUpdateLock gave to a run started after it
    // An empty event, as at shutdown, sends nothing.
    if (!end.event.empty()) events_->emitOne(end.event, std::move(end.payload));
  });
}

// Ten times a second the newest event of the run; once more at its end.
void UpdateOrchestrator::forward(updater::ProgressQueue& queue) {
  std::optional<updater::ProgressEvent> latest;
  // Each pop moves one event into latest. When a tick passes with nothing new, latest is sent
  // again, unless the queue is closed.
  auto tick = core::Context::Clock::now() + 100ms;
  for (;;) {
    // The deadline context is built on background, not on the run's context, so a cancelled run's
    // events are still drained until close.
    if (auto e = queue.pop(core::Context::background().withDeadline(tick))) {
      latest = std::move(*e);
      continue;
    }
    if (queue.closed()) break;
    // The same newest event repeats on each tick until a newer one arrives.
    if (latest) events_->emitOne(launcher::events::kUpdateProgress, *latest);
    tick += 100ms;
  }
  // The final state is sent once more after close.
  if (latest) events_->emitOne(launcher::events::kUpdateProgress, *latest);
}

// --- the subsystem ----------------------------------------------------------------------

void UpdateOrchestrator::registerOperations(launcher::OperationTable& ops) {
  using shell::operationOf;
  // Every name added here must be unique across all subsystems, or binding fails.
  ops.add("CheckSystemStatus",
          [this](const shell::Json&) { return shell::Json(CheckSystemStatus()); });
  ops.add("StartUpdateProcess",
          operationOf<std::string, std::string>(
              [this](const std::string& mode) { return StartUpdateProcess(mode); }));
  // The same as StartUpdateProcess with mode INSTALL.
  ops.add("ConfirmAndInstall",
          operationOf<std::string>([this] { return StartUpdateProcess("INSTALL"); }));
  ops.add("VerifyFiles", operationOf<void>([this] { VerifyFiles(); }));
  ops.add("PauseUpdate", operationOf<void>([this] { PauseUpdate(); }));
  ops.add("ResetUpdateLock", operationOf<void>([this] { ResetUpdateLock(); }));
  ops.add("InstallUpdateManual",
          operationOf<std::string>([this] { return InstallUpdateManual(); }));
  ops.add("PreflightInstall",
          [this](const shell::Json&) { return shell::Json(PreflightInstall()); });
  ops.add("PreflightUpdate", [this](const shell::Json&) { return shell::Json(PreflightUpdate()); });
  ops.add("PreflightVerify", [this](const shell::Json&) { return shell::Json(PreflightVerify()); });
}

void UpdateOrchestrator::start(launcher::EventSink& events, const core::Context& life) {
  // life_ and events_ are set before anything here uses them.
  life_ = life;
  events_ = &events;
  updater::Manager& m = ensureUpdateManager();
  logs::appTrace("UpdateMgr ready baseURL=" + m.baseURL());
  // A refusing index trust is only logged here.
  if (deps_.indexTrust.refusing()) {
    logs::appTrace("UPDATE_PUBLIC_KEY inválida: " + deps_.indexTrust.problem() +
                   " — atualizações do cliente recusadas");
  }
  events.on(launcher::events::kStartUpdate, [this](const shell::Json& args) {
    std::string mode = "UPDATE";
    // The mode is the first argument, trimmed, when it is a non-blank string; otherwise it is
    // UPDATE.
    if (args.is_array() && !args.empty() && args[0].is_string()) {
      if (std::string given = core::trim(args[0].get<std::string>()); !given.empty()) mode = given;
    }
    trace("event launcher-start-update mode=" + mode);
    // The event has no reply, so a refusal text goes back to the page as update-error.
    if (std::string r = StartUpdateProcess(mode); !r.empty())
      events_->emitOne(launcher::events::kUpdateError, r);
  });
}

// Waits for every task spawned on tasks_, which covers the runs and their housekeeping.
void UpdateOrchestrator::stop() { tasks_.joinAll(); }

}  // namespace corvane::update
