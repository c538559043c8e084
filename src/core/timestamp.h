#pragma once
// The local time-stamp formats of the logs: "2006-01-02 15:04:05" and, for the
// UI log, the same with ".000" milliseconds; and the stamp of saved records,
// "2006-01-02T15:04:05-03:00" (Z for UTC).

#include <string>

namespace corvane::core {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int utcOffsetSeconds = 0;  // east of UTC
};

std::string formatStamp(const LocalTime& t);
std::string formatStampMillis(const LocalTime& t);
std::string formatRFC3339(const LocalTime& t);

}  // namespace corvane::core
