#pragma once
// The versions that drive the updater: the update host's address, the client's
// own version file, the executable that proves a client is present, and the
// rules that reconcile the stored, the announced and the found version.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "client/layout.h"

namespace corvane::updater {

inline constexpr std::string_view kBaselineVariable = "INIT_BASELINE_GAME_VERSION";
inline constexpr std::int64_t kDefaultBaseline = 160;

// "https://" in front when there is no http(s) scheme; exactly one "/" at the end.
std::string NormalizeBaseURL(std::string_view url);
// Blank or "?" → 0; negative or not a number → 0.
std::int64_t parseVersion(std::string_view text);

// The first of the layout's version files (of the launcher folder `root`) that
// holds a version above 0.
std::int64_t ReadClientGameVersion(const std::filesystem::path& root);
// The 64-bit executable, or a version file above 0.
bool GameClientInstalled(const std::filesystem::path& root);
std::int64_t DefaultInitBaselineGameVersion();

std::int64_t EffectiveUpdaterLocalVersion(std::int64_t stored, std::int64_t clientVersion,
                                          std::int64_t remote, std::int64_t baseline,
                                          const std::filesystem::path& root);
std::int64_t ResolvePatchFromVersion(std::int64_t from, std::int64_t clientVersion,
                                     std::int64_t baseline, const std::filesystem::path& root);

}  // namespace corvane::updater
