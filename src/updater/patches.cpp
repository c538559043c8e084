/*
 * Reads the update host's package index, plans which packages take the client from one version to
 * another, and manages the temporary folder that holds downloaded packages. decodePatchesIndex
 * produces the PatchesIndex that PlanPatches walks: the full package first when starting from 0,
 * then one update per version up to the target. patchTempDir is also what cleanPatchTempDir lists,
 * so both always agree on the folder. formatExtractError turns a failure while extracting a
 * package entry into the player's message.
 */
#include "updater/patches.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "core/path_text.h"
#include "core/text.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Missing "file" or "hash" members become empty strings rather than errors.
PatchEntry entryOf(const json& j) {
  return {core::integerMember(j, "version"), j.value("file", ""), core::integerMember(j, "size"),
          j.value("hash", "")};
}
}  // namespace

core::Result<PatchesIndex> decodePatchesIndex(std::string_view text) {
  PatchesIndex idx;
  try {
    const json j = json::parse(text);
    if (!j.is_object()) return core::fail("patches.json não é um objeto");
    // A "full" that is not an object is ignored instead of failing the parse; likewise non-object
    // items in "patches" are dropped.
    if (j.contains("full") && j["full"].is_object()) idx.full = entryOf(j["full"]);
    if (j.contains("patches") && j["patches"].is_array()) {
      for (const auto& p : j["patches"]) {
        if (p.is_object()) idx.patches.push_back(entryOf(p));
      }
    }
  } catch (const json::exception& e) {
    return core::fail(e.what());
  }
  // Checked after parsing, so a valid object with neither member still fails.
  if (!idx.full && idx.patches.empty()) return core::fail("patches.json vazio");
  return idx;
}

fs::path patchTempDir(const fs::path& installPath) {
  const fs::path clean = installPath.lexically_normal();
  const fs::path parent = clean.parent_path();
  // The folder goes beside the client folder, e.g. "/games/client" gives
  // "/games/corvane_data/tmp"; with no usable parent (a single relative element, or a root) the
  // install path itself is used.
  const fs::path root = parent.empty() || parent == clean ? clean : parent;
  const fs::path dir = root / "corvane_data" / "tmp";
  (void)platform::createFolders(dir, 0755);
  return dir;
}

void cleanPatchTempDir(const fs::path& installPath) {
  std::error_code ec;
  // With the error-code overload an unreadable folder just yields no entries.
  for (const auto& e : fs::directory_iterator(patchTempDir(installPath), ec)) {
    // Lowercased so ".VPAK" and ".Part" match too.
    const std::string name = core::toLower(core::pathToUtf8(e.path().filename()));
    if (!e.is_directory(ec) && (name.ends_with(".vpak") || name.ends_with(".part")))
      fs::remove(e.path(), ec);
  }
}

}  // namespace corvane::updater

namespace corvane::updater {

core::Result<std::vector<PatchEntry>> PlanPatches(const PatchesIndex& index, std::int64_t from,
                                                  std::int64_t to) {
  std::vector<PatchEntry> plan;
  if (from >= to) return plan;
  // Example: full at version 10, from 0 to 12 gives full, then updates 11 and 12; with `to` at 9
  // the full package is skipped and updates 1 to 9 are needed.
  if (from == 0 && index.full && to >= index.full->version) {
    plan.push_back(*index.full);
    from = index.full->version;
  }
  for (std::int64_t v = from; v < to;) {
    ++v;  // counted up before use: a target at the top of the range never overflows
    // On duplicate versions the first listed entry wins.
    const auto it = std::find_if(index.patches.begin(), index.patches.end(),
                                 [v](const PatchEntry& p) { return p.version == v; });
    // Any gap in the chain fails the whole plan; no partial plan is returned.
    if (it == index.patches.end())
      return core::fail("pacote da versão " + std::to_string(v) +
                        " não encontrado em patches.json");
    plan.push_back(*it);
  }
  return plan;
}

std::string patchVersionFromName(std::string_view name) {
  std::string s(name);
  if (const auto slash = s.find_last_of("/\\"); slash != std::string::npos) s.erase(0, slash + 1);
  if (s.ends_with(".vpak")) s.resize(s.size() - 5);
  if (s.starts_with("full_v")) {
    s.erase(0, 6);
  } else if (s.starts_with("update_v")) {
    s.erase(0, 8);
  }
  return s;
}

bool isAccessDenied(const core::Error& err) { return core::is(err, platform::AccessDenied); }

core::Error formatExtractError(std::string_view rel, const core::Error& err) {
  std::string p = core::toLower(rel);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // After lowercasing and turning backslashes into slashes, "Data\Font\a.ttf" becomes
  // "data/font/a.ttf" and matches "/font/".
  const bool font =
      p.starts_with("font/") || p.starts_with("fonts/") || p.find("/font/") != std::string::npos;
  const std::string context = "extrair " + std::string(rel);
  if (font && isAccessDenied(err)) {
    return core::Error(
        context + ": " + err.message() +
            " — feche o jogo se estiver aberto; o Windows pode bloquear fontes (.ttf) em uso",
        err);
  }
  return core::wrap(context, err);
}

}  // namespace corvane::updater
