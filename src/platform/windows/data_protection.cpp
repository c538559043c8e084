// The system's data protection (CryptProtectData), for the current user: only
// this user, signed in on this machine, can open what it sealed. The identity
// of the header goes in as the call's additional secret ("entropy"): the
// machine id, so that a blob copied to another machine with the same user
// (a roaming profile, a domain account) does not open there, and the secret
// folder's name, which on Windows is only the name of whose vault this is
// (the user's own application-data folder): the key itself is the user's
// protection key, kept by Windows. A blob made for another identity opens for
// no other, as on Linux.
#include "platform/data_protection.h"

// windows.h first: the other system headers build on it.
#include "platform/windows/wide.h"

#include <wincrypt.h>

#include <memory>

#include "core/path_text.h"
#include "platform/device.h"
#include "platform/env.h"

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kKeyContext = "corvane-session-vault|";

// The blobs the system hands back are freed with LocalFree.
struct LocalFreeDeleter {
  void operator()(BYTE* p) const { LocalFree(p); }
};

std::string entropyOf(const VaultIdentity& who) {
  return std::string(kKeyContext) + who.machineID + "|" + core::pathToUtf8(who.secretFolder);
}

DATA_BLOB blobOf(std::string_view bytes) {
  // The calls take non-const pointers but only read the input.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

VaultIdentity currentVaultIdentity() {
  fs::path folder;
  if (auto appData = getEnv("APPDATA"); appData && !appData->empty()) {
    folder = core::pathFromUtf8(*appData);
  } else if (auto profile = getEnv("USERPROFILE"); profile && !profile->empty()) {
    folder = core::pathFromUtf8(*profile) / "AppData" / "Roaming";
  }
  return {folder.empty() ? folder : folder / "corvane", deviceSeed()};
}

core::Result<std::string> protectData(std::string_view plain, const VaultIdentity& who) {
  if (plain.size() > MAXDWORD) return core::fail("dados grandes demais para proteger");
  const std::string entropy = entropyOf(who);
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB extra = blobOf(entropy);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"corvane", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return core::fail("proteger dados: " + win::systemMessage(GetLastError()));
  }
  const std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

core::Result<std::string> unprotectData(std::string_view blob, const VaultIdentity& who) {
  if (blob.empty() || blob.size() > MAXDWORD) return core::fail("dados protegidos inválidos");
  const std::string entropy = entropyOf(who);
  DATA_BLOB in = blobOf(blob);
  DATA_BLOB extra = blobOf(entropy);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return core::fail("dados protegidos por outro usuário ou outra máquina, ou danificados: " +
                      win::systemMessage(GetLastError()));
  }
  const std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  // The plain text is a secret: its copy in the system's buffer is wiped
  // before the buffer goes back.
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  return plain;
}

}  // namespace corvane::platform
