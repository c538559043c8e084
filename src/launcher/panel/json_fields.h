#pragma once
// Readers of the panel's loosely typed JSON answers: a missing or mistyped member
// reads as empty (numbers sent as text and text sent as numbers are accepted),
// and list items that are not objects are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::panel {

std::string textOf(const nlohmann::json& j, const char* key);
std::int64_t numberOf(const nlohmann::json& j, const char* key);
bool flagOf(const nlohmann::json& j, const char* key);

// The member as a record, or a default one.
template <class T>
T objectOf(const nlohmann::json& j, const char* key) {
  if (j.is_object() && j.contains(key) && j[key].is_object()) return j[key].get<T>();
  return T{};
}

// The member's object items as records.
template <class T>
std::vector<T> listOf(const nlohmann::json& j, const char* key) {
  std::vector<T> out;
  if (!j.is_object() || !j.contains(key) || !j[key].is_array()) return out;
  for (const auto& item : j[key]) {
    if (item.is_object()) out.push_back(item.get<T>());
  }
  return out;
}

}  // namespace corvane::panel
