/*
 * Runs the launcher's start-up pipeline and reports it to the page both as events and as a
 * snapshot the page can poll. StartBootstrap spawns one run at a time on a context derived from
 * the launcher's life. runBootstrap walks fixed steps (panel configuration, server list, the
 * launcher's own build, session, content, client status), emitting progress before each. A run
 * ends in a single error event or in the completion payload, unless a self-update restart ends it
 * silently. preloadMu_ guards the snapshot, statusMu_ the cached status and bonuses, and
 * bootstrapMu_ the running flag and the run's context.
 */
#include "launcher/bootstrap/bootstrap.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <condition_variable>

#include "core/text.h"
#include "launcher/logs/logs.h"
#include "launcher/panel/endpoints.h"
#include "launcher/subsystem/events.h"
#include "net/http.h"
#include "shell/bridge.h"

namespace corvane::bootstrap {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// How long a try-again click waits for the client-key recovery (the new build's download).
constexpr auto kRecoveryLimit = 300s;
// This is how long the client step waits for the status check before it fails. The check keeps
// running past it.
constexpr auto kClientStatusLimit = 12s;
// The server-list step waits for the host as long as one fetch of the list may
// take: the synchronisation's own three attempts would hold the start for two
// and a half minutes on a host that takes the connection and never answers.
constexpr auto kServerListLimit = 45s;

// Whole percentages travel as integers, the download's fractions as they are.
json percentJSON(double percent) {
  // A whole value such as 45.0 is sent as 45. A download fraction such as 18+12*0.3 = 21.6 stays a
  // double.
  if (std::floor(percent) == percent) return json(static_cast<std::int64_t>(percent));
  return json(percent);
}

}  // namespace

void to_json(json& j, const PreloadSnapshot& s) {
  j = json{{"running", s.running},      {"done", s.done},       {"failed", s.failed},
           {"message", s.message},      {"percent", s.percent}, {"showDetail", s.showDetail},
           {"authFailed", s.authFailed}};
  // Error, hint and payload appear in the JSON only when they carry something.
  if (!s.error.empty()) j["error"] = s.error;
  if (!s.hint.empty()) j["hint"] = s.hint;
  if (!s.payload.is_null() && !s.payload.empty()) j["payload"] = s.payload;
}

Bootstrap::Bootstrap(BootstrapDeps deps)
    : deps_(std::move(deps)),
      selfUpdate_(selfupdate::SelfUpdateDeps{
          deps_.panel, deps_.remote, deps_.store, deps_.preloadLog, deps_.workFolder,
          [this](selfupdate::Stage stage, double fraction) {
            showSelfUpdateProgress(stage, fraction);
          },
          [this] { events_->withRuntime([](shell::Runtime& rt) { rt.quit(); }); }}) {}

Bootstrap::~Bootstrap() { stop(); }

// --- the snapshot and the events ---------------------------------------------------------------

void Bootstrap::resetPreloadState() {
  std::unique_lock lock(preloadMu_);
  // Clears every field, including an earlier run's error, hint and authFailed, before a new run.
  snapshot_ = PreloadSnapshot{};
}

void Bootstrap::setPreloadProgress(const std::string& message, double percent) {
  // Only running, message and percent change. After resetPreloadState, done and failed are still
  // false.
  std::unique_lock lock(preloadMu_);
  snapshot_.running = true;
  snapshot_.message = message;
  snapshot_.percent = percent;
}

void Bootstrap::setPreloadDone(json payload, const std::string& message) {
  std::unique_lock lock(preloadMu_);
  snapshot_.running = false;
  snapshot_.done = true;
  snapshot_.failed = false;
  snapshot_.message = message;
  snapshot_.percent = 100;
  snapshot_.payload = std::move(payload);
}

