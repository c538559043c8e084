#include "update_host.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "core/path_text.h"

namespace corvane::updatehost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 64 * 1024;
// How often a worker waiting for a request looks whether the host is being stopped.
constexpr std::chrono::milliseconds kStopCheck{100};

bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;  // also the send time-out (EAGAIN)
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

// A byte the decoded path may not hold: separators other than the segments' own "/", and
// control characters (a NUL ends the name for the system; a newline would forge log lines).
bool forbidden(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
}

struct DecodedPath {
  std::string path;  // "/data/a b.bin"; empty when refused
  int status = 0;    // 0, or the answer: 400 (a broken escape) or 404 (a path refused)
};

// The decoded path of a request target's path part ("/data/a%20b.bin" → "/data/a b.bin"),
// taken apart at "/" and each segment decoded on its own, so that an escaped separator cannot
// make one. Refused (404): an empty segment ("//etc", "/a//b", "/dir/"), "." or "..", and a
// backslash or control character, as it is or escaped.
DecodedPath decodePath(std::string_view raw) {
  DecodedPath out;
  if (!raw.starts_with('/')) return {"", 400};
  raw.remove_prefix(1);
  bool refused = false;
  for (;;) {
    const auto slash = raw.find('/');
    const auto segment = urlDecode(raw.substr(0, slash));
    if (!segment) return {"", 400};  // a broken escape is 400 wherever it is
    if (segment->empty() || *segment == "." || *segment == ".." ||
        std::any_of(segment->begin(), segment->end(), forbidden)) {
      refused = true;
    }
    out.path += '/';
    out.path += *segment;
    if (slash == std::string_view::npos) break;
    raw.remove_prefix(slash + 1);
  }
  if (refused) return {"", 404};
  return out;
}

// The bytes a Range header asks of a file of `size` bytes.
struct Range {
  enum Kind {
    Bad,            // not a range this host knows: 400
    Whole,          // several ranges: not supported, ignored (200, the whole file)
    Unsatisfiable,  // nothing of the file: 416
    Part,           // bytes first..last (both in the file): 206
  } kind = Bad;
  std::size_t first = 0;
  std::size_t last = 0;
};

std::optional<std::size_t> number(std::string_view s) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

Range rangeOf(std::string_view header, std::size_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  header.remove_prefix(kUnit.size());
  std::optional<std::size_t> first, last;
  int specs = 0;
  for (;;) {  // each "A-B", "A-" or "-N", checked even when there are several
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    while (item.starts_with(' ')) item.remove_prefix(1);
    while (item.ends_with(' ')) item.remove_suffix(1);
    const auto dash = item.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view a = item.substr(0, dash), b = item.substr(dash + 1);
    first = a.empty() ? std::nullopt : number(a);
    last = b.empty() ? std::nullopt : number(b);
    if ((!a.empty() && !first) || (!b.empty() && !last) || (a.empty() && b.empty())) return {};
    if (first && last && *last < *first) return {};
    ++specs;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (specs > 1) return {Range::Whole};
  if (!first) {  // the last N bytes
    if (*last == 0 || size == 0) return {Range::Unsatisfiable};
    return {Range::Part, size - std::min(*last, size), size - 1};
  }
  if (*first >= size) return {Range::Unsatisfiable};
  return {Range::Part, *first, last ? std::min(*last, size - 1) : size - 1};
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether `p` lies below `root` (both resolved): root's components are the first of p's.
bool below(const fs::path& p, const fs::path& root) {
  const auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end() && q != p.end();
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

timeval toTimeval(std::chrono::milliseconds d) {
  const auto ms = std::max<std::int64_t>(1, d.count());
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

}  // namespace

UpdateHost::UpdateHost(std::filesystem::path root, HostOptions options)
    : root_(std::move(root)), options_(options) {
  options_.maxConnections = std::max<std::size_t>(1, options_.maxConnections);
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
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  for (const int fd : queue_) ::close(fd);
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

// Accepts a connection only while a slot is free; the others wait in the listen backlog.
void UpdateHost::serve() {
  const timeval sendLimit = toTimeval(options_.sendTimeout);
  while (!stopping_) {
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || active_ < options_.maxConnections; });
      if (stopping_) break;
    }
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kStopCheck.count())) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    {
      std::lock_guard lock(mu_);
      ++active_;
      queue_.push_back(fd);
      if (workers_.size() < active_) workers_.emplace_back([this] { work(); });
    }
    wake_.notify_all();
  }
}

void UpdateHost::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    const int fd = queue_.front();
    queue_.pop_front();
    lock.unlock();
    handle(fd);
    lock.lock();
    --active_;
    wake_.notify_all();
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

