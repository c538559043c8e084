#include "platform/global_hotkeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/linux/unique_fd.h"
#include "platform/linux/x11_connection.h"

namespace corvane::platform {
namespace {

constexpr unsigned kHotkeyModifiers = ControlMask | ShiftMask;
// The bits of a key event's state that are modifiers (the rest are buttons).
constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

KeySym digitOf(int slot) { return slot == 9 ? XK_0 : static_cast<KeySym>(XK_1 + slot); }

// The modifier bit that Num Lock sets: Mod2 on common keyboards, but the
// keyboard map has the last word.
unsigned numLockMask(Display* dpy) {
  unsigned mask = 0;
  const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(dpy); map != nullptr) {
    for (int mod = 0; numLock != 0 && mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }
  return mask != 0 ? mask : static_cast<unsigned>(Mod2Mask);
}

}  // namespace

struct HotkeySession::Impl {
  x11::Connection connection;  // first: closed last
  linux_fd::UniqueFd wakeFd;   // an eventfd: readable once woken
  unsigned numLock = Mod2Mask;
  std::array<KeyCode, kMaxSlots> keys{};  // per slot; 0 while not taken
  bool lost = false;                      // the link broke (seen by the wait)

  Display* dpy() const { return connection.get(); }
  bool disconnected() const { return lost || connection.broken(); }

  // A key is taken four times: Num Lock and Caps Lock add bits of their own to
  // the state, and a grab matches its modifiers exactly.
  std::array<unsigned, 4> variants() const {
    return {kHotkeyModifiers, kHotkeyModifiers | LockMask, kHotkeyModifiers | numLock,
            kHotkeyModifiers | LockMask | numLock};
  }

  void ungrab(KeyCode key) {
    for (const unsigned modifiers : variants())
      XUngrabKey(dpy(), key, modifiers, DefaultRootWindow(dpy()));
  }

  int slotOf(const XKeyEvent& event) const {
    const unsigned state = event.state & kModifierBits & ~(LockMask | numLock);
    if (state != kHotkeyModifiers) return -1;
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
      if (keys[slot] != 0 && keys[slot] == event.keycode) return static_cast<int>(slot);
    }
    return -1;
  }
};

HotkeySession::HotkeySession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

core::Result<std::unique_ptr<HotkeySession>> HotkeySession::open() {
  auto impl = std::make_unique<Impl>();
  if (!impl->connection) return core::fail("sem display para as teclas de atalho");
  impl->wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wakeFd) return core::fail("eventfd falhou para as teclas de atalho");
  impl->numLock = numLockMask(impl->dpy());
  return std::unique_ptr<HotkeySession>(new HotkeySession(std::move(impl)));
}

HotkeySession::~HotkeySession() {
  if (impl_->disconnected()) return;
  for (const KeyCode key : impl_->keys) {
    if (key != 0) impl_->ungrab(key);
  }
  // The connection waits for the server to have released them before it closes.
}

std::vector<int> HotkeySession::grabCtrlShiftDigits(int count) {
  auto& s = *impl_;
  Display* dpy = s.dpy();
  const Window root = DefaultRootWindow(dpy);
  std::vector<int> failed;
  for (int slot = 0; slot < std::clamp(count, 0, kMaxSlots); ++slot) {
    KeyCode& taken = s.keys[static_cast<std::size_t>(slot)];
    if (taken != 0) continue;
    const KeyCode key = XKeysymToKeycode(dpy, digitOf(slot));
    if (key == 0 || s.disconnected()) {
      failed.push_back(slot);
      continue;
    }
    // A key another client holds fails with BadAccess, which comes back
    // asynchronously: the grabs of one slot are checked together.
    const unsigned long mark = s.connection.errorMark();
    for (const unsigned modifiers : s.variants())
      XGrabKey(dpy, key, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    if (s.connection.failedSince(mark) || s.disconnected()) {
      // Whichever variants did succeed go too: the slot does nothing at all.
      s.ungrab(key);
      XSync(dpy, False);
      failed.push_back(slot);
      continue;
    }
    taken = key;
  }
  return failed;
}

HotkeyEvent HotkeySession::wait() {
  auto& s = *impl_;
  Display* dpy = s.dpy();
  for (;;) {
    if (s.disconnected()) return {HotkeyEvent::Kind::Disconnected, -1};
    // What Xlib has read already never shows on the socket again: the queue
    // is emptied before waiting on it.
    while (XPending(dpy) > 0) {
      XEvent event{};
      XNextEvent(dpy, &event);
      if (event.type != KeyPress) continue;
      if (const int slot = s.slotOf(event.xkey); slot >= 0) {
        return {HotkeyEvent::Kind::Key, slot};
      }
    }
    if (s.disconnected()) return {HotkeyEvent::Kind::Disconnected, -1};

    pollfd fds[] = {{ConnectionNumber(dpy), POLLIN, 0}, {s.wakeFd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      s.lost = true;
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      while (::read(s.wakeFd.get(), &count, sizeof count) < 0 && errno == EINTR) {
      }
      return {HotkeyEvent::Kind::Woken, -1};
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) s.lost = true;
  }
}

void HotkeySession::wake() {
  const std::uint64_t one = 1;
  // Only fails when the counter is full, and then the wait is woken already.
  while (::write(impl_->wakeFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace corvane::platform
