// The update host's patches.json from anywhere: the decoder may refuse the
// text, never crash; what it accepts holds a package, reads back the same once
// written out, and the package plan drawn from it keeps its promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/patches.h"

using namespace corvane::updater;
using nlohmann::json;

namespace {

json entryJson(const PatchEntry& p) {
  return {{"version", p.version}, {"file", p.file}, {"size", p.size}, {"hash", p.hash}};
}

std::string encode(const PatchesIndex& idx) {
  json j{{"patches", json::array()}};
  if (idx.full) j["full"] = entryJson(*idx.full);
  for (const auto& p : idx.patches) j["patches"].push_back(entryJson(p));
  return j.dump(1);
}

bool same(const PatchEntry& a, const PatchEntry& b) {
  return a.version == b.version && a.file == b.file && a.size == b.size && a.hash == b.hash;
}

bool same(const PatchesIndex& a, const PatchesIndex& b) {
  if (a.full.has_value() != b.full.has_value() || (a.full && !same(*a.full, *b.full))) return false;
  if (a.patches.size() != b.patches.size()) return false;
  for (std::size_t i = 0; i < a.patches.size(); ++i) {
    if (!same(a.patches[i], b.patches[i])) return false;
  }
  return true;
}

// A plan from `from` to `to` ends at `to`, and its updates go one version at a
// time.
void checkPlan(const PatchesIndex& idx, std::int64_t from, std::int64_t to) {
  auto plan = PlanPatches(idx, from, to);
  if (!plan) return;
  if (from >= to) {
    if (!plan->empty()) std::abort();
    return;
  }
  if (plan->empty() || plan->back().version != to) std::abort();
  for (std::size_t i = 1; i < plan->size(); ++i) {
    if ((*plan)[i - 1].version >= (*plan)[i].version) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto idx = decodePatchesIndex(text);
  if (!idx) return 0;
  if (!idx->full && idx->patches.empty()) std::abort();
  auto again = decodePatchesIndex(encode(*idx));
  if (!again || !same(*idx, *again)) std::abort();

  std::int64_t newest = idx->full ? idx->full->version : std::numeric_limits<std::int64_t>::min();
  for (const auto& p : idx->patches) newest = std::max(newest, p.version);
  checkPlan(*idx, 0, newest);
  if (!idx->patches.empty() &&
      idx->patches.front().version > std::numeric_limits<std::int64_t>::min()) {
    checkPlan(*idx, idx->patches.front().version - 1, newest);
  }
  if (idx->full) (void)patchVersionFromName(idx->full->file);
  for (const auto& p : idx->patches) (void)patchVersionFromName(p.file);
  return 0;
}
