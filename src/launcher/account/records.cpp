#include "launcher/account/records.h"

#include "launcher/panel/json_fields.h"

namespace corvane::account {
using nlohmann::json;
using panel::flagOf;
using panel::listOf;
using panel::numberOf;
using panel::objectOf;
using panel::textOf;

void to_json(json& j, const CharacterInfo& c) {
  j = json{{"name", c.Name},   {"level", c.Level},          {"level2", c.Level2},
           {"class", c.Class}, {"class_icon", c.ClassIcon}, {"cultivation", c.Cultivation},
           {"realm", c.Realm}};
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
  a.Character = objectOf<CharacterInfo>(j, "character");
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
  s.Character = objectOf<CharacterInfo>(j, "character");
  s.Characters = listOf<CharacterInfo>(j, "characters");
  s.SecUsers = listOf<LinkedAccount>(j, "secUsers");
}

PublicSession publicView(const UserSession& s) {
  return {s.IsLoggedIn, s.UserName, s.UserID, s.Character, s.Characters, s.SecUsers};
}

void to_json(json& j, const PublicSession& s) {
  j = json{{"isLoggedIn", s.IsLoggedIn},
           {"userName", s.UserName},
           {"userId", s.UserID},
           {"character", s.Character},
           {"secUsers", s.SecUsers}};
  if (!s.Characters.empty()) j["characters"] = s.Characters;
}

}  // namespace corvane::account
