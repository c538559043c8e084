/*
 * Wraps libcurl for this module's transfers: one global set-up, header lists and handles owned by
 * smart pointers, and a private multi handle per easy handle. runMulti drives that handle in
 * rounds of work, asking its stop callback between rounds, then reads the finished transfer's
 * result. CurlShare gives libcurl lock callbacks keyed by the kind of shared data, so connections,
 * DNS answers and optionally TLS sessions are shared across threads.
 */
#include "net/curl_support.h"

#include "net/http.h"

namespace corvane::net::detail {

const core::ErrorKind& failureKind(CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT ? TimedOut : TransportError;
}

void initCurlOnce() {
  // std::call_once makes concurrent first callers wait until the one curl_global_init has
  // returned.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void trustSystemStore(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

bool appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  // On failure the list passed in stays intact and still owned by list.
  if (grown == nullptr) return false;
  (void)list.release();  // the grown list owns the old nodes
  list.reset(grown);
  return true;
}

SingleTransfer::SingleTransfer(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
  if (multi_ != nullptr) curl_multi_add_handle(multi_, easy_);
}

SingleTransfer::~SingleTransfer() {
  // A null multi handle means the easy handle was never added, so nothing is removed.
  if (multi_ == nullptr) return;
  curl_multi_remove_handle(multi_, easy_);
  curl_multi_cleanup(multi_);
}

std::string describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "exceção desconhecida";
  }
}

MultiOutcome runMulti(CURLM* multi, std::chrono::milliseconds pollWait,
                      const std::function<bool()>& stop) {
  MultiOutcome out;
  int running = 1;
  while (running) {
    curl_multi_perform(multi, &running);
    // Checked before stop, so a transfer that just finished counts as done, not stopped.
    if (!running) break;
    if (stop()) {
      out.stopped = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollWait.count()), nullptr);
  }
  // The queue is drained even after a stop; without a CURLMSG_DONE message, code keeps CURLE_OK.
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE) out.code = msg->data.result;
  }
  return out;
}

CurlShare::CurlShare(bool shareTLSSessions) {
  initCurlOnce();
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (shareTLSSessions) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlShare::~CurlShare() { curl_share_cleanup(share_); }

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // Each kind of shared data has its own mutex, indexed by its curl_lock_data value, so connection
  // and DNS locking never wait on each other.
  static_cast<CurlShare*>(user)->locks_[static_cast<std::size_t>(data)].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlShare*>(user)->locks_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace corvane::net::detail
