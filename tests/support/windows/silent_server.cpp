/*
 * Does on Windows what the Linux silent server does. After starting Winsock, it binds a
 * non-inheritable listening socket to a loopback port the system picks, and a thread accepts each
 * connection and keeps it without reading or writing. A failed socket, bind or listen is recorded
 * as a test failure along with the Winsock error, and construction goes on.
 */
#include "support/silent_server.h"

#include <gtest/gtest.h>

#include "support/windows/win32.h"

namespace corvane::testing {
namespace {

SOCKET socketOf(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

}  // namespace

SilentServer::SilentServer() {
  win::startWinsock();
  const SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  EXPECT_NE(listener, INVALID_SOCKET) << WSAGetLastError();
  fd_ = static_cast<std::intptr_t>(listener);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
  EXPECT_EQ(::listen(listener, 16), 0) << WSAGetLastError();
  int len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this, listener] {
    while (!stop_) {
      WSAPOLLFD p{};
      p.fd = listener;
      p.events = POLLRDNORM;
      // The 50 ms poll limits how long the destructor waits for the thread to see stop_.
      if (WSAPoll(&p, 1, 50) <= 0) continue;
      const SOCKET c = ::accept(listener, nullptr, nullptr);
      std::lock_guard lock(mu_);
      // Each accepted SOCKET stays open until destruction, so the client sees a connection that
      // never answers.
      if (c != INVALID_SOCKET) held_.push_back(static_cast<std::intptr_t>(c));
    }
  });
}

SilentServer::~SilentServer() {
  stop_ = true;
  acceptor_.join();
  for (const auto c : held_) closesocket(socketOf(c));
  // A listener that failed to open is INVALID_SOCKET, -1 as an intptr_t, and is skipped here.
  if (fd_ >= 0) closesocket(socketOf(fd_));
}

std::string SilentServer::url(const std::string& scheme, const std::string& path) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t SilentServer::connections() const {
  std::lock_guard lock(mu_);
  return held_.size();
}

}  // namespace corvane::testing
