#pragma once
// A streamed GET for large downloads: the body is handed over chunk by chunk as
// it arrives, a connection that goes quiet for too long fails with a time-out
// (however long the whole transfer takes), and the receiver can stop at any chunk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "net/http.h"

namespace corvane::net {

struct StreamOptions {
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds tlsHandshakeTimeout{15000};
  std::chrono::milliseconds headerTimeout{45000};  // from sending to the response headers
  std::chrono::milliseconds readTimeout{45000};    // longest silence while the body arrives
  std::size_t bufferSize = 32 * 1024;
};

struct StreamHandlers {
  // The final status, before any body. False: no body is wanted (the transfer ends).
  std::function<bool(long status)> onStatus;
  // A piece of the body. False: stop here (the transfer ends).
  std::function<bool(std::string_view chunk)> onData;
};

struct StreamResult {
  long status = 0;
  bool stopped = false;             // a handler ended the transfer
  bool gotHeaders = false;          // the server answered (an error after this broke the body)
  std::int64_t contentLength = -1;  // of the final answer, once its status is known; -1 unknown
};

// Shared connections for the streamed downloads of one transport; safe for
// several tasks at once.
class StreamTransport {
 public:
  explicit StreamTransport(StreamOptions options = {});
  ~StreamTransport();
  StreamTransport(const StreamTransport&) = delete;
  StreamTransport& operator=(const StreamTransport&) = delete;

  const StreamOptions& options() const { return options_; }

  // Failures carry the TransportError kind (TimedOut for silence and libcurl's
  // time-outs); `result` tells how far it got. Texts:
  // silence → "...timeout...", a body cut short → "unexpected EOF: ...", others as
  // the transport says ("Connection refused", "Connection reset by peer", ...).
  // A transfer that `ctx` ends stops within a moment and fails with the
  // context's kind (Cancelled, DeadlineExceeded). A handler that throws fails the
  // transfer with its text; nothing it throws reaches libcurl.
  core::Status get(const core::Context& ctx, const Request& request, StreamHandlers& handlers,
                   StreamResult& result) const;

 private:
  struct Shared;
  StreamOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace corvane::net
