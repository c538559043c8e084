#pragma once
// The names of the events between the back end and the launcher page. The page
// spells them the same way; a name used by both sides is written only here on
// the back end.

#include <string_view>

namespace corvane::launcher::events {

// To the page.
inline constexpr std::string_view kPreloadProgress = "preload-progress";
inline constexpr std::string_view kPreloadError = "preload-error";
inline constexpr std::string_view kPreloadComplete = "preload-complete";
inline constexpr std::string_view kUpdateProgress = "update-progress";
inline constexpr std::string_view kUpdateError = "update-error";
inline constexpr std::string_view kUpdatePaused = "update-paused";
inline constexpr std::string_view kUpdateComplete = "update-complete";
inline constexpr std::string_view kServerListUpdated = "serverlist-updated";
inline constexpr std::string_view kGameSessionChanged = "game-session-changed";
inline constexpr std::string_view kAutoLoginSuccess = "auto-login-success";
inline constexpr std::string_view kAutoLoginError = "auto-login-error";
inline constexpr std::string_view kGameStartSuccess = "game-start-success";
inline constexpr std::string_view kGameStartError = "game-start-error";
inline constexpr std::string_view kPresetApplied = "preset-applied";
inline constexpr std::string_view kAuthStateChanged = "auth-state-changed";

// From the page.
inline constexpr std::string_view kClientTrace = "launcher-client-trace";
inline constexpr std::string_view kStartUpdate = "launcher-start-update";
inline constexpr std::string_view kAutoLogin = "launcher-auto-login";
inline constexpr std::string_view kStartGame = "launcher-start-game";

}  // namespace corvane::launcher::events
