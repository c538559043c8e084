/*
 * Streams a GET over libcurl. get() configures an easy handle that shares the transport's cache
 * and runs it through a multi handle. libcurl's header and body callbacks update a Transfer record
 * with the pending status, the length and the last activity time. The status reaches onStatus
 * once, before the first body byte, then chunks go to onData, and a false from either ends the
 * transfer. A predicate polled every 100 ms ends the run when the context is done or when the
 * connection has been silent longer than the header or read limit. The outcome is then turned into
 * a Status.
 */
#include "net/stream.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdlib>

#include "core/text.h"
#include "net/curl_support.h"
#include "platform/env.h"

namespace corvane::net {
namespace {

using Clock = std::chrono::steady_clock;

// State shared by both callbacks and the polling predicate; it lives on get()'s stack for the
// whole run.
struct Transfer {
  StreamHandlers* handlers = nullptr;
  StreamResult* result = nullptr;
  long pendingStatus = 0;
  std::int64_t pendingLength = -1;
  // Cleared by each new status line, so after a redirect the final answer's status is delivered
  // afresh.
  bool statusDelivered = false;
  Clock::time_point lastActivity = Clock::now();
  std::exception_ptr thrown;  // what a handler threw; the transfer fails with it
};

// Called for every header line of every response in a redirect chain, status lines included; every
// line counts as activity.
size_t headerLine(Transfer* t, char* data, size_t n) {
  t->lastActivity = Clock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 206 Partial Content": the last status line wins (redirects, 100).
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos)
      t->pendingStatus = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    // A new response begins, so its length is unknown until its own Content-Length arrives.
    t->pendingLength = -1;
    t->statusDelivered = false;
  } else if (core::toLower(line.substr(0, std::min<std::size_t>(line.size(), 15))) ==
             "content-length:") {
    const std::string value = core::trim(line.substr(15));
    char* end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    // The trimmed value must be digits to its end and not negative; otherwise the length stays -1.
    if (!value.empty() && end != nullptr && *end == '\0' && length >= 0) t->pendingLength = length;
  } else if (line == "\r\n" || line == "\n") {
    // The blank line ends a header block, which switches the silence limit from headerTimeout to
    // readTimeout.
    t->result->gotHeaders = true;
  }
  // Returning n tells libcurl the line was taken; any other count aborts the transfer.
  return n;
}

// Delivers the status once before the first byte of the final body.
bool deliverStatus(Transfer* t) {
  if (t->statusDelivered) return true;
  t->statusDelivered = true;
  t->result->status = t->pendingStatus;
  t->result->contentLength = t->pendingLength;
  // The status and length are recorded even without an onStatus handler, which counts as wanting
  // the body.
  return !t->handlers->onStatus || t->handlers->onStatus(t->pendingStatus);
}

// Certificates named by SSL_CERT_FILE are trusted beside the system's, as
// OpenSSL programs do (a private CA in development and tests).
CURLcode trustExtraCA(CURL*, void* sslContext, void* user) {
  // `user` is the extraCA string in get(), which outlives the transfer.
  const auto* file = static_cast<const std::string*>(user);
  if (!file->empty())
    SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(sslContext), file->c_str(), nullptr);
  return CURLE_OK;
}

// libcurl's callbacks: the handlers are ours and may throw; nothing crosses
// back into libcurl but a byte count.
size_t onHeader(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // A throw is kept in t->thrown, and the fallback 0 makes libcurl abort the transfer.
  return detail::guardCallback(t->thrown, size_t{0}, [&] { return headerLine(t, data, n); });
}

size_t onBody(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return detail::guardCallback(t->thrown, size_t{0}, [&]() -> size_t {
    t->lastActivity = Clock::now();
    // result.stopped tells get() that the write error libcurl reports was asked for.
    if (!deliverStatus(t) || (t->handlers->onData && !t->handlers->onData({data, n}))) {
      t->result->stopped = true;
      return 0;
    }
    return n;
  });
}

}  // namespace

struct StreamTransport::Shared {
  detail::CurlShare cache{true};
};

StreamTransport::StreamTransport(StreamOptions options)
    : options_(options), shared_(std::make_unique<Shared>()) {}

