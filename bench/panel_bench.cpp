// 1,000 signed GETs to the reference panel over TLS on loopback, one after the
// other through the shared client: requests per second, and how many
// connections were opened for them (1 means every request after the first
// reused the connection).
#include <chrono>
#include <cstdio>

#include "devpanel.h"
#include "launcher/panel/panel_request.h"
#include "platform/env.h"

using namespace corvane;

int main() {
  constexpr int kRequests = 1000;
  const std::string key = "bench-client-key";
  devpanel::Options o;
  o.clientKey = key;
  o.fixture = {{"config", {{"app_name", "bench"}}}};
  devpanel::DevPanel server(o);
  if (!server.start()) return 1;
  const std::string caFile = "/tmp/corvane-panel-bench-ca.pem";
  std::FILE* f = std::fopen(caFile.c_str(), "w");
  std::fputs(server.certificates().caPem.c_str(), f);
  std::fclose(f);
  platform::setEnv("SSL_CERT_FILE", caFile);
  platform::setEnv("PANEL_URL", server.baseURL());
  platform::setEnv("LAUNCHER_CLIENT_KEY", key);

  panel::PanelConnection conn(config::LauncherConfig::fromEnvironment(), "bench");
  conn.client().Configure(server.baseURL(), server.certificates().leafSpkiSha256,
                          std::chrono::seconds(6));
  long connections = 0;
  int ok = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    auto req = conn.newPanelRequest(panel::kConfigEndpoint.method, panel::kConfigEndpoint.path);
    auto r = conn.doPanelRequest(core::Context::background(), *req, panel::kConfigEndpoint);
    if (r && r->status == 200) ++ok;
    if (r) connections += r->newConnections;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("signed GETs over TLS (pinned): %d, answered 200: %d\n", kRequests, ok);
  std::printf("requests per second: %.0f (%.3f ms each)\n", kRequests / seconds,
              seconds * 1000 / kRequests);
  std::printf("connections opened: %ld (%s)\n", connections,
              connections == 1 ? "one connection reused for every request"
                               : "connections were not all reused");
  std::remove(caFile.c_str());
  return ok == kRequests ? 0 : 1;
}
