/*
 * Reads standard input on Linux with a timeout: poll waits up to `patience`, then one read reports
 * data, an idle wait or the end, and once the end is seen every later call returns End at once;
 * binary mode needs nothing here.
 */
#include "shell/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::shell {

void useBinaryMode(int) {}
void useBinaryMode(std::FILE*) {}

struct InputReader::Impl {
  int fd = -1;
  bool ended = false;
};

InputReader::InputReader(int fd) : impl_(std::make_unique<Impl>()) { impl_->fd = fd; }
InputReader::~InputReader() = default;

InputReader::Chunk InputReader::read(std::span<char> buffer, std::chrono::milliseconds patience) {
  auto& s = *impl_;
  if (s.ended) return {Chunk::Kind::End, 0};
  pollfd p{s.fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(patience.count()));
  if (ready < 0 && errno != EINTR) {
    s.ended = true;
    return {Chunk::Kind::End, 0};
  }
  if (ready <= 0) return {Chunk::Kind::Idle, 0};
  const ssize_t n = ::read(s.fd, buffer.data(), buffer.size());
  // A read cut short by a signal counts as Idle rather than End, so the caller simply reads again.
  if (n < 0 && errno == EINTR) return {Chunk::Kind::Idle, 0};
  if (n <= 0) {
    s.ended = true;
    return {Chunk::Kind::End, 0};
  }
  return {Chunk::Kind::Data, static_cast<std::size_t>(n)};
}

}  // namespace corvane::shell
