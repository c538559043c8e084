#include "platform/process_info.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

#include "core/path_text.h"
#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

// The longest path Windows hands out, in UTF-16 units, with its ending NUL.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::int64_t currentProcessID() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

// The buffer grows until the name fits: a name that does not fit comes back
// cut, filling the buffer exactly (a launcher in a long-path folder).
core::Result<std::filesystem::path> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return core::fail("caminho do executável indisponível: " +
                        win::systemMessage(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= kLongestPath)
      return core::fail("caminho do executável indisponível: longo demais");
    buffer.resize(std::min<std::size_t>(buffer.size() * 2, kLongestPath));
  }
}

std::filesystem::path workingFolder() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring buffer(needed, L'\0');
  const DWORD n = GetCurrentDirectoryW(needed, buffer.data());
  if (n == 0 || n >= needed) return {};  // changed meanwhile by another thread
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

core::Status setWorkingFolder(const std::filesystem::path& dir) {
  if (!SetCurrentDirectoryW(dir.c_str()))
    return core::fail("mudar pasta de trabalho: " + core::pathToUtf8(dir) + ": " +
                      win::systemMessage(GetLastError()));
  return {};
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // The wide command line split by the system's own rules; the narrow argv
  // only when that fails.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(win::narrow(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace corvane::platform
