/*
 * Helpers for the disk check: the JSON form of a result, rounding to GiB, the choice of the flat
 * requirement, and filling the number slots of a message.
 */
#include "launcher/update/preflight.h"

#include <fmt/format.h>

#include <cmath>

namespace corvane::update {

void to_json(nlohmann::json& j, const DiskPreflightResult& r) {
  j = {{"ok", r.ok},          {"free_bytes", r.freeBytes},   {"required_bytes", r.requiredBytes},
       {"free_gb", r.freeGB}, {"required_gb", r.requiredGB}, {"message", r.message}};
  // Zero package and extra amounts are left out of the JSON.
  if (r.packageGB != 0) j["package_gb"] = r.packageGB;
  if (r.extraGB != 0) j["extra_gb"] = r.extraGB;
}

double gibRounded(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  // 1610612736 bytes is 1.5 GiB: 15.0 after scaling and rounding, then divided by ten.
  return std::round(static_cast<double>(bytes) / static_cast<double>(kGiB) * 10) / 10;
}

std::int64_t resolveRequiredSpaceGB(std::int64_t stored, bool panelLoaded,
                                    std::int64_t panelValue) {
  if (stored > 0) return stored;
  if (panelLoaded && panelValue > 0) return panelValue;
  return 40;
}

std::string fillTenths(const std::string& text, double first, double second) {
  std::string out;
  int filled = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Only the first two slots are filled: "%.1f of %.1f" with 12.34 and 40 gives "12.3 of 40.0",
    // and a third "%.1f" stays literal.
    if (filled < 2 && text.compare(i, 4, "%.1f") == 0) {
      out += fmt::format("{:.1f}", filled++ == 0 ? first : second);
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace corvane::update
