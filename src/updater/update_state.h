#pragma once
// The record of an interrupted update: written when a run knows what it must
// fetch, cleared when a run completes or finds nothing to do.
// <install path>/corvane_data/update_state.json; the older place was
// <parent of the install path>/corvane_data/update_state.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace corvane::updater {

struct UpdateState {
  std::string remoteVersion;
  std::int64_t startedAt = 0;  // Unix seconds
  std::int64_t pendingCount = 0;
  bool operator==(const UpdateState&) const = default;
};

std::filesystem::path updateStatePath(const std::filesystem::path& installPath);
// Empty when the install path has no parent.
std::optional<std::filesystem::path> legacyUpdateStatePath(
    const std::filesystem::path& installPath);

core::Result<UpdateState> parseUpdateState(std::string_view text);
core::Result<UpdateState> readUpdateState(const std::filesystem::path& file);
// A startedAt of 0 becomes now. Failures are ignored.
void writeUpdateState(const std::filesystem::path& installPath, const std::string& remoteVersion,
                      std::int64_t startedAt, std::int64_t pendingCount);

struct FoundUpdateState {
  UpdateState state;
  std::filesystem::path path;
};
// The current place, else the older one; "not found" when neither can be read.
core::Result<FoundUpdateState> readUpdateStateAny(const std::filesystem::path& installPath);
// A record with pending work at the older place moves to the current one.
void migrateUpdateState(const std::filesystem::path& installPath);
void clearUpdateState(const std::filesystem::path& installPath);

}  // namespace corvane::updater