// Reads up to the end of the request head, all of it within receiveTimeout: a client that
// sends part of a request, or sends it a byte at a time, is dropped at the deadline.
UpdateHost::Head UpdateHost::readHead(int fd, std::string& head) const {
  const auto deadline = Clock::now() + options_.receiveTimeout;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() >= kMaxHead) return Head::TooLarge;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || stopping_) return Head::Gone;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count()));
    if (ready < 0 && errno != EINTR) return Head::Gone;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, kMaxHead - head.size()), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return Head::Gone;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return Head::Read;
}

// Resolves the path with the filesystem (links followed) and compares the result with the
// resolved root as paths; the file is opened by its resolved name, not following a link put
// in its place since.
int UpdateHost::openUnderRoot(const std::string& path) const {
  std::error_code ec;
  const fs::path root = fs::canonical(root_, ec);
  if (ec) return -1;
  const fs::path full = fs::canonical(root / core::pathFromUtf8(path).relative_path(), ec);
  if (ec || !below(full, root)) return -1;
  const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void UpdateHost::respond(int fd) {
  auto reply = [&](int status, const std::string& reason, const std::string& extra,
                   const std::string& body) {
    const std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n" + extra + "\r\n";
    if (sendAll(fd, h.data(), h.size())) sendAll(fd, body.data(), body.size());
  };
  auto notFound = [&] { reply(404, "Not Found", "", "not found"); };

  std::string head;
  switch (readHead(fd, head)) {
    case Head::Read:
      break;
    case Head::TooLarge:
      return reply(431, "Request Header Fields Too Large", "", "request head too large");
    case Head::Gone:
      return;
  }
  head.resize(head.find("\r\n\r\n") + 2);  // the lines, without what may follow the head
  std::istringstream in(head);
  std::string method, target, version;
  in >> method >> target >> version;
  std::string range;
  for (std::string line; std::getline(in, line);) {
    if (startsWithNoCase(line, "Range:")) {
      range = line.substr(6);
      while (!range.empty() && (range.front() == ' ' || range.front() == '\t')) range.erase(0, 1);
      while (!range.empty() && (range.back() == '\r' || range.back() == ' ')) range.pop_back();
    }
  }
  if (!target.starts_with('/')) return reply(400, "Bad Request", "", "bad request");
  const DecodedPath decoded = decodePath(std::string_view(target).substr(0, target.find('?')));
  if (decoded.status == 400) return reply(400, "Bad Request", "", "bad escape in path");
  if (decoded.status != 0) return notFound();
  const std::string& path = decoded.path;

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
  Fd file;
  std::size_t size = 0;
  if (active && m.content) {
    size = m.content->size();
  } else {
    file.fd = openUnderRoot(path);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return notFound();
    size = static_cast<std::size_t>(st.st_size);
  }
  // False when the file no longer has those bytes (cut short while being served).
  auto readAt = [&](std::size_t pos, char* into, std::size_t n) {
    if (active && m.content) {
      std::memcpy(into, m.content->data() + pos, n);
      return true;
    }
    while (n > 0) {
      const ssize_t k = ::pread(file.fd, into, n, static_cast<off_t>(pos));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      into += k;
      pos += static_cast<std::size_t>(k);
      n -= static_cast<std::size_t>(k);
    }
    return true;
  };

  std::size_t from = 0;
  std::size_t bodySize = size;
  int status = 200;
  std::string extra;
  if (!range.empty() && !(active && m.ignoreRange)) {
    if (active && m.refuseRange) return reply(416, "Range Not Satisfiable", "", "");
    const Range r = rangeOf(range, size);
    switch (r.kind) {
      case Range::Bad:
        return reply(400, "Bad Request", "", "bad range");
      case Range::Unsatisfiable:
        return reply(416, "Range Not Satisfiable",
                     "Content-Range: bytes */" + std::to_string(size) + "\r\n", "");
      case Range::Whole:
        break;
      case Range::Part:
        from = r.first;
        bodySize = r.last - r.first + 1;
        status = 206;
        extra = "Content-Range: bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) +
                "/" + std::to_string(size) + "\r\n";
        break;
    }
  }
  const std::string h = "HTTP/1.1 " + std::to_string(status) +
                        (status == 206 ? " Partial Content" : " OK") +
                        "\r\nContent-Length: " + std::to_string(bodySize) +
                        "\r\nConnection: close\r\n" + extra + "\r\n";
  if (!sendAll(fd, h.data(), h.size())) return;

  std::size_t sent = 0;
  const std::size_t step = active && m.dripBytesPerSecond
                               ? std::max<std::size_t>(1, m.dripBytesPerSecond / 10)
                               : (1u << 20);
  std::vector<char> chunk(std::min(step, std::max<std::size_t>(1, bodySize)));
  while (sent < bodySize) {
    std::size_t n = std::min(chunk.size(), bodySize - sent);
    if (active && m.resetAfter && sent + n > *m.resetAfter) n = *m.resetAfter - sent;
    if (active && m.stallAt && sent < *m.stallAt && sent + n > *m.stallAt) n = *m.stallAt - sent;
    if (n > 0) {
      if (!readAt(from + sent, chunk.data(), n)) break;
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
