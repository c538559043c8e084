/*
 * Reads, writes, moves and removes the interrupted-update record, which can sit in two places:
 * under the install folder (updateStatePath) or under its parent. readUpdateStateAny prefers the
 * current place and falls back to the older one. migrateUpdateState uses it to carry a record with
 * pending work forward and delete the older file, and clearUpdateState removes both. Every write
 * goes through writeRecord, which drops any failure.
 */
#include "updater/update_state.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path updateStatePath(const fs::path& installPath) {
  return installPath / "corvane_data" / "update_state.json";
}

std::optional<fs::path> legacyUpdateStatePath(const fs::path& installPath) {
  const fs::path clean = installPath.lexically_normal();
  // A trailing separator leaves an empty filename, so that case steps up once more: /games/client/
  // and /games/client both give /games.
  const fs::path parent = (clean.has_filename() ? clean : clean.parent_path()).parent_path();
  // A bare name such as client has an empty parent, and a root such as / is its own parent;
  // neither has an older place.
  if (parent.empty() || parent == clean) return std::nullopt;
  return parent / "corvane_data" / "update_state.json";
}

core::Result<UpdateState> parseUpdateState(std::string_view text) {
  try {
    // json::parse throws on malformed text, and value throws when the result is not an object or
    // remoteVersion is not a string. All of these land in the catch below.
    const json j = json::parse(text);
    UpdateState s;
    s.remoteVersion = j.value("remoteVersion", "");
    s.startedAt = core::integerMember(j, "startedAt");
    s.pendingCount = core::integerMember(j, "pendingCount");
    return s;
  } catch (const json::exception& e) {
    return core::fail(std::string("update_state.json inválido: ") + e.what());
  }
}

core::Result<UpdateState> readUpdateState(const fs::path& file) {
  auto text = platform::readFile(file);
  if (!text) return std::unexpected(text.error());
  return parseUpdateState(*text);
}

namespace {
void writeRecord(const fs::path& file, const UpdateState& s) {
  const std::string text = json{
      {"remoteVersion", s.remoteVersion},
      {"startedAt", s.startedAt},
      {"pendingCount",
       s.pendingCount}}.dump();
  // The file is written only when its folder could be made. A failure in either step is reported
  // to no one.
  if (platform::createFolders(file.parent_path(), 0755))
    (void)platform::writeFileAtomic(file, text, 0644);
}
}  // namespace

void writeUpdateState(const fs::path& installPath, const std::string& remoteVersion,
                      std::int64_t startedAt, std::int64_t pendingCount) {
  // Any non-zero startedAt is kept as given; only 0 becomes the current Unix time.
  if (startedAt == 0) startedAt = static_cast<std::int64_t>(std::time(nullptr));
  writeRecord(updateStatePath(installPath), {remoteVersion, startedAt, pendingCount});
}

core::Result<FoundUpdateState> readUpdateStateAny(const fs::path& installPath) {
  const fs::path current = updateStatePath(installPath);
  // A current record that exists but does not parse returns its error; the older place is not
  // tried.
  if (auto text = platform::readFile(current)) {
    auto s = parseUpdateState(*text);
    if (!s) return std::unexpected(s.error());
    return FoundUpdateState{*s, current};
  }
  // The older place is read only when the current file cannot be read at all.
  if (auto legacy = legacyUpdateStatePath(installPath)) {
    if (auto text = platform::readFile(*legacy)) {
      auto s = parseUpdateState(*text);
      if (!s) return std::unexpected(s.error());
      return FoundUpdateState{*s, *legacy};
    }
  }
  return core::fail("not found");
}

void migrateUpdateState(const fs::path& installPath) {
  auto found = readUpdateStateAny(installPath);
  // Nothing moves when no record is found, when it is already at the current place, or when it has
  // no pending work. A record at the older place with pendingCount 0 stays there.
  if (!found || found->path == updateStatePath(installPath) || found->state.pendingCount < 1)
    return;
  // The record is written at the current place before the older file is removed.
  writeRecord(updateStatePath(installPath), found->state);
  std::error_code ec;
  fs::remove(found->path, ec);
}

void clearUpdateState(const fs::path& installPath) {
  std::error_code ec;
  fs::remove(updateStatePath(installPath), ec);
  // Both places are removed; missing files and errors are ignored.
  if (auto legacy = legacyUpdateStatePath(installPath)) fs::remove(*legacy, ec);
}

}  // namespace corvane::updater
