#pragma once
// The launcher's own version and the address of a new build: comparing
// version texts, the version the launcher states, and the download address
// that no cache between the panel and the player can answer from an old copy.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::selfupdate {

// The version every launcher states at least.
inline constexpr std::string_view kBuiltInLauncherVersion = "1.0.1";

// -1, 0 or 1. Each version is the dotted numbers before its first "-"; a piece
// counts by its leading digits and is skipped when it has none; a missing
// number is 0 (so 1.2 equals 1.2.0 and 1.2.0-beta, and 1.x.3 compares as 1.3).
int compareVersionStrings(std::string_view a, std::string_view b);

// The stored version when it is not below the built-in one, else the built-in.
std::string launcherLocalVersion(std::string_view stored);

// The address without its query and fragment, with a query of its own: h (the
// hash, lower case), r (random, 16 hex digits), t (`nowNanos`), v (the version),
// in that order, h, r and v only when not empty. An address that is no URL
// just gets "t=" appended.
std::string forceCacheBustLauncherURL(std::string_view address, std::string_view version,
                                      std::string_view hash, std::int64_t nowNanos,
                                      std::string_view randomHex);

}  // namespace corvane::selfupdate
