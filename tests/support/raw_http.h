#pragma once
// Raw HTTP/1.1 exchanges with a server on 127.0.0.1, for what an HTTP client would not send as
// it is: a target like "//etc/passwd" (clients normalise it), half a request, a connection that
// says nothing. Every wait is bounded, so a silent server fails the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::testing {

struct RawReply {
  int status = 0;    // 0: no reply that reads as HTTP/1.1
  std::string head;  // the status line and the headers, without the blank line
  std::string body;  // everything after the blank line, up to the close
  // The value of the first header of that name (any case); "" without one.
  std::string header(std::string_view name) const;
};

// The port of "http://127.0.0.1:<port>/...".
std::uint16_t portOf(const std::string& url);

// "GET <target> HTTP/1.1" with a Host header, `extraHeaders` ("Name: value\r\n"...) and the
// blank line.
std::string rawGet(const std::string& target, const std::string& extraHeaders = "");

// Sends `request` as it is and reads the reply until the server closes the connection or
// `limit` has passed (then status 0 unless the reply so far reads as HTTP).
RawReply rawRequest(std::uint16_t port, const std::string& request,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

// A connection held open, to send a request in pieces and see what the server does.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the bytes could not all be sent (the server closed the connection).
  bool send(std::string_view bytes);
  // Waits up to `limit` for the server to close the connection, keeping what it sends; true
  // when it closed (an orderly close or a reset), false when it is still open at the end.
  bool closedWithin(std::chrono::milliseconds limit);
  const std::string& received() const { return received_; }

 private:
  std::intptr_t fd_ = -1;  // the system's socket (a descriptor, a SOCKET); -1: none
  bool closed_ = false;
  std::string received_;
};

}  // namespace corvane::testing
