/*
 * Picks and focuses a game client's main window. The pids of a process tree filter the top-level
 * windows, each remaining window is scored, and the highest score wins. The score is the window's
 * pixel area plus fixed bonuses. The one-billion title bonus outweighs the others, so a window
 * titled with the character beats an untitled one of ordinary size. chooseGameWindow takes the
 * window list as input, while findBestGameWindow reads the desktop's current list and
 * focusGameWindowEx also expands the pid into its process tree.
 */
#include "launcher/game/focus.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "platform/process.h"

namespace corvane::game {

std::int64_t scoreWindowCandidate(const WindowCandidate& c, std::string_view lowerCharacter) {
  std::int64_t score = c.area;
  if (c.visible) score += kVisibleBonus;
  // The bonuses add together; e.g. a visible 800x600 window scores 480000 + 500000 = 980000.
  if (c.iconic) score += kMinimisedBonus;
  if (!lowerCharacter.empty() && core::toLower(c.title).find(lowerCharacter) != std::string::npos)
    score += kTitleBonus;
  return score;
}

core::Result<platform::WindowHandle> chooseGameWindow(
    const std::vector<platform::TopWindow>& windows, const std::vector<std::int64_t>& pids,
    std::string_view character) {
  // The set drops duplicate and non-positive pids, and makes each owner lookup a single search.
  std::set<std::int64_t> owners;
  for (const auto pid : pids) {
    if (pid > 0) owners.insert(pid);
  }
  if (owners.empty()) return core::fail("pid inválido");
  std::vector<WindowCandidate> candidates;
  for (const auto& w : windows) {
    if (!owners.contains(w.pid) || (!w.visible && !w.iconic)) continue;
    // Negative sizes are clamped to zero before multiplying in 64 bits. The 4000 minimum then
    // decides: 50x80 passes, 60x60 does not.
    const std::int64_t area =
        std::max<std::int64_t>(w.width, 0) * std::max<std::int64_t>(w.height, 0);
    if (area < kMinimumWindowArea) continue;
    candidates.push_back({w.handle, area, w.title, w.iconic, w.visible});
  }
  if (candidates.empty()) return core::fail("janela do processo não encontrada");
  const std::string search = core::toLower(core::trim(character));
  const WindowCandidate* best = &candidates.front();
  std::int64_t bestScore = scoreWindowCandidate(*best, search);
  for (const auto& c : candidates) {
    // Strict greater-than keeps the earliest candidate on ties, and windows arrive topmost first.
    if (const std::int64_t s = scoreWindowCandidate(c, search); s > bestScore) {
      best = &c;
      bestScore = s;
    }
  }
  return best->hwnd;
}

core::Result<platform::WindowHandle> findBestGameWindow(const std::vector<std::int64_t>& pids,
                                                        std::string_view character) {
  // This check fails an empty or all-invalid pid list before the desktop's windows are listed.
  if (std::none_of(pids.begin(), pids.end(), [](std::int64_t p) { return p > 0; }))
    return core::fail("pid inválido");
  return chooseGameWindow(platform::listTopWindows(), pids, character);
}

core::Status focusGameWindowEx(std::int64_t pid, std::string_view character) {
  if (pid <= 0) return core::fail("pid inválido");
  auto window = findBestGameWindow(platform::processTreePIDs(pid), character);
  if (!window) return core::fail(window.error());
  return platform::activateWindow(*window);
}

}  // namespace corvane::game
