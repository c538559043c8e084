#include "support/raw_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads into `into` until the peer closes (true) or `deadline` passes (false).
bool readToClose(int fd, std::string& into, Clock::time_point deadline) {
  char buf[16384];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return true;  // closed, or reset
    into.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string RawReply::header(std::string_view name) const {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t start = at + 2;
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    const std::string_view line(head.data() + start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) ==
                 std::tolower(static_cast<unsigned char>(y));
        })) {
      std::string_view value = line.substr(name.size() + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      return std::string(value);
    }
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
  const auto deadline = Clock::now() + limit;
  RawReply reply;
  const int fd = connectTo(port);
  if (fd < 0) return reply;
  std::string answer;
  if (sendAll(fd, request)) readToClose(fd, answer, deadline);
  ::close(fd);
  const auto bodyAt = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12 || bodyAt == std::string::npos) {
    return reply;
  }
  reply.status = std::stoi(answer.substr(9, 3));
  reply.head = answer.substr(0, bodyAt);
  reply.body = answer.substr(bodyAt + 4);
  return reply;
}

RawConnection::RawConnection(std::uint16_t port) : fd_(connectTo(port)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) { return fd_ >= 0 && sendAll(fd_, bytes); }

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  if (fd_ < 0) return true;
  if (!closed_) closed_ = readToClose(fd_, received_, Clock::now() + limit);
  return closed_;
}

}  // namespace corvane::testing
