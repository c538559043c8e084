#pragma once
// Every panel endpoint the launcher calls, relative to the panel base URL.

#include <array>
#include <string_view>

namespace corvane::panel {

struct Endpoint {
  std::string_view method;
  std::string_view path;
  bool isSigned;  // carries X-KTG-Timestamp and X-KTG-Signature
  bool bearer;    // carries "Authorization: Bearer <session token>"
  bool hasBody;   // sends a JSON body
};

inline constexpr Endpoint kConfigEndpoint{"GET", "/api/launcher/config", true, false, false};
// Identity headers only, plus "Cache-Control: no-cache, no-store" and "Pragma: no-cache".
inline constexpr Endpoint kPublicConfigEndpoint{"GET", "/api/launcher/public-config", false, false,
                                                false};
inline constexpr Endpoint kLoginEndpoint{"POST", "/api/launcher/login", true, false, true};
inline constexpr Endpoint kTwoFactorEndpoint{"POST", "/api/launcher/2fa", true, false, true};
inline constexpr Endpoint kSessionEndpoint{"GET", "/api/launcher/session", true, true, false};
inline constexpr Endpoint kLogoutEndpoint{"POST", "/api/launcher/logout", true, true, false};
// Followed by "?lang=" and the language.
inline constexpr Endpoint kAccountsEndpoint{"GET", "/api/launcher/accounts", true, true, false};
// Followed by "?lang=" and the language.
inline constexpr Endpoint kContentEndpoint{"GET", "/api/launcher/content", true, false, false};
// Followed by "?lang=" and the language when the language is not blank.
inline constexpr Endpoint kBonusesEndpoint{"GET", "/api/launcher/bonuses", true, false, false};
inline constexpr Endpoint kGameTokenEndpoint{"POST", "/api/launcher/game-token", true, true, true};

inline constexpr std::array kPanelEndpoints = {
    kConfigEndpoint,  kPublicConfigEndpoint, kLoginEndpoint,    kTwoFactorEndpoint,
    kSessionEndpoint, kLogoutEndpoint,       kAccountsEndpoint, kContentEndpoint,
    kBonusesEndpoint, kGameTokenEndpoint,
};

}  // namespace corvane::panel
