#pragma once
// Reading whole numbers from JSON that comes from outside (the panel, the update
// host, files other tools wrote). A number that has no 64-bit value (1e300, a
// NaN that slipped through, a huge unsigned) reads as absent: converting it
// would be undefined, and a made-up value is worse than none.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace corvane::core {

// The number as a 64-bit integer (a fraction cut toward zero), or none for
// anything else, a number outside the range included.
inline std::optional<std::int64_t> integerOf(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // [-2^63, 2^63): the doubles whose whole part fits.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// The member `key` of an object read as above; `fallback` when it is absent,
// not a number or out of range.
inline std::int64_t integerMember(const nlohmann::json& obj, const char* key,
                                  std::int64_t fallback = 0) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  return integerOf(*it).value_or(fallback);
}

}  // namespace corvane::core
