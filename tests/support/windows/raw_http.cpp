/*
 * Gives RawConnection its Windows sockets with the same behaviour as on Linux. Winsock is started
 * before the first socket, the SOCKET is stored in fd_ as an intptr_t, and socketOf turns it back.
 * Reads wait with WSAPoll under a deadline and keep whatever arrives until the server closes.
 */
#include "support/raw_http.h"

#include <algorithm>

#include "support/windows/win32.h"

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

SOCKET connectTo(std::uint16_t port) {
  win::startWinsock();
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of programs the tests start meanwhile.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    closesocket(s);
    // INVALID_SOCKET has all bits set, so as an intptr_t it becomes -1, the value that connected()
    // and the destructor treat as no socket.
    return INVALID_SOCKET;
  }
  return s;
}

bool sendAll(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    // Sends at most 1 MiB per call, because send takes its length as an int.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int n = ::send(s, bytes.data(), size, 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads into `into` until the peer closes (true) or `deadline` passes (false).
bool readToClose(SOCKET s, std::string& into, Clock::time_point deadline) {
  char buf[16384];
  for (;;) {
    // Rounding up keeps a fraction of a millisecond left from turning into a zero wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    const int ready = WSAPoll(&p, 1, static_cast<INT>(left.count()));
    // 0 is a time-out and a negative value a poll failure; both are reported as not closed.
    if (ready <= 0) return false;
    const int n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return true;  // closed, or reset
    into.append(buf, static_cast<std::size_t>(n));
  }
}

SOCKET socketOf(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

}  // namespace

RawConnection::RawConnection(std::uint16_t port)
    : fd_(static_cast<std::intptr_t>(connectTo(port))) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) closesocket(socketOf(fd_));
}

bool RawConnection::send(std::string_view bytes) {
  return fd_ >= 0 && sendAll(socketOf(fd_), bytes);
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  if (fd_ < 0) return true;
  // A close seen once is kept, so later calls return true without waiting.
  if (!closed_) closed_ = readToClose(socketOf(fd_), received_, Clock::now() + limit);
  return closed_;
}

}  // namespace corvane::testing
