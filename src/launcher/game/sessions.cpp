#include "launcher/game/sessions.h"

#include "core/text.h"
#include "platform/process.h"

namespace corvane::game {

std::string accountKey(std::string_view account) { return core::toLower(core::trim(account)); }

void to_json(nlohmann::json& j, const GameSessionInfo& s) {
  j = nlohmann::json{{"account", s.Account},
                     {"character", s.Character},
                     {"pid", s.PID},
                     {"online", s.Online},
                     {"class_icon", s.ClassIcon}};
}

GameSessionInfo GameSessionManager::infoOf(const Entry& e) {
  return {e.account, e.character, e.pid, true, e.classIcon};
}

void GameSessionManager::Register(std::string_view account, std::string_view character,
                                  std::int64_t pid, std::string_view classIcon, bool autologin) {
  std::lock_guard lock(mu_);
  auto [it, inserted] = entries_.try_emplace(accountKey(account));
  Entry& e = it->second;
  if (inserted) e.autologin = autologin;
  e.account = core::trim(account);
  e.character = core::trim(character);
  e.pid = pid;
  e.classIcon = core::trim(classIcon);
}

void GameSessionManager::Unregister(std::string_view account) {
  std::lock_guard lock(mu_);
  entries_.erase(accountKey(account));
}

bool GameSessionManager::UnregisterEnded(std::string_view account, std::int64_t startedPid) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(accountKey(account));
  if (it == entries_.end()) return false;
  if (it->second.pid != startedPid && platform::processRunning(it->second.pid)) return false;
  entries_.erase(it);
  return true;
}

std::optional<GameSessionInfo> GameSessionManager::Get(std::string_view account) {
  std::optional<Entry> found;
  {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(accountKey(account)); it != entries_.end()) found = it->second;
  }
  if (!found) return std::nullopt;
  if (!platform::processRunning(found->pid)) {
    Unregister(account);
    return std::nullopt;
  }
  return infoOf(*found);
}

bool GameSessionManager::IsAccountOnline(std::string_view account) {
  const auto s = Get(account);
  return s && s->Online;
}

bool GameSessionManager::HasAnyOnline() { return !List().empty(); }

std::vector<GameSessionInfo> GameSessionManager::List() {
  std::vector<Entry> copy;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, e] : entries_) copy.push_back(e);
  }
  std::vector<GameSessionInfo> out;
  for (const Entry& e : copy) {
    if (platform::processRunning(e.pid)) {
      out.push_back(infoOf(e));
    } else {
      Unregister(e.account);
    }
  }
  return out;
}

bool GameSessionManager::PruneDead() {
  std::lock_guard lock(mu_);
  return std::erase_if(entries_,
                       [](const auto& kv) { return !platform::processRunning(kv.second.pid); }) > 0;
}

bool GameSessionManager::Kill(std::string_view account) {
  std::int64_t pid = 0;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(accountKey(account));
    if (it == entries_.end()) return false;
    pid = it->second.pid;
  }
  (void)platform::killProcess(pid);
  Unregister(account);
  return true;
}

int GameSessionManager::KillAll() {
  int ended = 0;
  for (const GameSessionInfo& s : List()) {
    if (platform::killProcess(s.PID)) ++ended;
    Unregister(s.Account);
  }
  return ended;
}

int GameSessionManager::KillAutologinOnly() {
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
    Unregister(e.account);
  }
  return ended;
}

}  // namespace corvane::game
