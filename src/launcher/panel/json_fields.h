#pragma once
// Reading the panel's JSON answers: one way for every answer (and for session.dat,
// which keeps the panel's session records in the same form).
//
// A body becomes JSON here and nowhere else: the parser's exceptions stop in this
// file, and a body the launcher cannot read (empty, not JSON, not the object a
// record is read from) is an error of one kind, UnreadableAnswer, returned beside
// the result like any other error. The message says why, for the logs; callers
// decide on the kind, never on the text. (An answer cut at its endpoint's bound is
// refused before it gets here: AnswerTooLarge, panel_request.h.)
//
// Once a body is read, nothing in it fails: the answers are loosely typed, so a
// missing or mistyped member reads as empty (numbers sent as text and text sent
// as numbers are accepted), and list items that are not objects are skipped. A
// record's `from_json` is made of these readers alone, so `get<T>()` on a read
// answer cannot throw, and no caller catches anything.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvane::panel {

// A body that is not an answer the launcher can read; the message says why.
inline constexpr core::ErrorKind UnreadableAnswer{"resposta ilegível do painel"};

// The text as JSON of any type; UnreadableAnswer ("json inválido: " and the
// parser's reason) when it is not JSON, an empty text included.
core::Result<nlohmann::json> parseJSON(std::string_view text);
// The JSON of a response body: as parseJSON, with "empty body" for an empty one.
core::Result<nlohmann::json> decodeJSON(std::string_view body);
// The JSON object of a response body: as decodeJSON, and UnreadableAnswer
// ("a resposta não é um objeto") for JSON of another type.
core::Result<nlohmann::json> decodeObject(std::string_view body);
// A record read from the object of a response body with its `from_json`.
template <class T>
core::Result<T> decodeRecord(std::string_view body) {
  auto object = decodeObject(body);
  if (!object) return std::unexpected(std::move(object.error()));
  return object->get<T>();
}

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

// The member's text items; items of other types are skipped.
std::vector<std::string> textsOf(const nlohmann::json& j, const char* key);

}  // namespace corvane::panel
