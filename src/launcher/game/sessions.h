#pragma once
// The game clients the launcher started, one per game account, followed through
// the operating system: a client the player closes leaves the registry within a
// second or two. Kept in memory only; empty at every start of the launcher.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::game {

// The account's key: trimmed and lower case, so "Ana " and "ana" are one account.
std::string accountKey(std::string_view account);

struct GameSessionInfo {
  std::string account;    // "account"
  std::string character;  // "character"
  std::int64_t pid = 0;   // "pid"
  bool online = false;    // "online"
  std::string classIcon;  // "class_icon"
};
void to_json(nlohmann::json& j, const GameSessionInfo& s);

class GameSessionManager {
 public:
  // Inserts or replaces the account's entry (account, character and icon
  // trimmed). An entry that exists keeps its automatic-login flag.
  void registerSession(std::string_view account, std::string_view character, std::int64_t pid,
                       std::string_view classIcon, bool autologin);
  void unregisterSession(std::string_view account);
  // For the watcher of a start whose process `startedPid` ended: drops the
  // account's entry unless it now follows another process that still runs (a
  // newer start, or the window's owner). True when an entry was dropped.
  bool unregisterEnded(std::string_view account, std::int64_t startedPid);
  // The account's running client; an entry whose process ended is dropped.
  std::optional<GameSessionInfo> get(std::string_view account);
  bool isAccountOnline(std::string_view account);
  bool hasAnyOnline();
  // The running clients (in no particular order); ended ones are dropped.
  std::vector<GameSessionInfo> list();
  // Drops every entry whose process ended; true when any was.
  bool pruneDead();
  // Ends the account's client and drops it; false when there is none.
  bool kill(std::string_view account);
  // Ends every running client; the count of processes ended without error.
  int killAll();
  // The same for the clients that automatic login started (running or not).
  int killAutologinOnly();

 private:
  struct Entry {
    std::string account;
    std::string character;
    std::int64_t pid = 0;
    std::string classIcon;
    bool autologin = false;
  };
  static GameSessionInfo infoOf(const Entry& e);

  std::mutex mu_;
  std::map<std::string, Entry> entries_;  // by accountKey; guarded by mu_
};

}  // namespace corvane::game
