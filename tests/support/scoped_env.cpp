/*
 * Records each variable's value before this object first changes it, then makes the change. The
 * destructor walks the records in reverse, setting the variables that had a value and removing
 * those that had none.
 */
#include "support/scoped_env.h"

#include <algorithm>

#include "platform/env.h"

namespace corvane::testing {

void ScopedEnv::remember(const std::string& name) {
  // Only the first change of a name is recorded, so the restore brings back the value from before
  // this object, not one in between.
  if (std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; })) {
    return;
  }
  saved_.emplace_back(name, platform::getEnv(name));
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  platform::setEnv(name, value);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  platform::unsetEnv(name);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      platform::setEnv(it->first, *it->second);
    } else {
      platform::unsetEnv(it->first);
    }
  }
}

}  // namespace corvane::testing
