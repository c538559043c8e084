/*
 * Turns panel bodies into JSON and reads loosely typed members from the result. parseJSON is the
 * one place parser exceptions are caught, becoming UnreadableAnswer errors. decodeJSON and
 * decodeObject add the empty-body and non-object checks on top of it. The member readers never
 * fail: a missing member, a mistyped one or a non-object input yields an empty string, zero, false
 * or an empty list.
 */
#include "launcher/panel/json_fields.h"

#include <charconv>

#include "core/json_number.h"

namespace corvane::panel {
using nlohmann::json;

core::Result<json> parseJSON(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return core::fail(core::Error(std::string("json inválido: ") + e.what(), UnreadableAnswer));
  }
}

core::Result<json> decodeJSON(std::string_view body) {
  if (body.empty()) return core::fail(core::Error("empty body", UnreadableAnswer));
  return parseJSON(body);
}

core::Result<json> decodeObject(std::string_view body) {
  auto j = decodeJSON(body);
  if (j && !j->is_object())
    return core::fail(core::Error("a resposta não é um objeto", UnreadableAnswer));
  return j;
}

std::string textOf(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return {};
  const json& v = j[key];
  if (v.is_string()) return v.get<std::string>();
  // Integers are checked before other numbers: 42 gives "42", while 1.5 goes through dump and
  // gives "1.5".
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  return {};
}

std::int64_t numberOf(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return 0;
  const json& v = j[key];
  // A number integerOf does not turn into an integer reads as 0.
  if (v.is_number()) return core::integerOf(v).value_or(0);
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole text must parse: "12" gives 12, while "12a", " 12", "" or a value out of int64
    // range give 0.
    return ec == std::errc() && end == s.data() + s.size() ? n : 0;
  }
  return 0;
}

bool flagOf(const json& j, const char* key) {
  // Only a JSON true counts; the string "true" or the number 1 read as false.
  return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

std::vector<std::string> textsOf(const json& j, const char* key) {
  std::vector<std::string> out;
  if (!j.is_object() || !j.contains(key) || !j[key].is_array()) return out;
  for (const auto& item : j[key]) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace corvane::panel
