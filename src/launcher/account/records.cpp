/*
 * JSON conversion for the session records. nlohmann::json finds these functions by
 * argument-dependent lookup, so records nest as values inside json objects. Readers go through the
 * panel field helpers, so a missing member leaves its field empty. Writers omit the fields the
 * header marks as left out when empty, and reading them back leaves those fields empty again.
 */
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
  j = json{{"name", c.name},
           {"level", c.level},
           {"level2", c.level2},
           {"class", c.characterClass},
           {"class_icon", c.classIcon},
           {"cultivation", c.cultivation},
           {"realm", c.realm}};
}

void from_json(const json& j, CharacterInfo& c) {
  c.name = textOf(j, "name");
  c.level = numberOf(j, "level");
  c.level2 = numberOf(j, "level2");
  c.characterClass = textOf(j, "class");
  c.classIcon = textOf(j, "class_icon");
  c.cultivation = textOf(j, "cultivation");
  c.realm = textOf(j, "realm");
}

// The class icon is written as "account_icon", the session's own form, and from_json reads that
// same key. The panel's accounts answer carries it as "class_icon" instead.
void to_json(json& j, const LinkedAccount& a) {
  j = json{{"username", a.username}, {"icon_class", a.iconClass}, {"character", a.character}};
  if (!a.displayName.empty()) j["display_name"] = a.displayName;
  if (!a.nickname.empty()) j["nickname"] = a.nickname;
  if (!a.classIcon.empty()) j["account_icon"] = a.classIcon;
  if (!a.characters.empty()) j["characters"] = a.characters;
}

void from_json(const json& j, LinkedAccount& a) {
  a.username = textOf(j, "username");
  a.displayName = textOf(j, "display_name");
  a.nickname = textOf(j, "nickname");
  a.iconClass = numberOf(j, "icon_class");
  a.classIcon = textOf(j, "account_icon");
  a.character = objectOf<CharacterInfo>(j, "character");
  a.characters = listOf<CharacterInfo>(j, "characters");
}

// The only writer that includes the token; the page gets PublicSession, which has none.
void to_json(json& j, const UserSession& s) {
  j = json{{"isLoggedIn", s.isLoggedIn}, {"token", s.token},         {"userName", s.userName},
           {"userId", s.userID},         {"character", s.character}, {"secUsers", s.secUsers}};
  if (!s.characters.empty()) j["characters"] = s.characters;
}

void from_json(const json& j, UserSession& s) {
  s.isLoggedIn = flagOf(j, "isLoggedIn");
  s.token = textOf(j, "token");
  s.userName = textOf(j, "userName");
  s.userID = numberOf(j, "userId");
  s.character = objectOf<CharacterInfo>(j, "character");
  s.characters = listOf<CharacterInfo>(j, "characters");
  s.secUsers = listOf<LinkedAccount>(j, "secUsers");
}

// Copies every field except the token, in PublicSession's member order.
PublicSession publicView(const UserSession& s) {
  return {s.isLoggedIn, s.userName, s.userID, s.character, s.characters, s.secUsers};
}

// Uses the same keys as the UserSession form, minus "token".
void to_json(json& j, const PublicSession& s) {
  j = json{{"isLoggedIn", s.isLoggedIn},
           {"userName", s.userName},
           {"userId", s.userID},
           {"character", s.character},
           {"secUsers", s.secUsers}};
  if (!s.characters.empty()) j["characters"] = s.characters;
}

}  // namespace corvane::account