void Bootstrap::setPreloadFailed(const std::string& message, const std::string& raw,
                                 bool showDetail, const std::string& hint, bool authFailed) {
  std::unique_lock lock(preloadMu_);
  snapshot_.running = false;
  snapshot_.done = false;
  snapshot_.failed = true;
  snapshot_.message = message;
  snapshot_.showDetail = showDetail;
  snapshot_.authFailed = authFailed;
  // The raw error is kept only when the detail may be shown. The percent keeps the last progress
  // value.
  snapshot_.error = showDetail ? raw : std::string();
  snapshot_.hint = hint;
}

PreloadSnapshot Bootstrap::GetPreloadState() const {
  // A shared lock, so concurrent polls do not block each other; writers take the unique lock.
  std::shared_lock lock(preloadMu_);
  return snapshot_;
}

update::SystemStatus Bootstrap::GetBootstrapStatus() const {
  std::lock_guard lock(statusMu_);
  return cachedBootStatus_;
}

void Bootstrap::emitBootstrapProgress(std::string_view step, std::string_view textKey,
                                      double percent) {
  // The key gets the "launcher." prefix before translation, so "preload_step_server" is looked up
  // as "launcher.preload_step_server".
  emitBootstrapProgressMessage(step, t("launcher." + std::string(textKey)), percent);
}

void Bootstrap::emitBootstrapProgressMessage(std::string_view step, const std::string& message,
                                             double percent) {
  // The snapshot is updated before the event goes out, so a poll made after the event already sees
  // the new step.
  setPreloadProgress(message, percent);
  events_->emitOne(launcher::events::kPreloadProgress,
                   json{{"step", step}, {"message", message}, {"percent", percentJSON(percent)}});
}

bool Bootstrap::logsEnabled() const {
  return logs::IsLauncherLogsEnabled({deps_.remote.loaded(), deps_.remote.launcherLogsEnabled()});
}

void Bootstrap::emitPreloadError(const core::Error& err) {
  const PreloadErrorText& reading = preloadErrorText(err);
  const std::string& raw = err.message();
  const bool logs = logsEnabled();
  // The message choice: the error's own text key if it has one; otherwise the raw message when
  // logs are on and it is not empty; otherwise the generic failure text. The detail needs all
  // three of showsError, logs on and a non-empty raw message.
  const std::string message = !reading.textKey.empty() ? t(reading.textKey)
                              : logs && !raw.empty()   ? raw
                                                       : t("launcher.preload_failed");
  const bool showDetail = reading.showsError && logs && !raw.empty();
  const std::string hint = reading.hintKey.empty() ? std::string() : t(reading.hintKey);
  json event{{"cancelled", reading.cancelled}, {"message", message}, {"showDetail", showDetail}};
  if (showDetail) event["debug"] = raw;
  if (!hint.empty()) event["hint"] = hint;
  if (!raw.empty()) deps_.preloadLog("erro: " + raw);
  // authFailed is true only for a KeyRejected error, and it is what RetryBootstrap checks before
  // retrying.
  setPreloadFailed(message, raw, showDetail, hint, core::is(err, KeyRejected));
  events_->emitOne(launcher::events::kPreloadError, std::move(event));
}

// --- start, cancel, retry -----------------------------------------------------------------------

void Bootstrap::StartBootstrap() {
  core::Context ctx = core::Context::background();
  {
    std::lock_guard lock(bootstrapMu_);
    // A second start while a run is active does nothing. The run's context comes from life_, so
    // cancelling it or shutting down ends the run.
    if (running_) return;
    running_ = true;
    runCtx_ = life_.withCancel();
    ctx = *runCtx_;
  }
  resetPreloadState();
  // The task gets its own copy of the context, so it does not depend on runCtx_ after the lock is
  // released.
  tasks_.spawn("bootstrap", [this, ctx] { runBootstrap(ctx); });
}

