// The machine's id on Windows: the MachineGuid value that Windows writes when
// it is installed, read from the 64-bit view of the registry (a 32-bit view
// of the key holds no such value on every system).
#include "platform/device.h"

#include "core/text.h"
#include "platform/files.h"
#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

// Owns an open registry key.
class RegistryKey {
 public:
  RegistryKey(HKEY root, const wchar_t* subKey, REGSAM access) {
    if (RegOpenKeyExW(root, subKey, 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A string value of the key, empty when missing or of another type.
std::wstring stringValue(const RegistryKey& key, const wchar_t* name) {
  if (key.get() == nullptr) return {};
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return {};
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

}  // namespace

std::string deviceSeedFrom(const std::filesystem::path& file) {
  auto text = readFile(file);
  return text ? core::trim(*text) : std::string();
}

std::string deviceSeed() {
  const RegistryKey key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography",
                        KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  return core::trim(win::narrow(stringValue(key, L"MachineGuid")));
}

}  // namespace corvane::platform
