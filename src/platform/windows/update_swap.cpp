// The Windows swap: the batch script of update_script.h, run by the system's
// cmd.exe without a window, with the paths as its arguments.
#include <array>
#include <initializer_list>
#include <string>

#include "core/path_text.h"
#include "platform/files.h"
#include "platform/update_script.h"
#include "platform/windows/wide.h"

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

bool isHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// One argument of the script as cmd reads it: in double quotes, inside which
// "&", "|", "<", ">", "^", "(" and ")" are plain characters. cmd does not
// follow the C runtime's rules for backslashes and quotes: a double quote
// (which no Windows file name can hold) or a control character would end
// the argument or the line, so such text is refused.
core::Result<std::wstring> quotedForCmd(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c == L'"' || c < 0x20) {
      return core::fail("caminho inválido para o script de atualização: " + win::narrow(text));
    }
  }
  return L"\"" + text + L"\"";
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The variables cmd answers itself, without their being in the environment.
bool cmdHasVariable(const std::wstring& name) {
  static constexpr std::array<std::wstring_view, 8> kDynamic = {
      L"CD",         L"DATE",          L"TIME",       L"RANDOM",
      L"ERRORLEVEL", L"CMDEXTVERSION", L"CMDCMDLINE", L"HIGHESTNUMANODENUMBER"};
  for (const auto d : kDynamic) {
    if (sameNameIgnoringCase(name, d)) return true;
  }
  SetLastError(ERROR_SUCCESS);
  wchar_t probe[1];
  return GetEnvironmentVariableW(name.c_str(), probe, 1) != 0 ||
         GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// cmd puts in the value of every "%NAME%" of its command line (also
// "%NAME:…%") whose variable exists, inside quotes too; no escape prevents it
// there. A lone "%" or one around a name that no variable has stays as it is.
// A folder named so that a part of the line reads as a variable would reach
// the script as another path: that line is refused, not run.
bool cmdWouldChange(const std::wstring& line) {
  for (std::size_t i = line.find(L'%'); i != std::wstring::npos; i = line.find(L'%', i + 1)) {
    const std::size_t j = line.find(L'%', i + 1);
    if (j == std::wstring::npos) break;
    std::wstring name = line.substr(i + 1, j - i - 1);
    if (const std::size_t colon = name.find(L':'); colon != std::wstring::npos) name.resize(colon);
    if (!name.empty() && cmdHasVariable(name)) return true;
  }
  return false;
}

fs::path systemFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (n >= folder.size()) {
    folder.resize(n);
    n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  folder.resize(n < folder.size() ? n : 0);
  return fs::path(folder);
}

}  // namespace

core::Status startExecutableSwap(const fs::path& exe, const fs::path& staged,
                                 std::string_view sha256, const fs::path& backup,
                                 const fs::path& scriptFolder) {
  // The script only renames: a staged build elsewhere would be a copy.
  if (staged.parent_path() != exe.parent_path())
    return core::fail("a nova versão não está na pasta do executável: " + core::pathToUtf8(staged));
  if (sha256.empty()) return core::fail("SHA-256 da nova versão ausente");
  if (!isHex(sha256)) return core::fail("SHA-256 da nova versão inválido");
  if (auto st = createFolders(scriptFolder); !st) return st;
  const fs::path script = scriptFolder / "ktg_launcher_update.bat";

  // cmd /d: without the AutoRun commands of the registry; /v:off: "!" is a
  // plain character even where the registry turns late expansion on; /s /c:
  // the text between the first and the last quote after it is the line run,
  // as it stands.
  const fs::path cmd = systemFolder() / "cmd.exe";
  std::wstring line = L"\"" + cmd.native() + L"\" /d /v:off /s /c \"";
  for (const fs::path* p : {&script, &exe, &backup, &staged}) {
    auto quoted = quotedForCmd(p->native());
    if (!quoted) return core::fail(quoted.error());
    line += *quoted + L" ";
  }
  line += L"\"" + win::widen(sha256) + L"\"\"";
  if (cmdWouldChange(line)) {
    return core::fail("a pasta do launcher tem um nome que o cmd lê como variável (%…%): " +
                      core::pathToUtf8(exe.parent_path()));
  }
  if (auto st = writeFileAtomic(script, batchUpdateScript()); !st) return st;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No window, none of our handles, its own process group (a Ctrl+C to ours
  // does not reach it); out of our job where the job allows it, so that a
  // job that ends its processes with the launcher does not end the swap.
  // Its current folder is the script's, never the game folder.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  BOOL started = CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                                flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, scriptFolder.c_str(),
                                &startup, &info);
  if (!started && GetLastError() == ERROR_ACCESS_DENIED) {
    started = CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                             scriptFolder.c_str(), &startup, &info);
  }
  if (!started) {
    return core::fail("iniciar " + core::pathToUtf8(script) + ": " +
                      win::systemMessage(GetLastError()));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace corvane::platform
