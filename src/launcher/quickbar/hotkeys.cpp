#include "launcher/quickbar/hotkeys.h"

#include <string>
#include <utility>

#include "launcher/logs/logs.h"
#include "platform/global_hotkeys.h"

namespace corvane::quickbar {

// One start's loop. A Stop followed at once by a Start leaves the old loop
// finishing beside the new one: each keeps to its own Run, and only the run
// that is still current may mark the listener stopped. The new loop takes the
// keys once the old ones have let them go (the display would refuse them to it
// until then).
struct QuickBarHotkeyListener::Run {
  bool stop = false;                           // guarded by the listener's mu_
  platform::HotkeySession* session = nullptr;  // guarded by mu_: set while the loop waits
};

QuickBarHotkeyListener::QuickBarHotkeyListener(Deliver deliver) : deliver_(std::move(deliver)) {}

QuickBarHotkeyListener::~QuickBarHotkeyListener() {
  {
    const std::lock_guard lock(mu_);
    closing_ = true;
  }
  stop();
  loops_.joinAll();
}

void QuickBarHotkeyListener::start() {
  std::shared_ptr<Run> run;
  {
    const std::lock_guard lock(mu_);
    if (running_ || closing_) return;
    running_ = true;
    run = std::make_shared<Run>();
    current_ = run;
    ++loopsAlive_;
  }
  loops_.spawn("quickbar-hotkeys", [this, run] { loop(run); });
}

void QuickBarHotkeyListener::stop() {
  const std::lock_guard lock(mu_);
  if (!running_) return;
  running_ = false;
  const std::shared_ptr<Run> run = std::exchange(current_, nullptr);
  run->stop = true;
  // Before the loop has its session it sees the flag on its first pass; once it
  // has one, the session stays alive while it is set here.
  if (run->session != nullptr) run->session->wake();
  loopEnded_.notify_all();  // a loop still waiting for older ones gives up
}

bool QuickBarHotkeyListener::running() const {
  const std::lock_guard lock(mu_);
  return running_;
}

bool QuickBarHotkeyListener::stopping(const Run& run) const {
  const std::lock_guard lock(mu_);
  return run.stop;
}

void QuickBarHotkeyListener::loop(const std::shared_ptr<Run>& run) {
  std::unique_ptr<platform::HotkeySession> session;
  // The clean-up, however the loop ends (`deliver` may throw): the keys are
  // released, then the listener is stopped unless a newer start took over.
  struct CleanUp {
    QuickBarHotkeyListener& self;
    const std::shared_ptr<Run>& run;
    std::unique_ptr<platform::HotkeySession>& session;
    ~CleanUp() {
      {
        const std::lock_guard lock(self.mu_);
        run->session = nullptr;
      }
      session.reset();
      const std::lock_guard lock(self.mu_);
      if (self.current_ == run) {
        self.running_ = false;
        self.current_ = nullptr;
      }
      --self.loopsAlive_;
      self.loopEnded_.notify_all();
    }
  } cleanUp{*this, run, session};

  {
    // Older loops are all stopped, so they end soon (once their `deliver`, if
    // any, returns).
    std::unique_lock lock(mu_);
    loopEnded_.wait(lock, [&] { return run->stop || loopsAlive_ == 1; });
    if (run->stop) return;
  }
  auto opened = platform::HotkeySession::open();
  if (!opened) return;
  session = std::move(*opened);
  {
    const std::lock_guard lock(mu_);
    run->session = session.get();
  }
  for (const int slot : session->grabCtrlShiftDigits(platform::HotkeySession::kMaxSlots)) {
    logs::writeUILog(logs::kSourceQuickBar,
                     "RegisterHotKey failed slot=" + std::to_string(slot + 1));
  }
  while (!stopping(*run)) {
    const auto event = session->wait();
    if (event.kind == platform::HotkeyEvent::Kind::Disconnected) return;
    // A key pressed just before a Stop is not handed on.
    if (event.kind == platform::HotkeyEvent::Kind::Key && !stopping(*run)) deliver_(event.slot);
  }
}

}  // namespace corvane::quickbar
