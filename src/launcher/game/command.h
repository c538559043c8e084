#pragma once
// What a game start is made of: the server's name from the page's server
// text, the client's command line, the handoff file for the splash component,
// and the page's start requests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvane::game {

// The page's server text is a name, or a name, "|||" and an address: the part
// before the first "|||", trimmed; a text without "|||" is the name as it is.
std::string serverNameOf(std::string_view serverText);

// "startbypatcher", "area:<server>" (with a server), "console:0|1".
std::vector<std::string> plainStartArguments(std::string_view serverName, bool debug);
// "startbypatcher", "user:", "pwd:", "role:" (with a role), "area:" (with a
// server), "console:0|1".
std::vector<std::string> autoLoginArguments(std::string_view account, std::string_view token,
                                            std::string_view role, std::string_view serverName,
                                            bool debug);
// The arguments as a log line shows them: "[a b c]", each "pwd:" one as "pwd:***".
std::string argumentsForLog(const std::vector<std::string>& args);

// The splash component's handoff file: four lines, rewritten whole before each start.
struct Handoff {
  std::string displayName;
  std::string highlight;
  std::string status;
  int progress = 0;
};
std::string handoffText(const Handoff& h);
core::Status writeKtacHandoff(const std::filesystem::path& dataFolder, const Handoff& h);

// A value of a page event as text: nothing → "", a text trimmed, anything else
// in its printed form, trimmed.
std::string payloadString(const nlohmann::json& v);

struct AutoLoginRequest {
  std::string account;
  std::string server;
  std::string role;
};
// The arguments of "launcher-auto-login": three values (account, server text,
// role), or one object or JSON text with "user", "server" and "role", or one
// plain text that is the account alone.
AutoLoginRequest parseAutoLoginPayload(const nlohmann::json& args);
// The arguments of "launcher-start-game": the first, trimmed, when it is a text.
std::string parseStartGamePayload(const nlohmann::json& args);

}  // namespace corvane::game
