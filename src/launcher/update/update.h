#pragma once
// The update subsystem: the client's install state for the page, the runs that
// install, update or verify it on a worker of their own (one at a time, the
// run lock), their progress forwarded to the page ten times a second, their
// end told by one event, pause, the manual package, and the work after a
// successful update (user data restored, server list, recorded version).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bounded_queue.h"
#include "core/context.h"
#include "core/error.h"
#include "core/task.h"
#include "core/task_group.h"
#include "launcher/client_folder/client_folder.h"
#include "launcher/i18n/language.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/store/local_store.h"
#include "launcher/subsystem/subsystem.h"
#include "launcher/update/preflight.h"
#include "updater/manager.h"

namespace corvane::update {

struct SystemStatus {
  std::string state;           // "state": "NEED_INSTALL", "NEED_UPDATE" or "READY"
  std::string localVersion;    // "localVersion"
  std::string remoteVersion;   // "remoteVersion"
  std::string message;         // "message"
  bool isInterrupted = false;  // "isInterrupted"
  bool isUpdating = false;     // "isUpdating"
};
void to_json(nlohmann::json& j, const SystemStatus& s);

// The catalogue key of what a player reads when a run fails: a refused
// signature, a full disk and an update host that cannot be reached (or answers
// with a server error) each say what happened and what to do; anything else
// gets the general text.
std::string_view updateFailureTextKey(const core::Error& err);

struct UpdateDeps {
  store::LocalStore& store;
  panelconfig::RemoteConfig& remote;
  i18n::Language& language;
  const client::ClientLayout& layout;                        // kept by reference
  std::function<std::string()> configuredUpdateURL;          // UPDATE_SERVER_URL
  std::function<bool()> gameRunning = [] { return false; };  // a client the launcher started runs
  client_folder::SeedSource seed;
  updater::DownloadSettings downloads = {};
  // The update keys of the deployment, parsed once at start-up (none: indexes
  // are taken as served). Never from the panel's configuration.
  updater::IndexTrust indexTrust = {};
};

class UpdateOrchestrator final : public launcher::Subsystem {
 public:
  explicit UpdateOrchestrator(UpdateDeps deps);
  ~UpdateOrchestrator() override;

  std::string_view name() const override { return "update"; }
  void registerOperations(launcher::OperationTable& ops) override;
  // Registers the handler of "launcher-start-update".
  void start(launcher::EventSink& events, const core::Context& life) override;
  // Joins the workers, forwarders and follow-up tasks (the life has ended, so
  // a run in progress stops within a moment and keeps its record).
  void stop() override;

  SystemStatus CheckSystemStatus();
  // "" when the run started, else the reason in the current language.
  std::string StartUpdateProcess(const std::string& mode);
  void VerifyFiles();
  void PauseUpdate();
  void ResetUpdateLock();
  std::string InstallUpdateManual();
  // When the manager exists: its host address and log flag follow the store,
  // the panel's configuration and UPDATE_SERVER_URL again.
  void refreshManager();
  // The server list from the host, now (the start-up pipeline's step), within
  // `ctx`: the fetch and the wait for another synchronisation both end with it.
  // Nothing while a run is active; one at a time; "serverlist-updated" on
  // success; a failure is only traced (the old list stays).
  void syncServerListNow(const core::Context& ctx);

  // The disk check the page shows before it starts a run (it never blocks one).
  DiskPreflightResult PreflightInstall();
  DiskPreflightResult PreflightUpdate();
  DiskPreflightResult PreflightVerify();

