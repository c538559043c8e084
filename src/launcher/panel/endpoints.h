#pragma once
// Every panel endpoint the launcher calls, relative to the panel base URL, and
// the most of its answer the launcher reads.

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane::panel {

struct Endpoint {
  std::string_view method;
  std::string_view path;
  bool isSigned;  // carries X-KTG-Timestamp and X-KTG-Signature
  bool bearer;    // carries "Authorization: Bearer <session token>"
  bool hasBody;   // sends a JSON body
  // The longest answer body the launcher takes from the endpoint. Reading stops
  // at this many bytes; a longer answer is not the answer the launcher asked
  // for, and is refused as unreadable rather than read to its end.
  std::size_t answerLimit;
};

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// A flat object of settings and links: a few KiB; 1 MiB leaves the panel room
// for long lists of languages and links.
inline constexpr Endpoint kConfigEndpoint{
    "GET", "/api/launcher/config", true, false, false, kMiB,
};
// Identity headers only, plus "Cache-Control: no-cache, no-store" and "Pragma: no-cache".
// The same object as the configuration.
inline constexpr Endpoint kPublicConfigEndpoint{
    "GET", "/api/launcher/public-config", false, false, false, kMiB,
};
// Sign-in, second factor and session answers: a token, a message and the user
// with one main character per linked account (some 300 bytes each). Usually
// under 1 KiB; 16 KiB still holds a user with fifty linked accounts.
inline constexpr Endpoint kLoginEndpoint{
    "POST", "/api/launcher/login", true, false, true, 16 * kKiB,
};
inline constexpr Endpoint kTwoFactorEndpoint{
    "POST", "/api/launcher/2fa", true, false, true, 16 * kKiB,
};
inline constexpr Endpoint kSessionEndpoint{
    "GET", "/api/launcher/session", true, true, false, 16 * kKiB,
};
// The answer is not read.
inline constexpr Endpoint kLogoutEndpoint{
    "POST", "/api/launcher/logout", true, true, false, 4 * kKiB,
};
// Followed by "?lang=" and the language. The main account and each linked one
// with all their characters (some 200 bytes a character): 256 KiB holds a
// hundred accounts of a dozen characters each.
inline constexpr Endpoint kAccountsEndpoint{
    "GET", "/api/launcher/accounts", true, true, false, 256 * kKiB,
};
// Followed by "?lang=" and the language. News, updates, guides and highlights:
// titles, short texts and image addresses (the images come on their own), a
// few hundred bytes an item. 2 MiB holds thousands, a panel's whole archive;
// the page shows a handful a tab.
inline constexpr Endpoint kContentEndpoint{
    "GET", "/api/launcher/content", true, false, false, 2 * kMiB,
};
// Followed by "?lang=" and the language when the language is not blank. A
// handful of campaigns of some 150 bytes each; 1 MiB is far beyond any.
inline constexpr Endpoint kBonusesEndpoint{
    "GET", "/api/launcher/bonuses", true, false, false, kMiB,
};
// One grant: success, message, user name, token, expiry and signature, some
// 300 bytes. 4 KiB leaves room for a long message.
inline constexpr Endpoint kGameTokenEndpoint{
    "POST", "/api/launcher/game-token", true, true, true, 4 * kKiB,
};

inline constexpr std::array kPanelEndpoints = {
    kConfigEndpoint,  kPublicConfigEndpoint, kLoginEndpoint,    kTwoFactorEndpoint,
    kSessionEndpoint, kLogoutEndpoint,       kAccountsEndpoint, kContentEndpoint,
    kBonusesEndpoint, kGameTokenEndpoint,
};

}  // namespace corvane::panel
