#pragma once
// Protection of small secrets at rest, bound to the user and the machine: what
// one user protects, another user cannot open, nor can anyone on another machine.
// (Linux: a per-user random secret, readable by that user only, mixed with the
// machine id; Windows: the system's data-protection call.)

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvane::platform {

// Whose secret and which machine: the defaults are the current user's
// configuration folder and this machine's id.
struct VaultIdentity {
  std::filesystem::path secretFolder;
  std::string machineID;
};
VaultIdentity currentVaultIdentity();

core::Result<std::string> protectData(std::string_view plain,
                                      const VaultIdentity& who = currentVaultIdentity());
core::Result<std::string> unprotectData(std::string_view blob,
                                        const VaultIdentity& who = currentVaultIdentity());

}  // namespace corvane::platform
