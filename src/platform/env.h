#pragma once
// The process environment.

#include <optional>
#include <string>

namespace corvane::platform {

// The variable's value; empty optional when the variable is not set at all.
std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

}  // namespace corvane::platform
