#pragma once
// What the libcurl users of this module share: the one-time global set-up, and a
// connection cache (with DNS answers and, optionally, TLS sessions) that several
// tasks' transfers use at once.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"

namespace corvane::net::detail {

// The kind of a failed transfer from libcurl's result code: TimedOut for its
// time-outs, TransportError for every other failure.
const core::ErrorKind& failureKind(CURLcode code);

// libcurl's global set-up, once per process, before any thread uses it.
void initCurlOnce();

// Certificates are checked against the system's own store too: on Windows
// OpenSSL has none of its own, so the certificate store of the system (the
// one the browsers use) is read; elsewhere this changes nothing. A pin is
// still compared with the verified chain afterwards.
void trustSystemStore(CURL* easy);

// Owners of libcurl's handles: each is freed on every way out.
struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
// Adds a "Name: value" line; false when libcurl could not (no memory).
bool appendHeader(HeaderList& list, const std::string& line);

// A multi handle of its own for one easy handle: added at construction, removed
// and freed at destruction (before the easy handle goes).
class SingleTransfer {
 public:
  explicit SingleTransfer(CURL* easy);
  ~SingleTransfer();
  SingleTransfer(const SingleTransfer&) = delete;
  SingleTransfer& operator=(const SingleTransfer&) = delete;
  CURLM* multi() const { return multi_; }

 private:
  CURLM* multi_;
  CURL* easy_;
};

// Runs a callback's body so that nothing it throws unwinds into libcurl: the
// exception is kept (the first one) for the caller to turn into a failed
// transfer, and `failed` is answered to libcurl instead.
template <class Fn, class R>
R guardCallback(std::exception_ptr& kept, R failed, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    if (!kept) kept = std::current_exception();
    return failed;
  }
}
// The text of a kept exception.
std::string describe(const std::exception_ptr& e);

// Drives the transfers of `multi` until they end or `stop` (asked after every
// round of work) says to give up; `pollWait` bounds each wait for activity, so
// `stop` is asked at least that often. `code` is the finished transfer's result.
struct MultiOutcome {
  bool stopped = false;
  CURLcode code = CURLE_OK;
};
MultiOutcome runMulti(CURLM* multi, std::chrono::milliseconds pollWait,
                      const std::function<bool()>& stop);

class CurlShare {
 public:
  // TLS sessions are shared only when asked: a resumed session skips the
  // certificate checks that a pin relies on.
  explicit CurlShare(bool shareTLSSessions);
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlock(CURL*, curl_lock_data data, void* user);

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;  // one per kind of shared data
};

}  // namespace corvane::net::detail
