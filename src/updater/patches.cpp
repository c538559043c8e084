#include "updater/patches.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
PatchEntry entryOf(const json& j) {
  return {j.value("version", std::int64_t{0}), j.value("file", ""), j.value("size", std::int64_t{0}),
          j.value("hash", "")};
}
}  // namespace

core::Result<PatchesIndex> decodePatchesIndex(std::string_view text) {
  PatchesIndex idx;
  try {
    const json j = json::parse(text);
    if (!j.is_object()) return core::fail("patches.json não é um objeto");
    if (j.contains("full") && j["full"].is_object()) idx.Full = entryOf(j["full"]);
    if (j.contains("patches") && j["patches"].is_array()) {
      for (const auto& p : j["patches"]) {
        if (p.is_object()) idx.Patches.push_back(entryOf(p));
      }
    }
  } catch (const json::exception& e) {
    return core::fail(e.what());
  }
  if (!idx.Full && idx.Patches.empty()) return core::fail("patches.json vazio");
  return idx;
}

fs::path patchTempDir(const fs::path& installPath) {
  const fs::path clean = installPath.lexically_normal();
  const fs::path parent = clean.parent_path();
  const fs::path root = parent.empty() || parent == clean ? clean : parent;
  const fs::path dir = root / "corvane_data" / "tmp";
  (void)platform::createFolders(dir, 0755);
  return dir;
}

void cleanPatchTempDir(const fs::path& installPath) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(patchTempDir(installPath), ec)) {
    const std::string name = core::toLower(e.path().filename().string());
    if (!e.is_directory(ec) && (name.ends_with(".vpak") || name.ends_with(".part"))) fs::remove(e.path(), ec);
  }
}

}  // namespace corvane::updater