 private:
  updater::Manager& ensureUpdateManager();
  updater::Manager* existingManager();  // none before the first need
  void refreshRuntime(updater::Manager& m);
  void resolveUpdateBaseURL(updater::Manager& m);
  std::string effectiveUpdaterLocalVersion(const std::string& remote);
  void raiseVersionFromClient(const std::string& remote);
  std::string resolveProcessLocalVersion(const std::string& mode, const std::string& remote);
  std::string userFacingUpdateError(const core::Error& err) const;
  std::string recordedVersion();
  // The download part of a run from `from` to the host's newest version, with
  // its GiB; fails when the host has no packages to plan.
  struct PatchBytes {
    std::int64_t bytes = 0;
    double packageGB = 0;
  };
  core::Result<PatchBytes> patchBytesForRange(std::int64_t from);
  DiskPreflightResult preflightPatchMode(std::int64_t from, bool verify);
  DiskPreflightResult buildDiskPreflight(std::int64_t required, double packageGB, double extraGB);
  std::int64_t requiredSpaceGB();
  const client::ClientLayout& layout() const { return deps_.layout; }
  const std::filesystem::path& root() const { return deps_.layout.launcherFolder(); }
  void trace(const std::string& line);

  // How a run ended: the event the page hears last (none: nothing), with its
  // payload.
  struct RunEnd {
    std::string_view event;
    nlohmann::json payload;
  };
  // A run: its own context, a child of the launcher's life (PauseUpdate and
  // ResetUpdateLock cancel it with the updater::Paused cause), and which start
  // it is.
  struct Run {
    core::Context ctx;
    std::uint64_t generation = 0;
  };
  // Takes the run lock and makes the run's context in one step: a pause from
  // then on is this run's. None while a run holds the lock.
  std::optional<Run> claimRun();
  // Frees the run lock if `run` still holds it.
  void releaseRun(const Run& run);
  // Runs `body` on a worker with a progress queue and its forwarder; the run
  // lock is released and the queue closed however it ends. A run whose context
  // ended is told by the cause: paused, or nothing at the launcher's end. The
  // end event goes out after the run's last progress and after the run is
  // over, so a page that hears it never sees the run again.
  void runWorker(std::string name, Run run,
                 std::function<RunEnd(const core::Context&, updater::ProgressQueue&)> body);
  void forward(updater::ProgressQueue& queue);
  void postUpdateHousekeeping(const std::string& localBefore);

  // The server-list turn while it is held; given back when it goes.
  class ServerListTurn {
   public:
    explicit ServerListTurn(core::BoundedQueue<bool>& turns) : turns_(&turns) {}
    ServerListTurn(ServerListTurn&& other) noexcept
        : turns_(std::exchange(other.turns_, nullptr)) {}
    ServerListTurn& operator=(ServerListTurn&&) = delete;
    ~ServerListTurn() {
      if (turns_ != nullptr) (void)turns_->tryPush(true);
    }

   private:
    core::BoundedQueue<bool>* turns_;
  };
  // Waits for the turn until `ctx` ends (none then).
  std::optional<ServerListTurn> takeServerListTurn(const core::Context& ctx);

  UpdateDeps deps_;
  launcher::EventSink* events_ = &launcher::EventSink::none();  // set once in start()
  core::Context life_ = core::Context::background();            // set once in start()

  std::mutex managerMu_;  // guards the creation of manager_
  std::unique_ptr<updater::Manager> manager_;
  // IsUpdating: the run lock. Written under runCtxMu_ (with the run's context),
  // read anywhere.
  std::atomic<bool> isUpdating_{false};
  // Held by a worker for its whole run: a run started after ResetUpdateLock
  // waits here for the old worker, so two never work on the client folder.
  std::mutex runMu_;
  // The context of the run last started, which PauseUpdate and ResetUpdateLock
  // end: each run has its own, so a pause can only ever reach the run it was
  // meant for.
  std::mutex runCtxMu_;
  core::Context currentRun_ = core::Context::background();  // guarded by runCtxMu_
  std::uint64_t runGeneration_ = 0;  // guarded by runCtxMu_: which start currentRun_ is
  // One server-list synchronisation at a time: the turn is the one token of
  // this queue, so that waiting for it ends with the waiter's context.
  core::BoundedQueue<bool> serverListTurn_{1};
  std::mutex unsignedHostMu_;
  std::string unsignedHostNamed_;  // guarded by unsignedHostMu_: the last one written down
  core::TaskGroup tasks_;          // workers, forwarders' owners and follow-up tasks
};

}  // namespace corvane::update
