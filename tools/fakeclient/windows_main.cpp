// corvane-fakeclient on Windows: the same stand-in for the game client as on
// Linux (linux_main.cpp), with Win32 windows. It accepts the launcher's command
// line, opens a top-level window titled with the role (the value of "role:",
// or "(jogo)"), appends one JSON line about how it was started to
// fakeclient.log beside the executable ({"pid","ppid","args","cwd","env"}, the
// environment by names only), and runs until one of its windows is closed
// (WM_CLOSE), until exit_after_ms has passed, or until it is terminated.
//
// fakeclient.ini beside the executable shapes it as on Linux: main_size,
// hidden_window ("Loader", never shown), extra_window ("Splash"), child (a
// copy of this program, with the same command line, opens the titled window;
// it is in a job that ends it when this process goes, however it goes, and this
// process ends when it does), exit_after_ms. wm_name_only is an X11 matter and
// changes nothing here.

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "platform/windows/wide.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fakeclient::Config;
using fakeclient::Size;

// Set in the environment of the copy that a `child=1` client starts.
constexpr wchar_t kChildMarker[] = L"CORVANE_FAKECLIENT_CHILD";
constexpr wchar_t kWindowClass[] = L"corvane-fakeclient";

// The launcher's own Windows helpers.
using corvane::platform::win::narrow;
using corvane::platform::win::widen;
using Handle = corvane::platform::win::UniqueHandle;

fs::path executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return fs::path(buffer.substr(0, n));  // path-text-ok: wide text
    buffer.resize(buffer.size() * 2);
  }
}

// The arguments after the program's own name, as UTF-8.
std::vector<std::string> arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv != nullptr && i < argc; ++i) args.push_back(narrow(argv[i]));
  if (argv != nullptr) LocalFree(argv);
  return args;
}

DWORD parentPid() {
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

// The names of the environment's variables (never their values). The entries
// Windows keeps for each drive's current folder ("=C:=C:\\...") are no
// variables and are left out.
nlohmann::json environmentNames() {
  nlohmann::json names = nlohmann::json::array();
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wstring_view(e).size() + 1) {
      const std::wstring_view entry(e);
      if (entry.front() != L'=') names.push_back(narrow(entry.substr(0, entry.find(L'='))));
    }
    FreeEnvironmentStringsW(block);
  }
  return names;
}

std::string currentFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n);
  }
}

// One line, one write on a handle that only appends: lines of clients started
// together never interleave.
void logStart(const fs::path& file, const std::vector<std::string>& args) {
  const nlohmann::ordered_json line = {{"pid", GetCurrentProcessId()},
                                       {"ppid", parentPid()},
                                       {"args", args},
                                       {"cwd", currentFolder()},
                                       {"env", environmentNames()}};
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const Handle out(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!out.valid() ||
      !WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    std::fprintf(stderr, "corvane-fakeclient: cannot write %s (error %lu)\n",
                 narrow(file.native()).c_str(), GetLastError());
  }
}

struct Child {
  Handle job;
  Handle process;
};

// The same program with the same command line, marked as the child, in a job
// that ends it when the job's last handle (ours) closes: when this process
// goes, however it goes.
std::optional<Child> startChild(const fs::path& exe) {
  Child child;
  child.job = Handle(CreateJobObjectW(nullptr, nullptr));
  if (!child.job.valid()) return std::nullopt;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(child.job.get(), JobObjectExtendedLimitInformation, &limits,
                          sizeof limits);

  SetEnvironmentVariableW(kChildMarker, L"1");
  std::wstring line = GetCommandLineW();
  STARTUPINFOW info{};
  info.cb = sizeof info;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                                 CREATE_SUSPENDED, nullptr, nullptr, &info, &started);
  SetEnvironmentVariableW(kChildMarker, nullptr);
  if (!ok) {
    std::fprintf(stderr, "corvane-fakeclient: cannot start the child (error %lu)\n",
                 GetLastError());
    return std::nullopt;
  }
  child.process = Handle(started.hProcess);
  const Handle thread(started.hThread);
  AssignProcessToJobObject(child.job.get(), started.hProcess);
  ResumeThread(started.hThread);
  return child;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      RECT area{};
      GetClientRect(window, &area);
      HBRUSH background = CreateSolidBrush(RGB(0x1e, 0x2a, 0x3a));
      FillRect(dc, &area, background);
      DeleteObject(background);
      std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
      title.resize(static_cast<std::size_t>(
          GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0xff, 0xff, 0xff));
      TextOutW(dc, 20, 20, title.c_str(), static_cast<int>(title.size()));
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A top-level window of `size` (its outer size, as the desktop reports it). One
// that is never shown is a bare pop-up, which the system lets be as small as
// asked (a framed window has a least size).
HWND createWindow(const std::string& title, Size size, bool show) {
  const DWORD style = show ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  HWND window =
      CreateWindowExW(0, kWindowClass, widen(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                      static_cast<int>(size.width), static_cast<int>(size.height), nullptr, nullptr,
                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "corvane-fakeclient: cannot open the window %s (error %lu)\n",
                 title.c_str(), GetLastError());
    return nullptr;
  }
  if (show) {
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  return window;
}

}  // namespace

int main() {
  const fs::path exe = executablePath();
  const fs::path folder = exe.parent_path();
  const Config config = fakeclient::readConfig(folder / "fakeclient.ini");
  const std::vector<std::string> args = arguments();
  wchar_t marker[4] = {};
  const bool isChild = GetEnvironmentVariableW(kChildMarker, marker, 4) == 1 && marker[0] == L'1';
  logStart(folder / "fakeclient.log", args);

  std::optional<Child> child;
  if (config.child && !isChild) {
    child = startChild(exe);
    if (!child) return 1;
  }

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0) {
    std::fprintf(stderr, "corvane-fakeclient: cannot register the window class (error %lu)\n",
                 GetLastError());
    return 1;
  }
  // The process that starts a child leaves the titled windows to it.
  if (!child) {
    createWindow(fakeclient::roleOf(args), config.main, true);
    if (config.extra) createWindow("Splash", *config.extra, true);
  }
  if (config.hidden && !isChild) createWindow("Loader", *config.hidden, false);

  std::optional<Clock::time_point> deadline;
  if (config.exitAfterMs) deadline = Clock::now() + std::chrono::milliseconds(*config.exitAfterMs);
  int code = 0;
  for (bool running = true; running;) {
    DWORD timeout = INFINITE;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = static_cast<DWORD>(std::min<long long>(left, 60000));
    }
    HANDLE waited[1] = {child ? child->process.get() : nullptr};
    const DWORD count = child ? 1 : 0;
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(count, waited, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (count == 1 && woke == WAIT_OBJECT_0) {
      DWORD childCode = 1;
      GetExitCodeProcess(child->process.get(), &childCode);
      code = static_cast<int>(childCode);
      child.reset();
      break;
    }
    MSG message{};
    while (running && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        running = false;
      } else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }

  if (child) {
    TerminateProcess(child->process.get(), 1);
    WaitForSingleObject(child->process.get(), 2000);
  }
  return code;
}
