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
  return {{"version", p.Version}, {"file", p.File}, {"size", p.Size}, {"hash", p.Hash}};
}

std::string encode(const PatchesIndex& idx) {
  json j{{"patches", json::array()}};
  if (idx.Full) j["full"] = entryJson(*idx.Full);
  for (const auto& p : idx.Patches) j["patches"].push_back(entryJson(p));
  return j.dump(1);
}

bool same(const PatchEntry& a, const PatchEntry& b) {
  return a.Version == b.Version && a.File == b.File && a.Size == b.Size && a.Hash == b.Hash;
}

bool same(const PatchesIndex& a, const PatchesIndex& b) {
  if (a.Full.has_value() != b.Full.has_value() || (a.Full && !same(*a.Full, *b.Full))) return false;
  if (a.Patches.size() != b.Patches.size()) return false;
  for (std::size_t i = 0; i < a.Patches.size(); ++i) {
    if (!same(a.Patches[i], b.Patches[i])) return false;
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
  if (plan->empty() || plan->back().Version != to) std::abort();
  for (std::size_t i = 1; i < plan->size(); ++i) {
    if ((*plan)[i - 1].Version >= (*plan)[i].Version) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto idx = decodePatchesIndex(text);
  if (!idx) return 0;
  if (!idx->Full && idx->Patches.empty()) std::abort();
  auto again = decodePatchesIndex(encode(*idx));
  if (!again || !same(*idx, *again)) std::abort();

  std::int64_t newest = idx->Full ? idx->Full->Version : std::numeric_limits<std::int64_t>::min();
  for (const auto& p : idx->Patches) newest = std::max(newest, p.Version);
  checkPlan(*idx, 0, newest);
  if (!idx->Patches.empty() &&
      idx->Patches.front().Version > std::numeric_limits<std::int64_t>::min()) {
    checkPlan(*idx, idx->Patches.front().Version - 1, newest);
  }
  if (idx->Full) (void)patchVersionFromName(idx->Full->File);
  for (const auto& p : idx->Patches) (void)patchVersionFromName(p.File);
  return 0;
}
