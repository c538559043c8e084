#pragma once
// The start-up pipeline behind the preload screen: the panel's configuration,
// the server list, the launcher's own build (the self-update, launcher/selfupdate/,
// replaces it with the panel's when it is older or not the published file), the
// saved session, news and bonuses, and the client's state; one completion event
// with everything the main screen needs, or one error event. A client key the
// panel rejects sends it to the self-update's recovery.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/context.h"
#include "core/error.h"
#include "core/task_group.h"
#include "launcher/account/account_service.h"
#include "launcher/bootstrap/preload_errors.h"
#include "launcher/content/content.h"
#include "launcher/i18n/language.h"
#include "launcher/panel/panel_request.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/selfupdate/self_update.h"
#include "launcher/store/local_store.h"
#include "launcher/subsystem/subsystem.h"
#include "launcher/update/update.h"

namespace corvane::bootstrap {

struct PreloadSnapshot {
  bool running = false;     // "running"
  bool done = false;        // "done"
  bool failed = false;      // "failed"
  std::string message;      // "message"
  double percent = 0;       // "percent"
  std::string error;        // "error", left out when empty
  bool showDetail = false;  // "showDetail"
  std::string hint;         // "hint", left out when empty: what the player can do
  bool authFailed = false;  // "authFailed"
  nlohmann::json payload;   // "payload", left out when empty
};
void to_json(nlohmann::json& j, const PreloadSnapshot& s);

struct BootstrapDeps {
  panel::PanelConnection& panel;
  panelconfig::RemoteConfig& remote;
  account::AccountService& accounts;
  content::ContentService& content;
  update::UpdateOrchestrator& update;
  i18n::Language& language;
  store::LocalStore& store;
  std::function<bool()> quickBarEnabled;
  std::function<void(std::string_view)> preloadLog;  // "[preload] ..." when logs are on
  // Where the self-update's swap script is kept (private to this
  // installation: the data folder's tmp).
  std::function<std::filesystem::path()> workFolder;
  // How long the start waits after start-up before it runs.
  std::chrono::milliseconds startDelay{500};
};

class Bootstrap final : public launcher::Subsystem {
 public:
  explicit Bootstrap(BootstrapDeps deps);
  ~Bootstrap() override;

  std::string_view name() const override { return "start-up pipeline"; }
  void registerOperations(launcher::OperationTable& ops) override;
  // Schedules one start of the pipeline after the start delay.
  void start(launcher::EventSink& events, const core::Context& life) override;
  // Cancels a run and joins every task.
  void stop() override;

  void StartBootstrap();
  void CancelBootstrap();
  void RetryBootstrap();
  PreloadSnapshot GetPreloadState() const;
  update::SystemStatus GetBootstrapStatus() const;
  std::string GetLauncherVersion();

 private:
  void runBootstrap(const core::Context& ctx);
  void completeRun();
  core::Status bootstrapPanelConnect(const core::Context& ctx);
  core::Status bootstrapServerList(const core::Context& ctx);
  core::Status bootstrapLauncherVersion(const core::Context& ctx);
  core::Status bootstrapSession(const core::Context& ctx);
  core::Status bootstrapContent(const core::Context& ctx);
  core::Status bootstrapClientStatus(const core::Context& ctx);

  std::string preloadUpdateFailureMessage(const core::Error& err) const;
  core::Status handleLauncherAuthFailure(const core::Context& ctx, std::string_view origin);
  core::Error keyRejected() const;
  void showSelfUpdateProgress(selfupdate::Stage stage, double fraction);

  void emitBootstrapProgress(std::string_view step, std::string_view textKey, double percent);
  void emitBootstrapProgressMessage(std::string_view step, const std::string& message,
                                    double percent);
  // The error event and the failed snapshot for the run's error: its kind
  // chooses what the player reads (preloadErrorText), its text is the detail.
  void emitPreloadError(const core::Error& err);
  bool logsEnabled() const;
  std::string t(std::string_view key) const { return deps_.language.trLauncher(key); }

  void resetPreloadState();
  void setPreloadProgress(const std::string& message, double percent);
  void setPreloadDone(nlohmann::json payload, const std::string& message);
  void setPreloadFailed(const std::string& message, const std::string& raw, bool showDetail,
                        const std::string& hint, bool authFailed);

  BootstrapDeps deps_;
  launcher::EventSink* events_ = &launcher::EventSink::none();  // set once in start()
  core::Context life_ = core::Context::background();

  std::mutex bootstrapMu_;  // bootstrapRunning, bootstrapCancel; held while the payload is made
  bool running_ = false;
  std::optional<core::Context> runCtx_;  // the running pipeline's context (its cancel)
  mutable std::shared_mutex preloadMu_;
  PreloadSnapshot snapshot_;  // guarded by preloadMu_
  mutable std::mutex statusMu_;
  update::SystemStatus cachedBootStatus_;        // guarded by statusMu_
  content::LauncherBonusPayload cachedBonuses_;  // guarded by statusMu_
  selfupdate::SelfUpdate selfUpdate_;            // a new build taking over ends the run quietly

  core::TaskGroup tasks_;
};

}  // namespace corvane::bootstrap