StreamTransport::~StreamTransport() = default;

core::Status StreamTransport::get(const core::Context& ctx, const Request& request,
                                  StreamHandlers& handlers, StreamResult& result) const {
  // Resets any fields left from an earlier call with the same result object.
  result = {};
  const std::string what = "GET " + request.url + ": ";
  if (auto err = ctx.err()) return core::fail(core::wrap("GET " + request.url, *err));
  Transfer t;
  t.handlers = &handlers;
  t.result = &result;
  detail::EasyHandle easy(curl_easy_init());
  if (!easy) return core::fail(core::Error("curl indisponível", TransportError));
  // libcurl writes its detailed message here; it is preferred over the generic text for the code.
  char errorText[CURL_ERROR_SIZE] = {};
  detail::HeaderList headerList;
  for (const auto& h : request.headers.all()) {
    if (!detail::appendHeader(headerList, h.name + ": " + h.value)) {
      return core::fail(core::Error(what + "sem memória", TransportError));
    }
  }

  CURL* e = easy.get();
  const std::string extraCA = platform::getEnv("SSL_CERT_FILE").value_or("");
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  detail::trustSystemStore(e);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &trustExtraCA);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &extraCA);
  // Only http and https are allowed, for the first URL and for every redirect alike.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(options_.bufferSize));
  // Connecting and the TLS handshake share one limit, 30000 + 15000 = 45000 ms with the defaults.
  // No overall time limit is set, so a long download is bounded only by silence.
  curl_easy_setopt(
      e, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((options_.connectTimeout + options_.tlsHandshakeTimeout).count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, shared_->cache.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);

  bool silent = false;
  bool cancelled = false;
  CURLcode code = CURLE_OK;
  {
    detail::SingleTransfer transfer(e);
    if (transfer.multi() == nullptr)
      return core::fail(core::Error(what + "curl indisponível", TransportError));
    auto wake = ctx.onDone([m = transfer.multi()] { curl_multi_wakeup(m); });
    // Restarts the header clock at sending rather than when Transfer was built.
    t.lastActivity = Clock::now();
    const auto outcome = detail::runMulti(transfer.multi(), std::chrono::milliseconds(100), [&] {
      if (ctx.done()) {
        cancelled = true;
        return true;
      }
      // For example, while headers are still awaited with headerTimeout at 45000 ms, 46 s without
      // a callback sets silent and stops runMulti.
      const auto limit = result.gotHeaders ? options_.readTimeout : options_.headerTimeout;
      silent = Clock::now() - t.lastActivity > limit;
      return silent;
    });
    code = outcome.code;
    // A body of zero bytes still has a status for the receiver.
    if (!outcome.stopped && code == CURLE_OK && !result.stopped && !t.statusDelivered) {
      // A body of zero bytes never calls onBody, so the status is delivered here, still guarded
      // because onStatus may throw.
      if (!detail::guardCallback(t.thrown, false, [&] { return deliverStatus(&t); }))
        result.stopped = true;
    }
  }

  // The checks run in order of precedence: a handler's exception, then cancellation, then silence,
  // then libcurl's code.
  if (t.thrown)
    return core::fail(core::Error(what + "falha interna: " + detail::describe(t.thrown)));
  if (cancelled) return core::fail(core::wrap("GET " + request.url, *ctx.err()));
  if (silent) {
    // With readTimeout at 45000 ms, this reads "no data for 45 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        result.gotHeaders ? options_.readTimeout : options_.headerTimeout);
    return core::fail(core::Error(
        what + "read timeout: no data for " + std::to_string(seconds.count()) + " s", TimedOut));
  }
  // A stop by a handler surfaces as CURLE_WRITE_ERROR, and it counts as success.
  if (result.stopped && code == CURLE_WRITE_ERROR) return {};
  if (code == CURLE_OK) return {};
  std::string text =
      errorText[0] ? std::string(core::trimView(errorText)) : curl_easy_strerror(code);
  if (code == CURLE_PARTIAL_FILE) text = "unexpected EOF: " + text;
  if (code == CURLE_OPERATION_TIMEDOUT) text = "timeout: " + text;
  return core::fail(core::Error(what + text, detail::failureKind(code)));
}

}  // namespace corvane::net
