#pragma once
// The signed-in session and the game accounts behind it, as the panel sends them,
// the session file keeps them and the page receives them.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::account {

struct CharacterInfo {
  std::string name;            // "name"
  std::int64_t level = 0;      // "level"
  std::int64_t level2 = 0;     // "level2"
  std::string characterClass;  // "class"
  std::string classIcon;       // "class_icon"
  std::string cultivation;     // "cultivation"
  std::string realm;           // "realm"
  bool operator==(const CharacterInfo&) const = default;
};

struct LinkedAccount {
  std::string username;                   // "username"
  std::string displayName;                // "display_name", left out when empty
  std::string nickname;                   // "nickname", left out when empty
  std::int64_t iconClass = 0;             // "icon_class"
  std::string classIcon;                  // "account_icon", left out when empty
  CharacterInfo character;                // "character"
  std::vector<CharacterInfo> characters;  // "characters", left out when empty
  bool operator==(const LinkedAccount&) const = default;
};

struct UserSession {
  bool isLoggedIn = false;                // "isLoggedIn"
  std::string token;                      // "token"
  std::string userName;                   // "userName"
  std::int64_t userID = 0;                // "userId"
  CharacterInfo character;                // "character"
  std::vector<CharacterInfo> characters;  // "characters", left out when empty
  std::vector<LinkedAccount> secUsers;    // "secUsers"
  bool operator==(const UserSession&) const = default;
};

// The session as the page sees it: everything but the token.
struct PublicSession {
  bool isLoggedIn = false;
  std::string userName;
  std::int64_t userID = 0;
  CharacterInfo character;
  std::vector<CharacterInfo> characters;
  std::vector<LinkedAccount> secUsers;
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
