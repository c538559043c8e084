#pragma once
// Bringing a game client's main window to the front: among the top-level
// windows of the client's process tree, the one that best looks like the
// game's (shown, large, titled with the character).

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/top_windows.h"

namespace corvane::game {

inline constexpr std::int64_t kMinimumWindowArea = 4000;
inline constexpr std::int64_t kVisibleBonus = 500'000;
inline constexpr std::int64_t kMinimisedBonus = 100'000;
inline constexpr std::int64_t kTitleBonus = 1'000'000'000;

struct WindowCandidate {
  platform::WindowHandle hwnd = 0;
  std::int64_t area = 0;
  std::string title;
  bool iconic = false;
  bool visible = false;
};

// The area, the bonuses for shown and minimised windows, and the title bonus
// when the lower-cased title contains `lowerCharacter` (not empty).
std::int64_t scoreWindowCandidate(const WindowCandidate& c, std::string_view lowerCharacter);

// Of `windows` (topmost first), the best one owned by one of `pids`: shown or
// minimised, at least kMinimumWindowArea; the first of equal scores wins.
// Errors: "pid inválido" (no pid above 0), "janela do processo não encontrada".
core::Result<platform::WindowHandle> chooseGameWindow(
    const std::vector<platform::TopWindow>& windows, const std::vector<std::int64_t>& pids,
    std::string_view character);

// The same over the desktop's windows now.
core::Result<platform::WindowHandle> findBestGameWindow(const std::vector<std::int64_t>& pids,
                                                        std::string_view character);

// The best window of the process tree of `pid`, brought to the front.
core::Status focusGameWindowEx(std::int64_t pid, std::string_view character);

}  // namespace corvane::game
