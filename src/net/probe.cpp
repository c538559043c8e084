/*
 * Measures how long opening a TCP connection to host:port takes, using libcurl in connect-only
 * mode. The easy handle is driven through a SingleTransfer's multi handle so the Context can
 * interrupt it: runMulti polls ctx.done() every 100 ms, and the onDone callback wakes the multi
 * handle as soon as the context ends. Once the run ends, the connect time libcurl recorded is read
 * back and truncated to milliseconds.
 */
#include "net/probe.h"

#include <curl/curl.h>

#include "net/curl_support.h"
#include "net/http.h"

namespace corvane::net {

core::Result<std::chrono::milliseconds> connectTime(const core::Context& ctx,
                                                    const std::string& host,
                                                    const std::string& port,
                                                    std::chrono::milliseconds limit) {
  detail::initCurlOnce();
  const std::string what = "conectar " + host + ":" + port;
  if (auto err = ctx.err()) return core::fail(core::wrap(what, *err));
  detail::EasyHandle easy(curl_easy_init());
  if (!easy) return core::fail(core::Error(what + ": curl indisponível", TransportError));
  // A bracketed name keeps an IPv6 address in one piece.
  const bool v6 = host.find(':') != std::string::npos;
  const std::string url = "http://" + (v6 ? "[" + host + "]" : host) + ":" + port + "/";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);  // the connection and nothing else
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");  // the server itself, never a proxy
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  // Both limits are the same value, so the connect-only transfer, name resolution included, cannot
  // outlast `limit`.
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  detail::MultiOutcome outcome;
  {
    detail::SingleTransfer transfer(easy.get());
    if (transfer.multi() == nullptr)
      return core::fail(core::Error(what + ": curl indisponível", TransportError));
    // Declared after `transfer`, so this registration goes out of scope before the multi handle it
    // wakes.
    auto wake = ctx.onDone([m = transfer.multi()] { curl_multi_wakeup(m); });
    outcome = detail::runMulti(transfer.multi(), std::chrono::milliseconds(100),
                               [&ctx] { return ctx.done(); });
  }
  // stopped means the predicate returned true, which happens only once ctx is done, so ctx.err()
  // holds the reason.
  if (outcome.stopped) return core::fail(core::wrap(what, *ctx.err()));
  if (outcome.code != CURLE_OK)
    return core::fail(core::Error(what + ": " + curl_easy_strerror(outcome.code),
                                  detail::failureKind(outcome.code)));
  curl_off_t micros = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_CONNECT_TIME_T, &micros);
  // The connect time is in microseconds, and integer division truncates: 12 999 µs gives 12 ms.
  return std::chrono::milliseconds(micros / 1000);
}

}  // namespace corvane::net
