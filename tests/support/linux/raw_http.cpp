/*
 * Gives RawConnection its Linux sockets: connectTo opens a TCP connection to a loopback port,
 * sendAll writes until every byte is out, and readToClose gathers what the server sends, under a
 * deadline. fd_ holds -1 after a failed connect. closedWithin caches a close it has seen in
 * closed_, so later calls return at once.
 */
#include "support/raw_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // MSG_NOSIGNAL makes a send on a connection the server has closed return an error instead of
    // raising SIGPIPE.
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
    // Rounding up turns a remaining 0.4 ms into a 1 ms wait instead of 0, which would end the wait
    // before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // MSG_DONTWAIT keeps recv from blocking if poll's readiness was spurious; the loop then polls
    // again.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return true;  // closed, or reset
    into.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) : fd_(connectTo(port)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

bool RawConnection::send(std::string_view bytes) {
  return fd_ >= 0 && sendAll(static_cast<int>(fd_), bytes);
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  if (fd_ < 0) return true;
  // The deadline starts at this call; after a false result, another call waits again and keeps
  // appending to received_.
  if (!closed_) closed_ = readToClose(static_cast<int>(fd_), received_, Clock::now() + limit);
  return closed_;
}

}  // namespace corvane::testing
