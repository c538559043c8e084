#pragma once
// The update host's package index (patches.json) and the updater's temporary
// folder for packages.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvane::updater {

struct PatchEntry {
  std::int64_t version = 0;  // "version": the client version after the package
  std::string file;          // "file"
  std::int64_t size = 0;     // "size"
  std::string hash;          // "hash"
};

struct PatchesIndex {
  std::optional<PatchEntry> full;   // "full"
  std::vector<PatchEntry> patches;  // "patches"
};

// Fails with "patches.json vazio" when there is neither a full package nor any
// package.
core::Result<PatchesIndex> decodePatchesIndex(std::string_view json);

// <install root>/corvane_data/tmp (made with mode 0755).
std::filesystem::path patchTempDir(const std::filesystem::path& installPath);
// Deletes the packages and partial downloads left in it; errors are ignored.
void cleanPatchTempDir(const std::filesystem::path& installPath);

}  // namespace corvane::updater

namespace corvane::updater {

// The packages that bring `from` to `to`: the full package first when starting
// at 0 and it is not newer than `to`, then one update per version.
core::Result<std::vector<PatchEntry>> PlanPatches(const PatchesIndex& index, std::int64_t from,
                                                  std::int64_t to);

// "full_v12.vpak" → "12", "update_v7.vpak" → "7", "client.zip" → "client.zip".
std::string patchVersionFromName(std::string_view name);

// The system refused: no permission, or the file is in use by another program.
// Decided by the error's kind, never by its text (which the system's language
// changes).
bool isAccessDenied(const core::Error& err);
// "extrair %s: ...", with a hint about fonts that the system holds open.
core::Error formatExtractError(std::string_view rel, const core::Error& err);

}  // namespace corvane::updater
