#include "update_host.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace corvane::updatehost {
namespace {

bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%xx" escapes decoded; nothing for a broken escape ("%zz", a "%" near the end).
std::optional<std::string> urlDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexDigit(s[i + 1]);
    const int lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The first byte of "bytes=N-", the only range form the updater sends; nothing
// for anything else.
std::optional<std::size_t> rangeStart(std::string_view range) {
  constexpr std::string_view kUnit = "bytes=";
  if (!range.starts_with(kUnit)) return std::nullopt;
  range.remove_prefix(kUnit.size());
  std::size_t from = 0;
  const auto [end, ec] = std::from_chars(range.data(), range.data() + range.size(), from);
  if (ec != std::errc() || end == range.data() || end == range.data() + range.size() ||
      *end != '-') {
    return std::nullopt;
  }
  return from;
}

}  // namespace

UpdateHost::UpdateHost(std::filesystem::path root) : root_(std::move(root)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 64);
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { serve(); });
}

UpdateHost::~UpdateHost() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  acceptor_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

std::string UpdateHost::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void UpdateHost::misbehave(const std::string& path, Misbehaviour m) {
  std::lock_guard lock(mu_);
  rules_[path] = std::move(m);
}

int UpdateHost::requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  const auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

void UpdateHost::onRequest(
    std::function<void(const std::string& path, const std::string& range)> f) {
  std::lock_guard lock(mu_);
  onRequest_ = std::move(f);
}

std::vector<std::string> UpdateHost::rangesSeen(const std::string& path) const {
  std::lock_guard lock(mu_);
  const auto it = ranges_.find(path);
  return it == ranges_.end() ? std::vector<std::string>{} : it->second;
}

void UpdateHost::serve() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    std::erase_if(workers_, [](Worker& w) {
      if (!w.done->load()) return false;
      w.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          handle(fd);
                          done->store(true);
                        }),
                        done});
  }
}

// A request the host cannot read gets 400; a fault of the host itself drops
// the connection. Either way the other connections go on.
void UpdateHost::handle(int fd) {
  try {
    respond(fd);
  } catch (const std::exception&) {
  }
  ::close(fd);
}

void UpdateHost::respond(int fd) {
  auto reply = [&](int status, const std::string& reason, const std::string& extra,
                   const std::string& body) {
    const std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n" + extra + "\r\n";
    if (sendAll(fd, h.data(), h.size())) sendAll(fd, body.data(), body.size());
  };

  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  std::istringstream in(head);
  std::string method, target, version;
  in >> method >> target >> version;
  std::string range;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 6 && (line.rfind("Range:", 0) == 0 || line.rfind("range:", 0) == 0)) {
      range = line.substr(6);
      while (!range.empty() && (range.front() == ' ')) range.erase(0, 1);
      while (!range.empty() && (range.back() == '\r' || range.back() == ' ')) range.pop_back();
    }
  }
  if (!target.starts_with('/')) return reply(400, "Bad Request", "", "bad request");
  const auto decoded = urlDecode(std::string_view(target).substr(0, target.find('?')));
  if (!decoded) return reply(400, "Bad Request", "", "bad escape in path");
  const std::string& path = *decoded;

  Misbehaviour m;
  bool active = false;
  std::function<void(const std::string&, const std::string&)> log;
  {
    std::lock_guard lock(mu_);
    log = onRequest_;
    const int count = ++counts_[path];
    ranges_[path].push_back(range);
    if (auto it = rules_.find(path); it != rules_.end() && count <= it->second.times) {
      m = it->second;
      active = true;
    }
  }

  if (log) log(path, range);
  if (active && m.status != 0)
    return reply(m.status, "Error", "", "error " + std::to_string(m.status));
  // The bytes to serve: the override, or the file streamed from disk.
  std::ifstream file;
  std::size_t size = 0;
  if (active && m.content) {
    size = m.content->size();
  } else {
    const auto full = root_ / path.substr(1);
    std::error_code ec;
    if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(full, ec)) {
      return reply(404, "Not Found", "", "not found");
    }
    size = static_cast<std::size_t>(std::filesystem::file_size(full, ec));
    file.open(full, std::ios::binary);
  }
  auto readAt = [&](std::size_t pos, char* into, std::size_t n) {
    if (active && m.content) {
      std::memcpy(into, m.content->data() + pos, n);
    } else {
      file.seekg(static_cast<std::streamoff>(pos));
      file.read(into, static_cast<std::streamsize>(n));
    }
  };

  std::size_t from = 0;
  int status = 200;
  std::string extra;
  if (!range.empty() && !(active && m.ignoreRange)) {
    if (active && m.refuseRange) return reply(416, "Range Not Satisfiable", "", "");
    const auto start = rangeStart(range);
    if (!start) return reply(400, "Bad Request", "", "bad range");
    from = *start;
    if (from >= size) return reply(416, "Range Not Satisfiable", "", "");
    status = 206;
    extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
            std::to_string(size) + "\r\n";
  }
  const std::size_t bodySize = size - from;
  const std::string h = "HTTP/1.1 " + std::to_string(status) +
                        (status == 206 ? " Partial Content" : " OK") +
                        "\r\nContent-Length: " + std::to_string(bodySize) +
                        "\r\nConnection: close\r\n" + extra + "\r\n";
  if (!sendAll(fd, h.data(), h.size())) return;

  std::size_t sent = 0;
  const std::size_t step = active && m.dripBytesPerSecond
                               ? std::max<std::size_t>(1, m.dripBytesPerSecond / 10)
                               : (1u << 20);
  std::vector<char> chunk(step);
  while (sent < bodySize) {
    std::size_t n = std::min(step, bodySize - sent);
    if (active && m.resetAfter && sent + n > *m.resetAfter) n = *m.resetAfter - sent;
    if (active && m.stallAt && sent < *m.stallAt && sent + n > *m.stallAt) n = *m.stallAt - sent;
    if (n > 0) {
      readAt(from + sent, chunk.data(), n);
      if (!sendAll(fd, chunk.data(), n)) break;
    }
    sent += n;
    if (active && m.resetAfter && sent >= *m.resetAfter) {
      linger l{1, 0};  // close with a reset, as a broken network would
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
    if (active && m.stallAt && sent == *m.stallAt) {
      std::this_thread::sleep_for(m.stallFor);
      m.stallAt.reset();
    }
    if (active && m.dripBytesPerSecond) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace corvane::updatehost
