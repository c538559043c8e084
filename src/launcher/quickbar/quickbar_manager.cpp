/*
 * Keeps one quick-bar child process and the state file in step with the running game clients.
 * start marks the files as taken over, writes the stopped state and spawns a task that polls the
 * command file; each focus command and each synchronisation goes through syncQuickBarState. That
 * call reads the session list, writes the state, and then either makes sure the child runs with
 * the hot keys on, or ends the child and turns the hot keys off. syncMu_ is always taken before
 * mu_, which guards cmd_ and running_ for ensureRunning, watchChild and stopBar; once stop has
 * run, syncs do nothing.
 */
#include "launcher/quickbar/quickbar_manager.h"

#include <fmt/format.h>

#include "core/text.h"
#include "launcher/logs/logs.h"
#include "launcher/quickbar/quickbar_files.h"
#include "platform/process.h"

namespace corvane::quickbar {

namespace {
void log(std::string_view line) { logs::writeUILog(logs::kSourceQuickBar, line); }
}  // namespace

QuickBarManager::QuickBarManager(QuickBarDeps deps) : deps_(std::move(deps)) {}

QuickBarManager::~QuickBarManager() { stop(); }

void QuickBarManager::start(launcher::EventSink&, const core::Context& life) {
  {
    std::lock_guard lock(syncMu_);
    stopped_ = false;
    tookOver_ = true;
  }
  // A launcher that was killed may have left a shown state behind.
  (void)writeQuickBarState(false, "", {}, /*stopped=*/true);
  life_ = life.withCancel();
  tasks_.spawn("quickbar-commands", [this, ctx = life_] { commandLoop(ctx); });
}

void QuickBarManager::stop() {
  {
    std::lock_guard lock(syncMu_);
    if (stopped_) return;
    stopped_ = true;
    active_.clear();
    // A manager that was never started or synced returns here with stopped_ set, so it writes
    // nothing and another launcher's bar is left as it is.
    if (!tookOver_) return;
  }
  if (deps_.stopHotkeys) deps_.stopHotkeys();
  life_.cancel();
  stopBar();
  tasks_.joinAll();
}

void QuickBarManager::commandLoop(const core::Context& life) {
  // Polls once per interval (1500 ms by default), and the first poll comes only after one interval
  // has passed; the loop ends when sleepFor returns false on the cancelled context.
  while (life.sleepFor(deps_.commandInterval)) {
    if (auto c = consumeQuickBarCommand()) handleQuickBarCommand(c->action, c->account);
  }
}

void QuickBarManager::handleQuickBarCommand(const std::string& action, const std::string& account) {
  if (action != "focus") return;
  const std::string name = core::trim(account);
  if (name.empty()) return;
  const auto session = deps_.sessions.get(name);
  if (!session) {
    // The bar's text, from its command file: quoted, and cut when long.
    log("focus: session not found account=" + core::quote(name));
    return;
  }
  // A failed focus is only logged: the account still becomes the active one and the state is
  // synced.
  if (auto st = deps_.focusWindow(session->pid, session->character); !st)
    log("focus fallback error: " + st.error().message());
  {
    std::lock_guard lock(syncMu_);
    // The registry's spelling of the account is stored, not the trimmed text that came from the
    // command file.
    active_ = session->account;
  }
  syncQuickBarState();
}

void QuickBarManager::syncQuickBarState() {
  // The lock is held for the whole sync, so ensureRunning and stopBar take mu_ while syncMu_ is
  // held, which matches the lock order.
  std::lock_guard sync(syncMu_);
  if (stopped_) return;
  tookOver_ = true;
  const std::vector<game::GameSessionInfo> list = deps_.sessions.list();
  const bool enabled = deps_.enabled();
  const bool visible = enabled && !list.empty();
  // A bar the player closed comes back whenever it is shown anew.
  if (visible && !lastVisible_) clearQuickBarHiddenFlags();
  lastVisible_ = visible;
  log(fmt::format("sync visible={} enabled={} sessions={}", visible, enabled, list.size()));
  // If nothing is focused yet, the first listed session becomes active: with sessions [a, b] and
  // active_ empty, a is written.
  if (visible && active_.empty()) active_ = list.front().account;
  // Hot-key slot 0 is the first session of this same list.
  slots_ = list;
  (void)writeQuickBarState(visible, active_, list);
  if (visible) {
    ensureRunning();
    if (deps_.startHotkeys) deps_.startHotkeys();
  } else {
    active_.clear();
    if (deps_.stopHotkeys) deps_.stopHotkeys();
    stopBar();
  }
}

void QuickBarManager::quickBarSwitched(bool on) {
  if (on) {
    clearQuickBarHiddenFlags();
    std::lock_guard lock(syncMu_);
    lastVisible_ = false;
  }
  syncQuickBarState();
}

void QuickBarManager::focusQuickBarSlot(int slot) {
  std::string account;
  {
    std::lock_guard lock(syncMu_);
    // A slot of -1, or slot 2 when there are two sessions, does nothing.
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return;
    account = slots_[static_cast<std::size_t>(slot)].account;
  }
  if (account.empty()) return;
  // Called after syncMu_ is released, because handleQuickBarCommand takes the same non-recursive
  // mutex.
  handleQuickBarCommand("focus", account);
}

void QuickBarManager::ensureRunning() {
  std::lock_guard lock(mu_);
  if (running_ && cmd_) {
    // A recorded child that is no longer running is forgotten here, and a new one is spawned
    // below.
    if (platform::processRunning(cmd_->pid())) return;
    running_ = false;
    cmd_.reset();
  }
  auto exe = deps_.program();
  if (!exe) return;
  auto child = platform::ChildProcess::start(
      {*exe,
       {"--quickbar", "--parent-pid=" + std::to_string(platform::currentProcessID())},
       exe->parent_path(),
       {}});
  if (!child) {
    log("spawn error: " + child.error().message());
    logs::appTrace("quickbar spawn: " + child.error().message());
    return;
  }
  const std::string pid = std::to_string((*child)->pid());
  log("spawned pid=" + pid);
  logs::appTrace("quickbar spawned pid=" + pid);
  cmd_ = *child;
  running_ = true;
  tasks_.spawn("quickbar-child-watch", [this, c = *child] { watchChild(c); });
}

void QuickBarManager::watchChild(std::shared_ptr<platform::ChildProcess> child) {
  if (!child) return;
  const auto ended = child->wait();
  std::lock_guard lock(mu_);
  // Only clears the record if it still names this child, so a newer child spawned since then is
  // kept.
  if (cmd_ == child) {
    running_ = false;
    cmd_.reset();
  }
  if (!ended) {
    log(fmt::format("child pid={} exited: {}", child->pid(), ended.error().message()));
  } else if (*ended == 0) {
    log(fmt::format("child pid={} exited ok", child->pid()));
  } else {
    log(fmt::format("child pid={} exited: exit status {}", child->pid(), *ended));
  }
}

void QuickBarManager::stopBar() {
  std::lock_guard lock(mu_);
  if (cmd_) cmd_->kill();
  cmd_.reset();
  running_ = false;
  (void)writeQuickBarState(false, "", {}, /*stopped=*/true);
}

}  // namespace corvane::quickbar
