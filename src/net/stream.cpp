#include "net/stream.h"

#include <curl/curl.h>

#include <cstdlib>

#include "core/text.h"
#include "net/curl_support.h"

namespace corvane::net {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  StreamHandlers* handlers = nullptr;
  StreamResult* result = nullptr;
  long pendingStatus = 0;
  bool statusDelivered = false;
  Clock::time_point lastActivity = Clock::now();
};

size_t onHeader(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Clock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 206 Partial Content": the last status line wins (redirects, 100).
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) t->pendingStatus = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    t->statusDelivered = false;
  } else if (line == "\r\n" || line == "\n") {
    t->result->gotHeaders = true;
  }
  return n;
}

// Delivers the status once before the first byte of the final body.
bool deliverStatus(Transfer* t) {
  if (t->statusDelivered) return true;
  t->statusDelivered = true;
  t->result->status = t->pendingStatus;
  return !t->handlers->onStatus || t->handlers->onStatus(t->pendingStatus);
}

size_t onBody(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = Clock::now();
  if (!deliverStatus(t) || (t->handlers->onData && !t->handlers->onData({data, n}))) {
    t->result->stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

struct StreamTransport::Shared {
  detail::CurlShare cache{true};
};

StreamTransport::StreamTransport(StreamOptions options) : options_(options), shared_(std::make_unique<Shared>()) {}

StreamTransport::~StreamTransport() = default;

core::Status StreamTransport::get(const Request& request, StreamHandlers& handlers, StreamResult& result) const {
  result = {};
  Transfer t;
  t.handlers = &handlers;
  t.result = &result;
  CURL* easy = curl_easy_init();
  if (!easy) return core::fail(core::Error("curl indisponível", TransportError));
  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headerList = nullptr;
  for (const auto& h : request.headers.all()) headerList = curl_slist_append(headerList, (h.name + ": " + h.value).c_str());

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(options_.bufferSize));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>((options_.connectTimeout + options_.tlsHandshakeTimeout).count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, shared_->cache.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, easy);
  t.lastActivity = Clock::now();
  const auto outcome = detail::runMulti(multi, std::chrono::milliseconds(100), [&] {
    const auto limit = result.gotHeaders ? options_.readTimeout : options_.headerTimeout;
    return Clock::now() - t.lastActivity > limit;
  });
  const bool silent = outcome.stopped;
  const CURLcode code = outcome.code;
  // A body of zero bytes still has a status for the receiver.
  if (!silent && code == CURLE_OK && !result.stopped && !t.statusDelivered) {
    if (!deliverStatus(&t)) result.stopped = true;
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headerList);

  const std::string what = "GET " + request.url + ": ";
  if (silent) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        result.gotHeaders ? options_.readTimeout : options_.headerTimeout);
    return core::fail(core::Error(what + "read timeout: no data for " + std::to_string(seconds.count()) + " s",
                                  TransportError));
  }
  if (result.stopped && code == CURLE_WRITE_ERROR) return {};
  if (code == CURLE_OK) return {};
  std::string detail = errorText[0] ? std::string(core::trimView(errorText)) : curl_easy_strerror(code);
  if (code == CURLE_PARTIAL_FILE) detail = "unexpected EOF: " + detail;
  if (code == CURLE_OPERATION_TIMEDOUT) detail = "timeout: " + detail;
  return core::fail(core::Error(what + detail, TransportError));
}

}  // namespace corvane::net