void Bootstrap::CancelBootstrap() {
  logs::writeAuthLog("preload: cancelar clicado");
  logs::writeUILog(logs::kSourcePreload, "cancel requested");
  std::optional<core::Context> ctx;
  bool running = false;
  {
    std::lock_guard lock(bootstrapMu_);
    // The context is copied under the lock and cancelled outside it. With no run, the call only
    // writes to the logs.
    ctx = runCtx_;
    running = running_;
  }
  if (ctx) {
    logs::writeAuthLog("preload: cancelando bootstrap em andamento");
    logs::writeUILog(logs::kSourcePreload, "cancelling active bootstrap");
    ctx->cancel();
  } else if (!running) {
    logs::writeAuthLog("preload: cancelar sem bootstrap ativo (fechar launcher)");
    logs::writeUILog(logs::kSourcePreload, "cancel with no active bootstrap");
  }
}

void Bootstrap::RetryBootstrap() {
  logs::writeUILog(logs::kSourcePreload, "retry requested");
  logs::writeAuthLog("preload: usuário solicitou tentar novamente");
  // After a key rejection, a recovery is tried first, limited to kRecoveryLimit. If it succeeds or
  // a restart has begun, no new run is started here. If it fails, a fresh run starts anyway.
  if (GetPreloadState().authFailed) {
    auto st = selfUpdate_.recoverFromRejectedKey(life_.withTimeout(kRecoveryLimit));
    if (st || selfUpdate_.restarting()) return;
    logs::writeAuthLog("recuperação no retry falhou: " + st.error().message());
  }
  StartBootstrap();
}

// --- the run ------------------------------------------------------------------------------------

void Bootstrap::runBootstrap(const core::Context& ctx) {
  logs::writeUILog(logs::kSourceBackend, "runBootstrap begin");
  struct Step {
    const char* key;
    const char* textKey;
    core::Status (Bootstrap::*op)(const core::Context&);
    double percent;
  };
  // The percentages are the progress shown when each step begins. The launcher step then reports
  // its own values between 12 and 32 while it works.
  static constexpr Step kSteps[] = {
      {"server", "preload_step_server", &Bootstrap::bootstrapPanelConnect, 10},
      {"serverlist", "preload_step_serverlist", &Bootstrap::bootstrapServerList, 18},
      {"launcher", "preload_step_launcher_check", &Bootstrap::bootstrapLauncherVersion, 25},
      {"session", "preload_step_session", &Bootstrap::bootstrapSession, 45},
      {"content", "preload_step_content", &Bootstrap::bootstrapContent, 65},
      {"client", "preload_step_client", &Bootstrap::bootstrapClientStatus, 90},
  };
  auto body = [&] {
    for (const Step& step : kSteps) {
      // A cancel is noticed between steps, and it becomes the player's cancel.
      if (ctx.done()) return emitPreloadError(core::Error(CancelledByUser));
      emitBootstrapProgress(step.key, step.textKey, step.percent);
      logs::writeUILog(logs::kSourceBackend, std::string("bootstrap step=") + step.key);
      const core::Status st = (this->*step.op)(ctx);
      // Returning here sends neither an error nor a completion event.
      if (selfUpdate_.restarting()) return;  // a new build takes over; this process is ending
      // The run's cancel, wherever a step noticed it, is the player's.
      if (!st)
        return emitPreloadError(
            preloadErrorText(st.error()).cancelled ? core::Error(CancelledByUser) : st.error());
    }
    completeRun();
  };
  // An exception from any step becomes an ordinary error event, so the page never waits on a run
  // that died.
  try {
    body();
  } catch (const std::exception& e) {
    logs::writeUILog(logs::kSourceBackend, std::string("runBootstrap panic: ") + e.what());
    deps_.preloadLog(std::string("panic: ") + e.what());
    emitPreloadError(core::Error(std::string("bootstrap panic: ") + e.what()));
  } catch (...) {
    logs::writeUILog(logs::kSourceBackend, "runBootstrap panic: unknown");
    deps_.preloadLog("panic: unknown");
    emitPreloadError(core::Error("bootstrap panic: unknown"));
  }
  // The run's context is cancelled before the running flag is cleared. After that, a new
  // StartBootstrap may begin.
  ctx.cancel();
  std::lock_guard lock(bootstrapMu_);
  running_ = false;
  runCtx_.reset();
}

