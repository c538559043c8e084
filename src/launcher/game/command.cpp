/*
 * Turns the page's start requests into the game client's command line. Server text is cut down to
 * a name, and arguments are built for a plain start or for an auto-login. A four-line handoff file
 * for the splash component is written into the data folder. Page event payloads arrive as JSON
 * arrays, and payloadString turns each value into trimmed text before the parsers pick out
 * account, server and role. argumentsForLog replaces the login token with stars before arguments
 * are logged.
 */
#include "launcher/game/command.h"

#include "core/text.h"
#include "platform/files.h"

namespace corvane::game {

std::string serverNameOf(std::string_view serverText) {
  const auto cut = serverText.find("|||");
  if (cut == std::string_view::npos) return std::string(serverText);
  return core::trim(serverText.substr(0, cut));
}

namespace {
std::string consoleArgument(bool debug) { return debug ? "console:1" : "console:0"; }
}  // namespace

std::vector<std::string> plainStartArguments(std::string_view serverName, bool debug) {
  // "startbypatcher" always comes first and the console flag always comes last, after any area.
  std::vector<std::string> args{"startbypatcher"};
  if (!serverName.empty()) args.push_back("area:" + std::string(serverName));
  args.push_back(consoleArgument(debug));
  return args;
}

std::vector<std::string> autoLoginArguments(std::string_view account, std::string_view token,
                                            std::string_view role, std::string_view serverName,
                                            bool debug) {
  // The token travels as the "pwd:" argument. The account is passed untrimmed, while the role is
  // trimmed before the emptiness check, so a role made only of spaces is left out.
  std::vector<std::string> args{"startbypatcher", "user:" + std::string(account),
                                "pwd:" + std::string(token)};
  if (const std::string r = core::trim(role); !r.empty()) args.push_back("role:" + r);
  if (!serverName.empty()) args.push_back("area:" + std::string(serverName));
  args.push_back(consoleArgument(debug));
  return args;
}

std::string argumentsForLog(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    // The match is on the prefix alone, so any argument starting with "pwd:" is masked, e.g.
    // "[startbypatcher user:a pwd:*** console:0]".
    out += args[i].starts_with("pwd:") ? "pwd:***" : args[i];
  }
  return out + "]";
}

std::string handoffText(const Handoff& h) {
  // Progress is written as a plain integer, e.g. 15 gives the line "progress=15".
  return "app_name=" + h.displayName + "\nhighlight=" + h.highlight + "\nstatus=" + h.status +
         "\nprogress=" + std::to_string(h.progress) + "\n";
}

core::Status writeKtacHandoff(const std::filesystem::path& dataFolder, const Handoff& h) {
  // The folder is created first because the file is written inside it; a failure there returns
  // before any write.
  if (auto st = platform::createFolders(dataFolder, 0755); !st) return st;
  return platform::writeFileAtomic(dataFolder / "cw_handoff.ini", handoffText(h), 0644);
}

std::string payloadString(const nlohmann::json& v) {
  if (v.is_null()) return "";
  // Numbers, bools, arrays and objects go through dump(), so 7 becomes "7" and a nested object
  // becomes its compact JSON text.
  if (v.is_string()) return core::trim(v.get<std::string>());
  return core::trim(v.dump());
}

namespace {
AutoLoginRequest fromObject(const nlohmann::json& o) {
  // A missing key gives an empty text rather than an error.
  auto member = [&](const char* key) {
    const auto it = o.find(key);
    return it == o.end() ? std::string() : payloadString(*it);
  };
  return {member("user"), member("server"), member("role")};
}
}  // namespace

AutoLoginRequest parseAutoLoginPayload(const nlohmann::json& args) {
  if (!args.is_array() || args.empty()) return {};
  // Three or more values are read by position, and any values beyond the third are ignored.
  if (args.size() >= 3)
    return {payloadString(args[0]), payloadString(args[1]), payloadString(args[2])};
  const nlohmann::json& first = args[0];
  if (first.is_object()) return fromObject(first);
  if (!first.is_string()) return {};
  const std::string text = core::trim(first.get<std::string>());
  // With exceptions off, a failed parse yields a discarded value, which is not an object, so the
  // text falls through and is taken as the account.
  if (text.starts_with('{')) {
    const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) return fromObject(parsed);
  }
  return {text, "", ""};
}

std::string parseStartGamePayload(const nlohmann::json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_string()) return "";
  return core::trim(args[0].get<std::string>());
}

}  // namespace corvane::game
