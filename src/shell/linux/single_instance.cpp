// The lock is an flock() on a file in the user's runtime folder (released by the
// kernel if the process dies), and the hand-over is a Unix socket beside it that
// only accepts peers of the same user.
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/path_text.h"
#include "core/task.h"
#include "platform/linux/unique_fd.h"

namespace corvane::shell {

using platform::linux_fd::UniqueFd;
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;

core::Error sysError(const std::string& what) {
  return core::Error(what + ": " + std::strerror(errno));
}

// $XDG_RUNTIME_DIR, or a private folder of ours under /tmp.
core::Result<std::string> runtimeFolder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(xdg);
  }
  const std::string dir = "/tmp/corvane-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return core::fail(sysError("criar " + dir));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return core::fail(sysError("ler " + dir));
  // Someone else's folder (or a link planted in /tmp) must not hold our lock.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return core::fail("pasta de execução insegura: " + dir);
  }
  return dir;
}

bool fillAddress(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer closes its side, at most `limit` bytes and `timeoutMs`.
bool readAll(int fd, std::string& out, std::size_t limit, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return false;
  }
}

class UnixInstanceLock final : public InstanceLock {
 public:
  UnixInstanceLock(UniqueFd lockFd, UniqueFd folderLockFd, UniqueFd listenFd,
                   std::string socketPath, std::function<void(const SecondInstanceData&)> onSecond)
      : lockFd_(std::move(lockFd)),
        folderLockFd_(std::move(folderLockFd)),
        listenFd_(std::move(listenFd)),
        socketPath_(std::move(socketPath)),
        onSecond_(std::move(onSecond)) {
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
      wakeRead_.reset(pipeFds[0]);
      wakeWrite_.reset(pipeFds[1]);
    }
    thread_ = core::Task("single-instance", [this] { serve(); });
  }

  ~UnixInstanceLock() override {
    if (wakeWrite_) (void)!::write(wakeWrite_.get(), "x", 1);
    thread_.join();
    listenFd_.reset();
    ::unlink(socketPath_.c_str());
    lockFd_.reset();  // releases the flock, after the socket is gone
    folderLockFd_.reset();
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listenFd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      if (::poll(fds, wakeRead_ ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const UniqueFd conn(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) continue;
      handle(conn.get());
    }
  }

  void handle(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      return;  // only our own user's starts may hand over
    }
    std::string text;
    if (!readAll(conn, text, kMaxMessage, 2000)) return;
    SecondInstanceData data;
    try {
      const auto j = Json::parse(text);
      data.args = j.at("args").get<std::vector<std::string>>();
      data.workingFolder = j.at("workingFolder").get<std::string>();
    } catch (const Json::exception&) {
      return;
    }
    writeAll(conn, "ok\n");
    if (onSecond_) core::runGuarded("second-instance", [&] { onSecond_(data); });
  }

  UniqueFd lockFd_;
  UniqueFd folderLockFd_;  // may be empty
  UniqueFd listenFd_;
  std::string socketPath_;
  std::function<void(const SecondInstanceData&)> onSecond_;
  UniqueFd wakeRead_, wakeWrite_;  // a byte in the pipe ends serve()
  core::Task thread_;
};

core::Status handOff(const std::string& socketPath, const SecondInstanceData& self) {
  sockaddr_un addr{};
  if (!fillAddress(addr, socketPath)) return core::fail("caminho do soquete longo demais");
  const std::string message =
      Json{{"args", self.args}, {"workingFolder", self.workingFolder}}.dump();
  // The first instance may hold the lock but not listen yet: try for a while.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return core::fail(sysError("socket"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      std::string answer;
      const bool ok = writeAll(fd.get(), message) && ::shutdown(fd.get(), SHUT_WR) == 0 &&
                      readAll(fd.get(), answer, 16, 5000) && answer == "ok\n";
      if (ok) return {};
      return core::fail("a instância em execução não confirmou a entrega");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return core::fail("a instância em execução não respondeu");
}

}  // namespace

// The lock on the folder a launcher works on: an flock() on a file in it,
// released by the system when the process ends however it ends.
core::Result<UniqueFd> lockFolder(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  // Another user's launcher made the file: flock() needs no write access, so
  // reading it is enough to be told that the folder is taken.
  if (!fd && errno == EACCES)
    fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return core::fail(sysError("abrir " + core::pathToUtf8(file)));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return core::fail(core::Error(InstanceRunning));
    return core::fail(sysError("travar " + core::pathToUtf8(file)));
  }
  return fd;
}

core::Result<InstanceClaim> claimSingleInstance(
    const std::string& id, const SecondInstanceData& self, WhenHeld whenHeld,
    std::function<void(const SecondInstanceData&)> onSecondInstance,
    const std::filesystem::path& folderLockFile) {
  auto dir = runtimeFolder();
  if (!dir) return std::unexpected(dir.error());
  const std::string lockPath = *dir + "/corvane-" + id + ".lock";
  const std::string socketPath = *dir + "/corvane-" + id + ".sock";

  UniqueFd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lockFd) return core::fail(sysError("abrir " + lockPath));
  if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    lockFd.reset();
    if (err != EWOULDBLOCK) {
      errno = err;
      return core::fail(sysError("travar " + lockPath));
    }
    if (whenHeld == WhenHeld::Refuse) return core::fail(core::Error(InstanceRunning));
    if (auto st = handOff(socketPath, self); !st) return std::unexpected(st.error());
    return InstanceClaim{nullptr, true};
  }

  // The first of this user: the folder must be free too (a launcher of another
  // user, or with another runtime folder, may be working on it).
  UniqueFd folderLockFd;
  if (!folderLockFile.empty()) {
    auto held = lockFolder(folderLockFile);
    if (!held) return std::unexpected(held.error());
    folderLockFd = std::move(*held);
  }

  sockaddr_un addr{};
  if (!fillAddress(addr, socketPath))
    return core::fail("caminho do soquete longo demais: " + socketPath);
  ::unlink(socketPath.c_str());  // left behind by a launcher that died
  UniqueFd listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listenFd ||
      ::bind(listenFd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd.get(), 8) != 0) {
    return core::fail(sysError("escutar em " + socketPath));
  }
  ::chmod(socketPath.c_str(), 0600);
  return InstanceClaim{std::make_unique<UnixInstanceLock>(
                           std::move(lockFd), std::move(folderLockFd), std::move(listenFd),
                           socketPath, std::move(onSecondInstance)),
                       false};
}

}  // namespace corvane::shell