// The completion: what the main screen needs, after the last progress event.
void Bootstrap::completeRun() {
  json payload;
  {
    // The locks are always taken in this order: bootstrapMu_ first, then statusMu_. The cached
    // status and bonuses are copied so statusMu_ is held only briefly.
    std::lock_guard lock(bootstrapMu_);
    update::SystemStatus status;
    content::LauncherBonusPayload bonuses;
    {
      std::lock_guard statusLock(statusMu_);
      status = cachedBootStatus_;
      bonuses = cachedBonuses_;
    }
    payload = json{{"session", json(deps_.accounts.GetSessionData())},
                   {"bonuses", content::bonusPayloadForJS(bonuses)},
                   {"status", json(status)},
                   {"autologin_enabled", deps_.remote.isAutologinEnabled()},
                   {"quickbar_enabled", deps_.quickBarEnabled ? deps_.quickBarEnabled() : false}};
  }
  const std::string done = t("launcher.preload_done");
  events_->emitOne(launcher::events::kPreloadProgress,
                   json{{"step", "done"}, {"message", done}, {"percent", 100}});
  // The "done" progress event at 100 is sent first, then the snapshot is marked done, then the
  // completion event carries the same payload.
  setPreloadDone(payload, done);
  logs::writeUILog(logs::kSourceBackend, fmt::format("bootstrap complete autologin={} logged_in={}",
                                                     deps_.remote.isAutologinEnabled(),
                                                     deps_.accounts.current().isLoggedIn));
  events_->emitOne(launcher::events::kPreloadComplete, std::move(payload));
}

core::Status Bootstrap::bootstrapPanelConnect(const core::Context& ctx) {
  const auto& config = deps_.panel.config();
  const std::string panelURL = core::trim(config.panelBaseURL());
  // An empty panel address fails as a rejected key with no recovery. An empty client key does try
  // recovery.
  if (panelURL.empty()) {
    logs::writeAuthLog("PANEL_URL vazia no launcher.env embarcado");
    deps_.preloadLog("PANEL_URL vazia no launcher.env embarcado");
    return core::fail(keyRejected());
  }
  if (core::trim(config.clientKey()).empty()) {
    logs::writeAuthLog("LAUNCHER_CLIENT_KEY vazia no launcher.env embarcado");
    deps_.preloadLog("LAUNCHER_CLIENT_KEY vazia no launcher.env embarcado");
    return handleLauncherAuthFailure(ctx, "bootstrap/empty-key");
  }
  deps_.preloadLog("painel: " + panelURL);
  auto req =
      deps_.panel.newPanelRequest(panel::kConfigEndpoint.method, panel::kConfigEndpoint.path);
  if (!req) return core::fail(req.error());
  auto res = deps_.panel.doPanelRequest(ctx, *req, panel::kConfigEndpoint);
  // Also a request that the cancellation stopped: this step reports it as the
  // connection that failed.
  if (!res) return core::fail(core::wrap(NoConnection, res.error()));
  // Only a 200 answer that decodes as the configuration is applied.
  if (res->status == 200) {
    // Also an answer past the configuration's bound: what was read is not it.
    auto answer = panel::decodeAnswerRecord<panelconfig::RemoteLauncherConfig>(*res);
    if (!answer) return core::fail("resposta inválida do servidor");
    deps_.remote.applyRemoteConfig(std::move(*answer));
    return {};
  }
  // A 401 or 503 is logged with the request and handled as a rejected client key. If the recovery
  // succeeds, the step succeeds.
  if (res->status == 401 || res->status == 503) {
    (void)deps_.panel.logPanelAuthFailure("GET", panel::kConfigEndpoint.path, res->status,
                                          res->body, *req);
    return handleLauncherAuthFailure(ctx, "bootstrap/config");
  }
  // The status stays the error's kind up to the error the player reads; the
  // text only says more when the logs are on.
  return core::fail(core::Error(
      logsEnabled() ? fmt::format("HTTP {} ao carregar configuração do painel", res->status)
                    : std::string(NoConnection.text),
      panel::PanelStatus, res->status));
}

