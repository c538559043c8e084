#include "platform/clock.h"

#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

// 100-nanosecond steps since 1601.
long long ticksOf(const SYSTEMTIME& t) {
  FILETIME ft{};
  if (!SystemTimeToFileTime(&t, &ft)) return 0;
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime);
}

}  // namespace

core::LocalTime localNow() {
  // One instant in UTC, turned into local time by the system's time-zone
  // rules for that very date: the offset is the difference of the two, so
  // it is the one in force then (summer time included).
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  const long long offsetTicks = ticksOf(local) - ticksOf(utc);
  // Whole minutes: time zones are never finer than that.
  const long long offsetMinutes =
      (offsetTicks + (offsetTicks >= 0 ? 300'000'000 : -300'000'000)) / 600'000'000;
  return {local.wYear,   local.wMonth,  local.wDay,          local.wHour,
          local.wMinute, local.wSecond, local.wMilliseconds, static_cast<int>(offsetMinutes * 60)};
}

}  // namespace corvane::platform
