#include "shell/browser/system.h"

// windows.h first: the shell's headers build on it.
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "core/path_text.h"
#include "platform/env.h"
#include "platform/windows/wide.h"

namespace corvane::shell::browser {
namespace {

using platform::win::narrow;
using platform::win::widen;

// The default value of an App Paths key: where the system finds a program
// that is started by its name alone.
std::optional<std::filesystem::path> appPath(HKEY root, const wchar_t* program) {
  const std::wstring key =
      std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program;
  DWORD bytes = 0;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  std::filesystem::path path(value);  // path-text-ok: wide text is the native form
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

// Edge in one of the folders it installs to.
std::optional<std::filesystem::path> edgeInstalled() {
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const auto folder = platform::getEnv(variable);
    if (!folder || folder->empty()) continue;
    const auto path =
        core::pathFromUtf8(*folder) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// Releases a COM object.
template <class T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p != nullptr) p->Release();
  }
};

// The dialog itself, on a thread that has COM for windows.
FileChoice runDialog(HWND owner, const std::string& title, const std::vector<FileFilter>& filters) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    return {.failed = true};
  FileChoice chosen{.failed = true};
  {
    ComRef<IFileOpenDialog> dialog;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p)))) {
      std::vector<std::wstring> names, specs;
      for (const auto& f : filters) {
        names.push_back(widen(f.name));
        std::wstring spec;
        for (const auto& p : f.patterns) spec += (spec.empty() ? L"" : L";") + widen(p);
        specs.push_back(spec);
      }
      std::vector<COMDLG_FILTERSPEC> table;
      for (std::size_t i = 0; i < names.size(); ++i)
        table.push_back({names[i].c_str(), specs[i].c_str()});
      if (!table.empty()) dialog.p->SetFileTypes(static_cast<UINT>(table.size()), table.data());
      dialog.p->SetTitle(widen(title).c_str());
      DWORD options = 0;
      if (SUCCEEDED(dialog.p->GetOptions(&options)))
        dialog.p->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
      ComRef<IShellItem> item;
      wchar_t* path = nullptr;
      const HRESULT shown = dialog.p->Show(owner);
      if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        chosen.failed = false;  // the player closed it
      } else if (SUCCEEDED(shown) && SUCCEEDED(dialog.p->GetResult(&item.p)) &&
                 SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
        chosen = {.path = narrow(path), .failed = false};
      }
      if (path != nullptr) CoTaskMemFree(path);
    }
  }
  CoUninitialize();
  return chosen;
}

std::atomic<bool> stopAsked{false};

// Runs on a thread the system makes; the other events (logoff, shutdown)
// reach the browser's window, whose closing ends the launcher anyway.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    stopAsked.store(true);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void watchStopRequests() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool stopRequested() { return stopAsked.load(); }

core::Result<std::filesystem::path> findBrowser() {
  if (const auto chosen = platform::getEnv("CORVANE_BROWSER"); chosen && !chosen->empty()) {
    const auto program = core::pathFromUtf8(*chosen);
    std::error_code ec;
    if (std::filesystem::is_regular_file(program, ec)) return program;
    return core::fail("CORVANE_BROWSER aponta para um navegador que não existe: " + *chosen);
  }
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto found = appPath(root, L"msedge.exe")) return *found;
  }
  if (auto found = edgeInstalled()) return *found;
  return core::fail(
      "o Microsoft Edge não foi encontrado: instale-o (microsoft.com/edge) para abrir a janela "
      "do launcher");
}

core::Status openInDefaultBrowser(const std::string& url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return core::fail("não foi possível abrir " + url);
  return {};
}

void showStartError(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), L"Corvane Launcher",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

FileChoice chooseFile(platform::WindowHandle owner, const std::string& title,
                      const std::vector<FileFilter>& filters) {
  // A thread of its own: COM is set up there as the dialog needs it, whatever
  // the calling thread has.
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner));
  return std::async(std::launch::async, [&] { return runDialog(window, title, filters); }).get();
}

}  // namespace corvane::shell::browser
