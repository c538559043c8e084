#pragma once
// Wall-clock time in the machine's local time zone.

#include "core/timestamp.h"

namespace corvane::platform {

core::LocalTime localNow();

}  // namespace corvane::platform
