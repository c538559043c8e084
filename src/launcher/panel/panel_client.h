#pragma once
// The shared HTTP client for the panel, and the launcher's identity on every
// panel request (user agent and device id).

#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "net/http.h"

namespace corvane::panel {

// Fixed inputs of the device id. Changing either changes every device id, and so
// the key of every local store.
inline constexpr std::string_view kDeviceIDPrefix = "corvane-dev";            // 11 characters
inline constexpr std::string_view kLocalFallbackSeed = "corvane-local-seed";  // 18 characters

inline constexpr std::chrono::milliseconds kDefaultPanelTimeout{6000};

// SHA-256 (hex) of the prefix and the machine's seed, or the fallback seed when
// the machine has none.
std::string computeDeviceID(std::string_view seed);
// This machine's device id, computed once per process.
std::string DeviceID();

// "CW-CorvaneLauncher/<version>", "0.0.0" for a blank version.
std::string userAgent(std::string_view launcherVersion);
// Sets User-Agent and X-KTG-Device-ID, replacing earlier values. A null request
// is ignored.
void ApplyHeaders(net::Request* request, std::string_view launcherVersion);

// The client every panel request goes through, replaced as a whole by Configure.
class PanelClient {
 public:
  // A pin applies only to an https:// panel; a timeout of zero or less means 6 s.
  void Configure(std::string_view baseURL, std::string_view pin, std::chrono::milliseconds timeout);
  // The configured client; one without URL or pin when nothing was configured.
  std::shared_ptr<const net::HttpClient> HTTPClient();

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<const net::HttpClient> client_;             // guarded by mu_
  std::chrono::milliseconds timeout_ = kDefaultPanelTimeout;  // guarded by mu_
};

}  // namespace corvane::panel