// Nothing while an update runs. The step fails only when the pipeline ends
// (its cancel, the launcher's shutdown); a list that did not come in time
// leaves the old one in use.
core::Status Bootstrap::bootstrapServerList(const core::Context& ctx) {
  // The context is checked before and after the sync, and the sync's own result is ignored. Its
  // timeout derives from ctx, so a cancel also ends the wait.
  if (auto err = ctx.err()) return core::fail(*err);
  deps_.update.syncServerListNow(ctx.withTimeout(kServerListLimit));
  if (auto err = ctx.err()) return core::fail(*err);
  return {};
}

core::Status Bootstrap::bootstrapSession(const core::Context& ctx) {
  return deps_.accounts.restoreSession(ctx);
}

core::Status Bootstrap::bootstrapContent(const core::Context& ctx) {
  {
    // The two fetches run at once. Both capture by reference, which holds because they finish
    // before the function returns. The cancel is checked only before each fetch begins.
    core::Task bonuses("bootstrap-bonuses", [&] {
      if (ctx.done()) return;
      auto b = deps_.content.fetchBonusesWithContext(ctx);
      std::lock_guard lock(statusMu_);
      // The bonuses are written under statusMu_, since completeRun reads them from the run's
      // thread.
      cachedBonuses_ = std::move(b);
    });
    core::Task news("bootstrap-news", [&] {
      if (!ctx.done()) (void)deps_.content.fetchLauncherContentCache(ctx);
    });
  }  // both joined here
  if (auto err = ctx.err()) return core::fail(*err);
  return {};
}

// The status check is not stopped by the time limit: when it ends later it
// still leaves its answer for GetBootstrapStatus.
core::Status Bootstrap::bootstrapClientStatus(const core::Context& ctx) {
  if (auto err = ctx.err()) return core::fail(*err);
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // The signal is shared with the task, so the task can still finish safely after this call has
  // returned on a timeout or a cancel.
  auto signal = std::make_shared<Signal>();
  // The task is tracked in tasks_, so stop() waits for it even when this step has already failed.
  tasks_.spawn("bootstrap-client-status", [this, signal] {
    update::SystemStatus s = deps_.update.CheckSystemStatus();
    {
      std::lock_guard lock(statusMu_);
      cachedBootStatus_ = std::move(s);
    }
    std::lock_guard lock(signal->mu);
    signal->done = true;
    signal->cv.notify_all();
  });
  const auto deadline = Clock::now() + kClientStatusLimit;
  std::unique_lock lock(signal->mu);
  // The loop wakes every 50 ms to check the cancel and the deadline. A 12 s limit allows about 240
  // waits.
  while (!signal->done) {
    if (auto err = ctx.err()) return core::fail(*err);
    if (Clock::now() >= deadline) return core::fail("timeout ao verificar arquivos do cliente");
    signal->cv.wait_for(lock, 50ms);
  }
  return {};
}

// --- the launcher's own build -------------------------------------------------------------------

std::string Bootstrap::GetLauncherVersion() { return selfUpdate_.localVersion(); }

core::Status Bootstrap::bootstrapLauncherVersion(const core::Context& ctx) {
  emitBootstrapProgress("launcher", "preload_step_launcher_check", 16);
  auto st = selfUpdate_.bringUpToDate(ctx);
  // During a restart the step reports success, and runBootstrap stops at its restarting check.
  if (selfUpdate_.restarting()) return {};
  if (st) {
    emitBootstrapProgress("launcher", "preload_launcher_up_to_date", 24);
    return {};
  }
  // A failed self-update never fails the step. The reason is shown at 24%, then a 2 s pause that a
  // cancel can cut short.
  deps_.preloadLog("auto-update ignorado: " + st.error().message());
  emitBootstrapProgressMessage("launcher", preloadUpdateFailureMessage(st.error()), 24);
  (void)ctx.sleepFor(2s);
  return {};
}

