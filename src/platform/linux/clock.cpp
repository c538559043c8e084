/*
 * Reads the wall clock once and splits it into local calendar fields, the milliseconds within the
 * second and the UTC offset in seconds.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace corvane::platform {

core::LocalTime localNow() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  // The part dropped by the seconds cast: 12:00:05.734 gives secs at :05 and ms 734.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,           tm.tm_hour,
          tm.tm_min,         tm.tm_sec,     static_cast<int>(ms), static_cast<int>(tm.tm_gmtoff)};
}

}  // namespace corvane::platform
