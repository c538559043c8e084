/*
 * Builds raw requests and parses raw HTTP/1.1 replies around RawConnection. rawRequest connects,
 * sends, and reads until the server closes or the limit passes. It then splits the answer at the
 * first blank line into head and body, and takes the status from the three digits after "HTTP/1.1
 * ". header scans that head line by line.
 */
#include "support/raw_http.h"

#include <algorithm>
#include <cctype>

namespace corvane::testing {

std::string RawReply::header(std::string_view name) const {
  // The search starts after the first line break, so the status line is never taken for a header.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t start = at + 2;
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    const std::string_view line(head.data() + start, end - start);
    // The name must be followed directly by ':', so "Host : x" and a longer name such as "Hosts:"
    // do not match "Host".
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) ==
                 std::tolower(static_cast<unsigned char>(y));
        })) {
      std::string_view value = line.substr(name.size() + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      return std::string(value);
    }
    // The last header line has no trailing break, because the blank line was cut off with the
    // body, so reaching size ends the loop.
    at = end < head.size() ? end : std::string::npos;
  }
  return "";
}

std::uint16_t portOf(const std::string& url) {
  const auto colon = url.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

std::string rawGet(const std::string& target, const std::string& extraHeaders) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

RawReply rawRequest(std::uint16_t port, const std::string& request,
                    std::chrono::milliseconds limit) {
  RawReply reply;
  RawConnection connection(port);
  if (!connection.connected()) return reply;
  // After a time-out, whatever arrived is still parsed; if the send fails, nothing is read and the
  // status stays 0.
  if (connection.send(request)) connection.closedWithin(limit);
  const std::string& answer = connection.received();
  const auto bodyAt = answer.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters, the least that substr(9, 3) needs for a three-digit status.
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12 || bodyAt == std::string::npos) {
    return reply;
  }
  reply.status = std::stoi(answer.substr(9, 3));
  reply.head = answer.substr(0, bodyAt);
  reply.body = answer.substr(bodyAt + 4);
  return reply;
}

}  // namespace corvane::testing
