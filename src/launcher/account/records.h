#pragma once
// The signed-in session and the game accounts behind it, as the panel sends them,
// the session file keeps them and the page receives them.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::account {

struct CharacterInfo {
  std::string Name;         // "name"
  std::int64_t Level = 0;   // "level"
  std::int64_t Level2 = 0;  // "level2"
  std::string Class;        // "class"
  std::string ClassIcon;    // "class_icon"
  std::string Cultivation;  // "cultivation"
  std::string Realm;        // "realm"
  bool operator==(const CharacterInfo&) const = default;
};

struct LinkedAccount {
  std::string Username;                   // "username"
  std::string DisplayName;                // "display_name", left out when empty
  std::string Nickname;                   // "nickname", left out when empty
  std::int64_t IconClass = 0;             // "icon_class"
  std::string ClassIcon;                  // "account_icon", left out when empty
  CharacterInfo Character;                // "character"
  std::vector<CharacterInfo> Characters;  // "characters", left out when empty
  bool operator==(const LinkedAccount&) const = default;
};

struct UserSession {
  bool IsLoggedIn = false;                // "isLoggedIn"
  std::string Token;                      // "token"
  std::string UserName;                   // "userName"
  std::int64_t UserID = 0;                // "userId"
  CharacterInfo Character;                // "character"
  std::vector<CharacterInfo> Characters;  // "characters", left out when empty
  std::vector<LinkedAccount> SecUsers;    // "secUsers"
  bool operator==(const UserSession&) const = default;
};

// The session as the page sees it: everything but the token.
struct PublicSession {
  bool IsLoggedIn = false;
  std::string UserName;
  std::int64_t UserID = 0;
  CharacterInfo Character;
  std::vector<CharacterInfo> Characters;
  std::vector<LinkedAccount> SecUsers;
};
PublicSession publicView(const UserSession& s);

// JSON mapping; unknown members are ignored and missing ones stay empty. Numbers
// arriving as text (and text arriving as numbers) are accepted.
void to_json(nlohmann::json& j, const CharacterInfo& c);
void from_json(const nlohmann::json& j, CharacterInfo& c);
void to_json(nlohmann::json& j, const LinkedAccount& a);
void from_json(const nlohmann::json& j, LinkedAccount& a);
void to_json(nlohmann::json& j, const UserSession& s);
void from_json(const nlohmann::json& j, UserSession& s);
void to_json(nlohmann::json& j, const PublicSession& s);

}  // namespace corvane::account
