#include "launcher/account/records.h"

#include <charconv>

namespace corvane::account {
using nlohmann::json;

std::string textOf(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return {};
  const json& v = j[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  return {};
}

std::int64_t numberOf(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return 0;
  const json& v = j[key];
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size() ? n : 0;
  }
  return 0;
}

bool flagOf(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

namespace {
template <class T>
std::vector<T> listOf(const json& j, const char* key) {
  std::vector<T> out;
  if (!j.is_object() || !j.contains(key) || !j[key].is_array()) return out;
  for (const auto& item : j[key]) {
    if (item.is_object()) out.push_back(item.get<T>());
  }
  return out;
}
}  // namespace

void to_json(json& j, const CharacterInfo& c) {
  j = json{{"name", c.Name},           {"level", c.Level}, {"level2", c.Level2},
           {"class", c.Class},         {"class_icon", c.ClassIcon},
           {"cultivation", c.Cultivation}, {"realm", c.Realm}};
}

void from_json(const json& j, CharacterInfo& c) {
  c.Name = textOf(j, "name");
  c.Level = numberOf(j, "level");
  c.Level2 = numberOf(j, "level2");
  c.Class = textOf(j, "class");
  c.ClassIcon = textOf(j, "class_icon");
  c.Cultivation = textOf(j, "cultivation");
  c.Realm = textOf(j, "realm");
}

void to_json(json& j, const LinkedAccount& a) {
  j = json{{"username", a.Username}, {"icon_class", a.IconClass}, {"character", a.Character}};
  if (!a.DisplayName.empty()) j["display_name"] = a.DisplayName;
  if (!a.Nickname.empty()) j["nickname"] = a.Nickname;
  if (!a.ClassIcon.empty()) j["account_icon"] = a.ClassIcon;
  if (!a.Characters.empty()) j["characters"] = a.Characters;
}

void from_json(const json& j, LinkedAccount& a) {
  a.Username = textOf(j, "username");
  a.DisplayName = textOf(j, "display_name");
  a.Nickname = textOf(j, "nickname");
  a.IconClass = numberOf(j, "icon_class");
  a.ClassIcon = textOf(j, "account_icon");
  a.Character = j.is_object() && j.contains("character") && j["character"].is_object()
                    ? j["character"].get<CharacterInfo>()
                    : CharacterInfo{};
  a.Characters = listOf<CharacterInfo>(j, "characters");
}

void to_json(json& j, const UserSession& s) {
  j = json{{"isLoggedIn", s.IsLoggedIn}, {"token", s.Token},         {"userName", s.UserName},
           {"userId", s.UserID},         {"character", s.Character}, {"secUsers", s.SecUsers}};
  if (!s.Characters.empty()) j["characters"] = s.Characters;
}

void from_json(const json& j, UserSession& s) {
  s.IsLoggedIn = flagOf(j, "isLoggedIn");
  s.Token = textOf(j, "token");
  s.UserName = textOf(j, "userName");
  s.UserID = numberOf(j, "userId");
  s.Character = j.is_object() && j.contains("character") && j["character"].is_object()
                    ? j["character"].get<CharacterInfo>()
                    : CharacterInfo{};
  s.Characters = listOf<CharacterInfo>(j, "characters");
  s.SecUsers = listOf<LinkedAccount>(j, "secUsers");
}

PublicSession publicView(const UserSession& s) {
  return {s.IsLoggedIn, s.UserName, s.UserID, s.Character, s.Characters, s.SecUsers};
}

void to_json(json& j, const PublicSession& s) {
  j = json{{"isLoggedIn", s.IsLoggedIn}, {"userName", s.UserName}, {"userId", s.UserID},
           {"character", s.Character},   {"secUsers", s.SecUsers}};
  if (!s.Characters.empty()) j["characters"] = s.Characters;
}

}  // namespace corvane::account
