// The process environment on Windows. The system's block (what
// GetEnvironmentVariableW reads and what started programs inherit) is the one
// the launcher's own code reads. The C runtime keeps a copy of its own, read by
// the libraries that call getenv (OpenSSL, for one), so changes go to both.
#include "platform/env.h"

#include <stdlib.h>

#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

// The C runtime's copy: "NAME=value", or "NAME=" to remove it (the C runtime
// has no empty variables).
void setRuntimeCopy(const std::wstring& name, const std::wstring& value) {
  const std::wstring entry = name + L"=" + value;
  _wputenv(entry.c_str());
}

// A name the system can hold: not empty, no "=" (which would otherwise split
// "A=B" into another variable in the C runtime's copy).
bool validName(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos;
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  if (!validName(name)) return std::nullopt;
  const std::wstring wideName = win::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      // Set but empty, or not set at all.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win::narrow(value);
    }
    value.resize(n);  // the size it needs, with its terminating null
  }
}

void setEnv(const std::string& name, const std::string& value) {
  if (!validName(name)) return;
  const std::wstring wideName = win::widen(name);
  const std::wstring wideValue = win::widen(value);
  // The C runtime updates the system's block too (removing the variable for
  // an empty value): the system's own call comes last and has the last word.
  setRuntimeCopy(wideName, wideValue);
  SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

void unsetEnv(const std::string& name) {
  if (!validName(name)) return;
  const std::wstring wideName = win::widen(name);
  setRuntimeCopy(wideName, L"");
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
}

}  // namespace corvane::platform
