#pragma once
// What the libcurl users of this module share: the one-time global set-up, and a
// connection cache (with DNS answers and, optionally, TLS sessions) that several
// tasks' transfers use at once.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>

namespace corvane::net::detail {

// libcurl's global set-up, once per process, before any thread uses it.
void initCurlOnce();

// Drives the transfers of `multi` until they end or `stop` (asked after every
// round of work) says to give up; `pollWait` bounds each wait for activity, so
// `stop` is asked at least that often. `code` is the finished transfer's result.
struct MultiOutcome {
  bool stopped = false;
  CURLcode code = CURLE_OK;
};
MultiOutcome runMulti(CURLM* multi, std::chrono::milliseconds pollWait, const std::function<bool()>& stop);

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
