#include "platform/top_windows.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kFocusFailed = "não foi possível focar a janela do jogo";

// The longest title read, in UTF-16 units.
constexpr std::size_t kLongestTitle = 16384;

HWND toHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle toHandle(HWND hwnd) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd));
}

std::int64_t ownerPid(HWND hwnd) {
  DWORD pid = 0;
  if (GetWindowThreadProcessId(hwnd, &pid) == 0) return 0;
  return static_cast<std::int64_t>(pid);
}

// The title as the system keeps it. GetWindowTextW would ask a window of our
// own process for it with a message, which waits on that window's thread;
// InternalGetWindowText never sends one, whichever process owns the window.
// A title that fills the buffer may have been cut: it is read again into a
// larger one.
std::string titleOf(HWND hwnd) {
  std::wstring buffer(256, L'\0');
  for (;;) {
    const int n = InternalGetWindowText(hwnd, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) return {};
    const auto length = static_cast<std::size_t>(n);
    if (length + 1 < buffer.size() || buffer.size() >= kLongestTitle) {
      buffer.resize(length);
      return win::narrow(buffer);
    }
    buffer.resize(buffer.size() * 4);
  }
}

TopWindow describe(HWND hwnd) {
  TopWindow t;
  t.handle = toHandle(hwnd);
  t.pid = ownerPid(hwnd);
  t.title = titleOf(hwnd);
  if (RECT r{}; GetWindowRect(hwnd, &r)) {
    t.width = r.right - r.left;
    t.height = r.bottom - r.top;
  }
  t.visible = IsWindowVisible(hwnd) != FALSE;
  t.iconic = IsIconic(hwnd) != FALSE;
  return t;
}

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<TopWindow>*>(param)->push_back(describe(hwnd));
  return TRUE;
}

bool isForeground(HWND hwnd) { return GetForegroundWindow() == hwnd; }

}  // namespace

// EnumWindows goes through the top-level windows in their order on screen,
// the topmost first.
std::vector<TopWindow> listTopWindows() {
  std::vector<TopWindow> out;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::int64_t windowOwnerPid(WindowHandle window) {
  if (window == 0) return 0;
  return ownerPid(toHwnd(window));
}

WindowHandle focusedWindow() { return toHandle(GetForegroundWindow()); }

// Windows hands the foreground only to the program the user last worked with:
// SetForegroundWindow from any other is refused. The rule's way around it is
// to attach our input to the thread of the window in the foreground, which may
// then pass it on; the attachment ends right after.
core::Status activateWindow(WindowHandle window) {
  if (window == 0) return core::fail("hwnd inválido");
  const HWND hwnd = toHwnd(window);
  if (!IsWindow(hwnd)) return core::fail(std::string(kFocusFailed));

  if (IsIconic(hwnd)) {
    ShowWindow(hwnd, SW_RESTORE);
  } else if (!IsWindowVisible(hwnd)) {
    ShowWindow(hwnd, SW_SHOW);
  }
  if (SetForegroundWindow(hwnd) && isForeground(hwnd)) {
    BringWindowToTop(hwnd);
    return {};
  }

  const DWORD ours = GetCurrentThreadId();
  const HWND foreground = GetForegroundWindow();
  const DWORD theirs =
      foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : DWORD{0};
  const bool attached = theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE);
  SetForegroundWindow(hwnd);
  BringWindowToTop(hwnd);
  if (attached) AttachThreadInput(ours, theirs, FALSE);
  if (isForeground(hwnd)) return {};
  return core::fail(std::string(kFocusFailed));
}

namespace {

constexpr std::string_view kNoWindow = "a janela não existe mais";

// The window, when it still exists.
core::Result<HWND> existing(WindowHandle window) {
  if (window == 0) return core::fail("hwnd inválido");
  const HWND hwnd = toHwnd(window);
  if (!IsWindow(hwnd)) return core::fail(std::string(kNoWindow));
  return hwnd;
}

// How much larger the whole window is than its own area.
bool frameSize(HWND hwnd, LONG& width, LONG& height) {
  RECT outer{}, inner{};
  if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &inner)) return false;
  width = (outer.right - outer.left) - (inner.right - inner.left);
  height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
  return true;
}

}  // namespace

std::optional<WindowPlace> windowPlace(WindowHandle window) {
  const auto hwnd = existing(window);
  if (!hwnd) return std::nullopt;
  RECT outer{}, inner{};
  if (!GetWindowRect(*hwnd, &outer) || !GetClientRect(*hwnd, &inner)) return std::nullopt;
  return WindowPlace{outer.left, outer.top, inner.right - inner.left, inner.bottom - inner.top};
}

// Another program's window is moved without waiting on its thread, and
// without taking the foreground from whoever has it.
core::Status moveWindow(WindowHandle window, int x, int y) {
  const auto hwnd = existing(window);
  if (!hwnd) return std::unexpected(hwnd.error());
  if (!SetWindowPos(*hwnd, nullptr, x, y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS))
    return core::fail(std::string(kNoWindow));
  return {};
}

core::Status resizeWindow(WindowHandle window, int width, int height) {
  if (width <= 0 || height <= 0) return core::fail("tamanho de janela inválido");
  const auto hwnd = existing(window);
  if (!hwnd) return std::unexpected(hwnd.error());
  LONG extraW = 0, extraH = 0;
  if (!frameSize(*hwnd, extraW, extraH) ||
      !SetWindowPos(*hwnd, nullptr, 0, 0, width + extraW, height + extraH,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS))
    return core::fail(std::string(kNoWindow));
  return {};
}

core::Status minimiseWindow(WindowHandle window) {
  const auto hwnd = existing(window);
  if (!hwnd) return std::unexpected(hwnd.error());
  ShowWindowAsync(*hwnd, SW_MINIMIZE);
  return {};
}

core::Status hideWindow(WindowHandle window) {
  const auto hwnd = existing(window);
  if (!hwnd) return std::unexpected(hwnd.error());
  ShowWindowAsync(*hwnd, SW_HIDE);
  return {};
}

core::Status closeWindow(WindowHandle window) {
  const auto hwnd = existing(window);
  if (!hwnd) return std::unexpected(hwnd.error());
  if (!PostMessageW(*hwnd, WM_CLOSE, 0, 0)) return core::fail(std::string(kNoWindow));
  return {};
}

}  // namespace corvane::platform
