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

}  // namespace corvane::core
