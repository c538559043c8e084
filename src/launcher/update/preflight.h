#pragma once
// The disk check before an installation, an update or a verification: the free
// space of the game's volume against an estimate of what the run needs.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane::update {

struct DiskPreflightResult {
  bool ok = false;                 // "ok"
  std::int64_t freeBytes = 0;      // "free_bytes"
  std::int64_t requiredBytes = 0;  // "required_bytes"
  double freeGB = 0;               // "free_gb"
  double requiredGB = 0;           // "required_gb"
  double packageGB = 0;            // "package_gb", left out when 0
  double extraGB = 0;              // "extra_gb", left out when 0
  std::string message;             // "message"
};
void to_json(nlohmann::json& j, const DiskPreflightResult& r);

inline constexpr std::int64_t kGiB = 1073741824;

// Bytes in GiB with one decimal, halves away from zero; 0 for 0 or less.
double gibRounded(std::int64_t bytes);

// The flat requirement in GiB: the store's value, else the panel's (when its
// configuration is loaded), else 40.
std::int64_t resolveRequiredSpaceGB(std::int64_t stored, bool panelLoaded, std::int64_t panelValue);

// "%.1f" places of a catalogue text filled in order (anything else in the text
// stays as it is).
std::string fillTenths(const std::string& text, double first, double second);

}  // namespace corvane::update
