/*
 * Keeps the started clients in a map keyed by accountKey under one mutex, and checks each against
 * the operating system with processRunning. get and list copy entries under the lock, query
 * process state after releasing it, and drop ended entries through unregisterSession, which takes
 * the lock again. pruneDead instead checks the processes while it holds the lock. The kill methods
 * pick their targets under the lock, end the processes after releasing it, then drop the entries.
 */
#include "launcher/game/sessions.h"

#include "core/text.h"
#include "platform/process.h"

namespace corvane::game {

// Trimming comes before lowering, so " Ana" and "ANA" both give "ana".
std::string accountKey(std::string_view account) { return core::toLower(core::trim(account)); }

void to_json(nlohmann::json& j, const GameSessionInfo& s) {
  j = nlohmann::json{{"account", s.account},
                     {"character", s.character},
                     {"pid", s.pid},
                     {"online", s.online},
                     {"class_icon", s.classIcon}};
}

GameSessionInfo GameSessionManager::infoOf(const Entry& e) {
  // online is always true here, because infoOf is reached only for entries whose process was just
  // seen running.
  return {e.account, e.character, e.pid, true, e.classIcon};
}

void GameSessionManager::registerSession(std::string_view account, std::string_view character,
                                         std::int64_t pid, std::string_view classIcon,
                                         bool autologin) {
  std::lock_guard lock(mu_);
  // try_emplace leaves an existing entry in place, so only a new entry takes the autologin flag,
  // and a later plain start of that account keeps it marked for killAutologinOnly.
  auto [it, inserted] = entries_.try_emplace(accountKey(account));
  Entry& e = it->second;
  if (inserted) e.autologin = autologin;
  // The stored account keeps the caller's letter case, while the map key is lower case.
  e.account = core::trim(account);
  e.character = core::trim(character);
  e.pid = pid;
  e.classIcon = core::trim(classIcon);
}

void GameSessionManager::unregisterSession(std::string_view account) {
  std::lock_guard lock(mu_);
  entries_.erase(accountKey(account));
}

bool GameSessionManager::unregisterEnded(std::string_view account, std::int64_t startedPid) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(accountKey(account));
  if (it == entries_.end()) return false;
  // Example: the watcher of pid 100 finds the entry now at pid 200, still running, so the entry
  // stays and false is returned. If the entry is still at 100, or 200 has ended as well, it is
  // erased.
  if (it->second.pid != startedPid && platform::processRunning(it->second.pid)) return false;
  entries_.erase(it);
  return true;
}

std::optional<GameSessionInfo> GameSessionManager::get(std::string_view account) {
  std::optional<Entry> found;
  {
    std::lock_guard lock(mu_);
    // The entry is copied so that the process check below runs without holding mu_.
    if (auto it = entries_.find(accountKey(account)); it != entries_.end()) found = it->second;
  }
  if (!found) return std::nullopt;
  if (!platform::processRunning(found->pid)) {
    unregisterSession(account);
    return std::nullopt;
  }
  return infoOf(*found);
}

bool GameSessionManager::isAccountOnline(std::string_view account) {
  const auto s = get(account);
  return s && s->online;
}

// Because this goes through list, it also drops ended entries.
bool GameSessionManager::hasAnyOnline() { return !list().empty(); }

std::vector<GameSessionInfo> GameSessionManager::list() {
  std::vector<Entry> copy;
  {
    std::lock_guard lock(mu_);
    // The map is copied whole so that processRunning is never called while mu_ is held.
    for (const auto& [key, e] : entries_) copy.push_back(e);
  }
  std::vector<GameSessionInfo> out;
  for (const Entry& e : copy) {
    if (platform::processRunning(e.pid)) {
      out.push_back(infoOf(e));
    } else {
      unregisterSession(e.account);
    }
  }
  return out;
}

bool GameSessionManager::pruneDead() {
  std::lock_guard lock(mu_);
  return std::erase_if(entries_,
                       [](const auto& kv) { return !platform::processRunning(kv.second.pid); }) > 0;
}

bool GameSessionManager::kill(std::string_view account) {
  std::int64_t pid = 0;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(accountKey(account));
    if (it == entries_.end()) return false;
    pid = it->second.pid;
  }
  (void)platform::killProcess(pid);
  unregisterSession(account);
  return true;
}

int GameSessionManager::killAll() {
  int ended = 0;
  // list has already dropped ended clients; every listed entry is dropped, but a failed kill does
  // not count.
  for (const GameSessionInfo& s : list()) {
    if (platform::killProcess(s.pid)) ++ended;
    unregisterSession(s.account);
  }
  return ended;
}

int GameSessionManager::killAutologinOnly() {
  std::vector<Entry> chosen;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, e] : entries_) {
      if (e.autologin) chosen.push_back(e);
    }
  }
  int ended = 0;
  for (const Entry& e : chosen) {
    // An ended client's number may belong to another program by now: only a
    // running one is ended.
    if (platform::processRunning(e.pid) && platform::killProcess(e.pid)) ++ended;
    // Each chosen entry is dropped, whether its process ran, was ended, or failed to end.
    unregisterSession(e.account);
  }
  return ended;
}

}  // namespace corvane::game
