/*
 * Formats LocalTime fields with fmt, zero-padding each to a fixed width; the millisecond form
 * reuses the plain stamp.
 */
#include "core/timestamp.h"

#include <fmt/format.h>

namespace corvane::core {

std::string formatStamp(const LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

std::string formatStampMillis(const LocalTime& t) {
  return fmt::format("{}.{:03}", formatStamp(t), t.millisecond);
}

std::string formatRFC3339(const LocalTime& t) {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
  if (t.utcOffsetSeconds == 0) return out + "Z";
  // Whole minutes of the offset, sign apart: -10800 seconds gives 180 minutes and "-03:00";
  // leftover seconds are dropped.
  const int minutes = (t.utcOffsetSeconds < 0 ? -t.utcOffsetSeconds : t.utcOffsetSeconds) / 60;
  return out + fmt::format("{}{:02}:{:02}", t.utcOffsetSeconds < 0 ? '-' : '+', minutes / 60,
                           minutes % 60);
}

}  // namespace corvane::core
