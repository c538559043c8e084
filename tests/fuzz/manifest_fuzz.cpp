// The update host's manifest.json from anywhere: the decoder may refuse the
// text, never crash; what it accepts reads back the same once written out as the
// publisher writes it; and the path rules take every path it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/manifest.h"

using namespace corvane::updater;
using nlohmann::json;

namespace {

std::string encode(const Manifest& m) {
  json files = json::object();
  for (const auto& [rel, e] : m.Files) {
    files[rel] = {{"path", e.Path}, {"size", e.Size}, {"hash", e.Hash}, {"updatedAt", e.UpdatedAt}};
  }
  return json{{"version", m.Version}, {"files", files}, {"dirs", m.Dirs}}.dump(1);
}

bool same(const Manifest& a, const Manifest& b) {
  if (a.Version != b.Version || a.Dirs != b.Dirs || a.Files.size() != b.Files.size()) return false;
  for (const auto& [rel, e] : a.Files) {
    const auto it = b.Files.find(rel);
    if (it == b.Files.end()) return false;
    const FileEntry& f = it->second;
    if (e.Path != f.Path || e.Size != f.Size || e.Hash != f.Hash || e.UpdatedAt != f.UpdatedAt)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = decodeManifest(text);
  if (!m) return 0;
  auto again = decodeManifest(encode(*m));
  if (!again || !same(*m, *again)) std::abort();
  for (const auto& [rel, e] : m->Files) {
    (void)isEmptyEntry(e);
    if (lastPathElement(rel).find_first_of("/\\") != std::string::npos) std::abort();
    (void)IsLauncherLayerPath(rel);
    (void)ShouldIgnore(rel);
    (void)ShouldIgnoreForApply(rel, 0, 1);
    (void)ShouldIgnoreForVerify(rel, 1);
  }
  return 0;
}
