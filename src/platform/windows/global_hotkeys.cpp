// The keys are registered by a thread of the session's own, which runs a
// message loop: Windows posts WM_HOTKEY to the thread that registered the key,
// and releases its keys only on that thread's word. The loop hands the keys
// pressed to `wait` and takes `grabCtrlShiftDigits`'s requests; it ends on a
// message the destructor posts, releasing every key before it does.
#include "platform/global_hotkeys.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "core/task.h"

namespace corvane::platform {
namespace {

constexpr UINT kHotkeyModifiers = MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT;
// Messages to the loop: a grab request waits in the session; the loop ends.
constexpr UINT kGrabMessage = WM_APP + 1;
constexpr UINT kStopMessage = WM_APP + 2;
// Presses not yet waited for that are kept; older ones are dropped.
constexpr std::size_t kMaxPending = 64;

UINT digitKey(int slot) { return slot == 9 ? UINT{'0'} : static_cast<UINT>('1' + slot); }

// The id a slot's key is registered with (ids are the thread's own).
int hotkeyId(int slot) { return slot + 1; }

}  // namespace

struct HotkeySession::Impl {
  std::mutex mu;  // guards everything below but the task
  std::condition_variable changed;
  DWORD loopThread = 0;  // 0 until the loop has its message queue
  std::deque<int> pressed;
  bool woken = false;
  bool lost = false;  // the loop has ended
  std::optional<int> grabRequest;
  std::optional<std::vector<int>> grabAnswer;
  core::Task task;

  void loop() {
    MSG msg{};
    // A thread has a message queue once it asks for a message; only then can
    // others post to it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    {
      std::lock_guard lock(mu);
      loopThread = GetCurrentThreadId();
    }
    changed.notify_all();

    std::array<bool, kMaxSlots> taken{};
    bool stop = false;
    while (!stop) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) break;
      if (msg.message == WM_HOTKEY) {
        const auto slot = static_cast<int>(msg.wParam) - 1;
        if (slot < 0 || slot >= kMaxSlots || !taken[static_cast<std::size_t>(slot)]) continue;
        std::lock_guard lock(mu);
        if (pressed.size() >= kMaxPending) pressed.pop_front();
        pressed.push_back(slot);
        changed.notify_all();
      } else if (msg.message == kGrabMessage) {
        std::optional<int> count;
        {
          std::lock_guard lock(mu);
          count = std::exchange(grabRequest, std::nullopt);
        }
        if (!count) continue;
        std::vector<int> failed;
        for (int slot = 0; slot < std::clamp(*count, 0, kMaxSlots); ++slot) {
          bool& held = taken[static_cast<std::size_t>(slot)];
          if (held) continue;
          held = RegisterHotKey(nullptr, hotkeyId(slot), kHotkeyModifiers, digitKey(slot)) != FALSE;
          if (!held) failed.push_back(slot);
        }
        std::lock_guard lock(mu);
        grabAnswer = std::move(failed);
        changed.notify_all();
      } else if (msg.message == kStopMessage) {
        stop = true;
      }
    }
    for (int slot = 0; slot < kMaxSlots; ++slot) {
      if (taken[static_cast<std::size_t>(slot)]) UnregisterHotKey(nullptr, hotkeyId(slot));
    }
    std::lock_guard lock(mu);
    lost = true;
    changed.notify_all();
  }

  // False when the loop has ended (or the message could not be posted).
  bool post(UINT message) {
    DWORD thread = 0;
    {
      std::lock_guard lock(mu);
      if (lost) return false;
      thread = loopThread;
    }
    return PostThreadMessageW(thread, message, 0, 0) != FALSE;
  }
};

HotkeySession::HotkeySession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

core::Result<std::unique_ptr<HotkeySession>> HotkeySession::open() {
  auto impl = std::make_unique<Impl>();
  Impl* s = impl.get();
  s->task = core::Task("hotkeys", [s] { s->loop(); });
  {
    std::unique_lock lock(s->mu);
    s->changed.wait(lock, [s] { return s->loopThread != 0 || s->lost; });
    if (s->lost) {
      lock.unlock();
      s->task.join();
      return core::fail("o laço das teclas de atalho não começou");
    }
  }
  return std::unique_ptr<HotkeySession>(new HotkeySession(std::move(impl)));
}

// The loop releases the keys before it ends; the keys are free once it has.
HotkeySession::~HotkeySession() {
  (void)impl_->post(kStopMessage);
  impl_->task.join();
}

std::vector<int> HotkeySession::grabCtrlShiftDigits(int count) {
  auto& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    s.grabRequest = count;
    s.grabAnswer.reset();
  }
  if (s.post(kGrabMessage)) {
    std::unique_lock lock(s.mu);
    s.changed.wait(lock, [&] { return s.grabAnswer || s.lost; });
    if (s.grabAnswer) return *std::exchange(s.grabAnswer, std::nullopt);
  }
  // No loop to take them: none is taken.
  std::vector<int> failed;
  for (int slot = 0; slot < std::clamp(count, 0, kMaxSlots); ++slot) failed.push_back(slot);
  return failed;
}

HotkeyEvent HotkeySession::wait() {
  auto& s = *impl_;
  std::unique_lock lock(s.mu);
  s.changed.wait(lock, [&] { return s.lost || !s.pressed.empty() || s.woken; });
  if (s.lost) return {HotkeyEvent::Kind::Disconnected, -1};
  if (!s.pressed.empty()) {
    const int slot = s.pressed.front();
    s.pressed.pop_front();
    return {HotkeyEvent::Kind::Key, slot};
  }
  s.woken = false;
  return {HotkeyEvent::Kind::Woken, -1};
}

void HotkeySession::wake() {
  auto& s = *impl_;
  std::lock_guard lock(s.mu);
  s.woken = true;
  s.changed.notify_all();
}

}  // namespace corvane::platform
