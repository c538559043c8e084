/*
 * Binds a listening socket to port 0 on loopback, so the system picks a free port, which
 * getsockname then reads back. A thread accepts connections and keeps them open without reading or
 * writing. The thread polls in 50 ms steps, so it sees the destructor's stop_ within about that
 * time; only after it is joined are the held sockets and the listener closed.
 */
#include "support/silent_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testing {

SilentServer::SilentServer() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  fd_ = fd;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(fd, 16), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this, fd] {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd, nullptr, nullptr);
      std::lock_guard lock(mu_);
      // mu_ guards held_ against connections() reading it from the test's thread.
      if (c >= 0) held_.push_back(c);
    }
  });
}

SilentServer::~SilentServer() {
  stop_ = true;
  acceptor_.join();
  for (const auto c : held_) ::close(static_cast<int>(c));
  ::close(static_cast<int>(fd_));
}

std::string SilentServer::url(const std::string& scheme, const std::string& path) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t SilentServer::connections() const {
  std::lock_guard lock(mu_);
  return held_.size();
}

}  // namespace corvane::testing
