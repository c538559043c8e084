/*
 * Derives the launcher's identity on panel requests and owns the shared HTTP client. The device id
 * is hashed once per process and set with the user agent by ApplyHeaders. Each Configure builds a
 * new immutable client and swaps it in under the write lock. A caller still holding the previous
 * shared_ptr keeps a working client.
 */
#include "launcher/panel/panel_client.h"

#include <mutex>

#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/device.h"

namespace corvane::panel {

std::string computeDeviceID(std::string_view seed) {
  std::string input(kDeviceIDPrefix);
  input.append(seed.empty() ? kLocalFallbackSeed : seed);
  return crypto::sha256Hex(input);
}

std::string DeviceID() {
  // A function-local static: the seed is read and hashed once, on first use, even with concurrent
  // callers.
  static const std::string id = computeDeviceID(platform::deviceSeed());
  return id;
}

std::string userAgent(std::string_view launcherVersion) {
  const std::string_view v = core::trimView(launcherVersion);
  return "CW-CorvaneLauncher/" + std::string(v.empty() ? "0.0.0" : v);
}

void ApplyHeaders(net::Request* request, std::string_view launcherVersion) {
  if (request == nullptr) return;
  request->headers.set("User-Agent", userAgent(launcherVersion));
  request->headers.set("X-KTG-Device-ID", DeviceID());
}

void PanelClient::Configure(std::string_view baseURL, std::string_view pin,
                            std::chrono::milliseconds timeout) {
  net::ClientOptions o;
  // A zero or negative timeout falls back to 6 s.
  o.timeout = timeout.count() > 0 ? timeout : kDefaultPanelTimeout;
  // A pin protects TLS connections only: an http:// panel has none to check.
  if (core::toLower(core::trimView(baseURL)).starts_with("https://")) {
    o.pin = net::normalizePin(pin);
  }
  auto client = std::make_shared<const net::HttpClient>(std::move(o));
  std::unique_lock lock(mu_);
  // Keeps the client's own timeout so a later rebuild with defaults reuses it.
  timeout_ = client->options().timeout;
  client_ = std::move(client);
}

std::shared_ptr<const net::HttpClient> PanelClient::HTTPClient() {
  {
    std::shared_lock lock(mu_);
    if (client_) return client_;
  }
  std::chrono::milliseconds timeout;
  {
    std::shared_lock lock(mu_);
    timeout = timeout_;
  }
  // Nothing configured yet: builds a client with no URL or pin, keeping the last timeout.
  Configure("", "", timeout);
  std::shared_lock lock(mu_);
  return client_;
}

}  // namespace corvane::panel
