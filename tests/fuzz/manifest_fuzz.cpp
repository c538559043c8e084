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
  for (const auto& [rel, e] : m.files) {
    files[rel] = {{"path", e.path}, {"size", e.size}, {"hash", e.hash}, {"updatedAt", e.updatedAt}};
  }
  return json{{"version", m.version}, {"files", files}, {"dirs", m.dirs}}.dump(1);
}

bool same(const Manifest& a, const Manifest& b) {
  if (a.version != b.version || a.dirs != b.dirs || a.files.size() != b.files.size()) return false;
  for (const auto& [rel, e] : a.files) {
    const auto it = b.files.find(rel);
    if (it == b.files.end()) return false;
    const FileEntry& f = it->second;
    if (e.path != f.path || e.size != f.size || e.hash != f.hash || e.updatedAt != f.updatedAt)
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
  for (const auto& [rel, e] : m->files) {
    (void)isEmptyEntry(e);
    if (lastPathElement(rel).find_first_of("/\\") != std::string::npos) std::abort();
    (void)IsLauncherLayerPath(rel);
    (void)ShouldIgnore(rel);
    (void)ShouldIgnoreForApply(rel, 0, 1);
    (void)ShouldIgnoreForVerify(rel, 1);
  }
  return 0;
}