// A refusal the player reads in their words; else what went wrong with the
// logs on, or only that the update was skipped.
std::string Bootstrap::preloadUpdateFailureMessage(const core::Error& err) const {
  // A refusal meant for the player is shown in their words; otherwise the raw message with logs
  // on, or only that the update was skipped.
  if (const PreloadErrorText& reading = preloadErrorText(err); reading.forPlayer)
    return t(reading.textKey);
  if (logsEnabled()) return err.message();
  return t("launcher.preload_launcher_update_skipped");
}

// The self-update's stages on the preload screen, under the launcher step.
void Bootstrap::showSelfUpdateProgress(selfupdate::Stage stage, double fraction) {
  switch (stage) {
    case selfupdate::Stage::Found:
      return emitBootstrapProgress("launcher", "preload_launcher_update_found", 18);
    case selfupdate::Stage::Downloading:
      // A download fraction from 0 to 1 maps to 18–30%. For example, 0.5 gives 18+12*0.5 = 24.
      return emitBootstrapProgress("launcher", "preload_launcher_downloading", 18 + 12 * fraction);
    case selfupdate::Stage::Restarting:
      return emitBootstrapProgress("launcher", "preload_launcher_restarting", 32);
    case selfupdate::Stage::KeyRecovery:
      return emitBootstrapProgress("launcher", "preload_launcher_auth_recovery", 12);
  }
}

// --- a rejected client key ----------------------------------------------------------------------

core::Status Bootstrap::handleLauncherAuthFailure(const core::Context& ctx,
                                                  std::string_view origin) {
  logs::writeAuthLog("falha auth em " + std::string(origin) +
                     " — tentando baixar launcher atualizado");
  // If the recovery succeeds, the calling step succeeds. A failure becomes keyRejected, which sets
  // authFailed for the next retry.
  auto st = selfUpdate_.recoverFromRejectedKey(ctx);
  if (st) return {};
  logs::writeAuthLog("recuperação auth falhou (" + std::string(origin) +
                     "): " + st.error().message());
  return core::fail(keyRejected());
}

core::Error Bootstrap::keyRejected() const {
  // The translated text carries the KeyRejected kind, which emitPreloadError and RetryBootstrap
  // look for.
  return core::Error(t("api.err_launcher_client_auth"), KeyRejected);
}

// --- the subsystem
// --------------------------------------------------------------------------------

void Bootstrap::registerOperations(launcher::OperationTable& ops) {
  using shell::operationOf;
  ops.add("StartBootstrap", operationOf<void>([this] { StartBootstrap(); }));
  ops.add("CancelBootstrap", operationOf<void>([this] { CancelBootstrap(); }));
  ops.add("RetryBootstrap", operationOf<void>([this] { RetryBootstrap(); }));
  ops.add("GetPreloadState", [this](const shell::Json&) { return shell::Json(GetPreloadState()); });
  ops.add("GetBootstrapStatus",
          [this](const shell::Json&) { return shell::Json(GetBootstrapStatus()); });
  ops.add("GetLauncherVersion", operationOf<std::string>([this] { return GetLauncherVersion(); }));
}

void Bootstrap::start(launcher::EventSink& events, const core::Context& life) {
  // life_ and events_ are set here, before any task that uses them is spawned.
  life_ = life;
  events_ = &events;
  // The first run is scheduled on its own task after deps_.startDelay, so start returns at once.
  tasks_.spawn("bootstrap-schedule", [this] {
    if (life_.sleepFor(deps_.startDelay)) StartBootstrap();
  });
}

void Bootstrap::stop() {
  {
    std::lock_guard lock(bootstrapMu_);
    // Only the current run's context is cancelled here.
    if (runCtx_) runCtx_->cancel();
  }
  // Waits for every spawned task, including a status check that outlived its step.
  tasks_.joinAll();
}

}  // namespace corvane::bootstrap
