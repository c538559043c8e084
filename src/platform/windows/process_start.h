#pragma once
// What CreateProcessW needs to start a program the way the launcher starts
// them (Windows implementations only): the command line, the environment
// block, and the start itself.
//
// The new process gets nothing of ours but the null device on its standard
// streams: the handle list of the start names that one handle, so no other
// handle of ours reaches it even when some other code made one inheritable.
// It runs without the launcher's console (CREATE_NO_WINDOW rather than
// DETACHED_PROCESS: a console program gets a hidden console of its own, which
// the console programs it starts in turn share, instead of each opening a
// window of its own); a window program is not affected either way.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/path_text.h"
#include "platform/process.h"
#include "platform/windows/wide.h"

namespace corvane::platform::win {

// One argument as the C runtime's parser (and CommandLineToArgvW) reads it
// back unchanged: quoted when empty or holding blanks or quotes; inside the
// quotes a run of backslashes is doubled where a quote follows it (an inner
// quote, or the closing one) and kept as it is elsewhere.
inline std::wstring quoteArgument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The program's name (always quoted: a Windows path holds no quote, and the
// parser reads the first word without escapes), then each argument.
inline std::wstring commandLine(const std::filesystem::path& program,
                                const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& arg : args) {
    line.push_back(L' ');
    line += quoteArgument(widen(arg));
  }
  return line;
}

// The name part of an environment entry "NAME=value". The entries Windows
// keeps for each drive's folder ("=C:=C:\\games") start with '=' and have a
// name all the same.
inline std::wstring_view environmentName(std::wstring_view entry) {
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Compares variable names as Windows does: ordinal, without regard to case.
inline int compareNames(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE);
}

// Our environment without the variables named in `drop` (whatever the case of
// their names) and with the entries of `add` ("NAME=value"), sorted by name as
// CreateProcessW wants it, each entry ended by a NUL and the whole by another.
inline std::wstring environmentBlock(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& add = {}) {
  std::vector<std::wstring> dropNames;
  for (const auto& name : drop) dropNames.push_back(widen(name));
  std::vector<std::wstring> entries;
  if (wchar_t* env = GetEnvironmentStringsW(); env != nullptr) {
    for (const wchar_t* p = env; *p != L'\0';) {
      const std::wstring_view entry(p);
      p += entry.size() + 1;
      const auto name = environmentName(entry);
      const bool dropped = std::any_of(dropNames.begin(), dropNames.end(), [&](const auto& d) {
        return compareNames(name, d) == CSTR_EQUAL;
      });
      if (!dropped) entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& entry : add) entries.push_back(widen(entry));
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return compareNames(environmentName(a), environmentName(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A batch file run by CreateProcessW goes through cmd, which reads its command
// line by rules of its own: an argument could become a command there.
inline bool isBatchFile(const std::filesystem::path& program) {
  const std::wstring ext = program.extension().wstring();
  return compareNames(ext, L".bat") == CSTR_EQUAL || compareNames(ext, L".cmd") == CSTR_EQUAL;
}

struct StartedProcess {
  UniqueHandle process;
  DWORD pid = 0;
};

// Starts the program as ProcessStart says (see process.h): the program as
// given (no search along PATH; a relative name such as "x64\game.exe" is
// taken from the working folder, as on Linux, while one from the root of the
// current drive, "\games\game.exe", stays on that drive), the arguments
// quoted, our environment minus the dropped variables, the standard streams on
// NUL and no other handle of ours.
inline core::Result<StartedProcess> createProcess(const ProcessStart& start) {
  namespace fs = std::filesystem;
  fs::path program = start.program;
  if (!program.has_root_name() && !program.has_root_directory() && !start.workingFolder.empty())
    program = start.workingFolder / program;
  const std::string programText = core::pathToUtf8(start.program);
  if (isBatchFile(program))
    return core::fail(programText + ": arquivos de lote não são iniciados diretamente");
  for (const auto& arg : start.args) {
    if (arg.find('\0') != std::string::npos)
      return core::fail(programText + ": argumento com caractere nulo");
  }

  std::wstring line = commandLine(program, start.args);
  std::wstring env = environmentBlock(start.dropEnv);
  const std::wstring folder = start.workingFolder.wstring();

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul) return core::fail("abrir NUL: " + systemMessage(GetLastError()));

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return core::fail("lista de atributos: " + systemMessage(GetLastError()));
  struct AttributeListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  HANDLE inherited[] = {nul.get()};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr))
    return core::fail("lista de atributos: " + systemMessage(GetLastError()));

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = nul.get();
  info.StartupInfo.hStdOutput = nul.get();
  info.StartupInfo.hStdError = nul.get();
  info.lpAttributeList = attributes;

  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW |
                      CREATE_DEFAULT_ERROR_MODE;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, env.data(),
                      folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &pi)) {
    const DWORD err = GetLastError();
    std::error_code ec;
    if (!folder.empty() && (err == ERROR_DIRECTORY || !fs::is_directory(start.workingFolder, ec)))
      return core::fail("pasta de trabalho " + core::pathToUtf8(start.workingFolder) + ": " +
                        systemMessage(err));
    return core::fail(programText + ": " + systemMessage(err));
  }
  CloseHandle(pi.hThread);
  return StartedProcess{UniqueHandle(pi.hProcess), pi.dwProcessId};
}

}  // namespace corvane::platform::win
