// The test helper's Windows half: wide-character arguments and environment,
// starting itself, a titled window and the hot keys.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string_view>

#include "helper_os.h"
#include "platform/windows/process_start.h"
#include "platform/windows/wide.h"

namespace corvane::helper {
namespace {

using platform::win::narrow;
using platform::win::widen;

// Destroying the window posts WM_QUIT, which makes GetMessageW return 0 and ends showWindow's
// loop.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

std::vector<std::string> utf8Args(int, char**) {
  int count = 0;
  // argc and argv are ignored; a failed split leaves the vector empty, and main then ends with
  // exit code 2.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; wide != nullptr && i < count; ++i) out.push_back(narrow(wide[i]));
  if (wide != nullptr) LocalFree(wide);
  return out;
}

std::int64_t ownPid() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

std::optional<std::string> envValue(const std::string& name) {
  const std::wstring wname = widen(name);
  const DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  // A zero length means either unset, the only case giving nullopt, or another failure, which
  // gives an empty string.
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
  // If the value grew between the two calls, n is not below needed and the result is emptied.
  value.resize(n < needed ? n : 0);
  return narrow(value);
}

std::int64_t startSelf(const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  // A result equal to the buffer size means the name was cut short, so it is refused.
  if (n == 0 || n >= MAX_PATH * 4) return -1;
  const std::filesystem::path program(std::wstring(self, n));  // path-text-ok: wide text
  std::wstring line = platform::win::commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The child shares our console, if any: a console of its own would come with
  // a console host process in our tree.
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  // Both handles are closed at once; only the process id is returned.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<std::int64_t>(pi.dwProcessId);
}

bool showWindow(const std::string& title, bool minimised, const std::function<void()>& ready) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"CorvaneTestHelperWindow";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Registering the class fails if it already exists, so a process can show only one window.
  if (RegisterClassW(&wc) == 0) return false;
  const HWND hwnd =
      CreateWindowExW(0, wc.lpszClassName, widen(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return false;
  ShowWindow(hwnd, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  // Called after ShowWindow and UpdateWindow, so the pid is written once the window is on screen.
  ready();
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

std::optional<std::string> foregroundTitle() {
  const HWND hwnd = GetForegroundWindow();
  // With no foreground window the title is an empty string, not nullopt, so main writes an empty
  // line.
  if (hwnd == nullptr) return std::string();
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  title.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()))));
  return narrow(title);
}

bool holdHotkeys(const std::function<void(const std::string& refused)>& ready) {
  std::string refused;
  for (int slot = 0; slot < 10; ++slot) {
    // Slots 0–8 give digits 1–9 and slot 9 gives 0; a digit's character code is also its
    // virtual-key code, and hot key ids run 1–10.
    const char digit = slot == 9 ? '0' : static_cast<char>('1' + slot);
    if (!RegisterHotKey(nullptr, slot + 1, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT,
                        static_cast<UINT>(digit)))
      refused.push_back(digit);
  }
  ready(refused);
  MSG msg{};
  // Hot key messages come with no window and are only drained; nothing posts WM_QUIT, so this loop
  // runs until the process ends.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
  }
  return true;
}

}  // namespace corvane::helper
