#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

core::Error osError(std::string_view what, const fs::path& path, int err) {
  std::string text(what);
  text.append(" ").append(path.string()).append(": ").append(std::strerror(err));
  switch (err) {
    case ENOENT:
      return core::Error(std::move(text), FileNotFound, err);
    case EACCES:
    case EPERM:
    case ETXTBSY:  // an executable that is running
    case EBUSY:
      return core::Error(std::move(text), AccessDenied, err);
    case ENOSPC:
    case EDQUOT:
      return core::Error(std::move(text), DiskFull, err);
    default:
      return core::Error(std::move(text));
  }
}

// Writes all of `data`, resuming after short writes and signals.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void syncFolder(const fs::path& dir) {
  const linux_fd::UniqueFd fd(
      ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());  // best effort: the rename itself already happened
}

}  // namespace

core::Status createFolders(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto st = createFolders(parent, mode); !st) return st;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return core::fail(osError("criar pasta", dir, errno));
  }
  if (!fs::is_directory(dir, ec)) return core::fail(osError("criar pasta", dir, ENOTDIR));
  return {};
}

core::Status writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  const fs::path dir = path.parent_path();
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  linux_fd::UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd) return core::fail(osError("criar arquivo temporário em", dir, errno));

  auto abandon = [&](std::string_view what, int err) {
    fd.reset();
    ::unlink(tmpl.c_str());
    return core::fail(osError(what, path, err));
  };
  if (!writeAll(fd.get(), data)) return abandon("gravar", errno);
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
    return abandon("ajustar permissões de", errno);
  if (::fsync(fd.get()) != 0) return abandon("gravar", errno);
  if (!fd.close()) return abandon("gravar", errno);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return core::fail(osError("substituir", path, err));
  }
  syncFolder(dir);
  return {};
}

core::Status appendToFile(const fs::path& path, std::string_view data, unsigned mode) {
  const linux_fd::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return core::fail(osError("abrir", path, errno));
  if (!writeAll(fd.get(), data)) return core::fail(osError("gravar", path, errno));
  return {};
}

void clearReadonly(const fs::path& path) {
  if (path.empty()) return;
  // Pin the very file first (never through a link), then change that inode: a
  // name swapped for a link in between cannot redirect the change elsewhere.
  const linux_fd::UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    ::chmod(self.c_str(), (st.st_mode & 07777) | S_IWUSR);
  }
}

core::Status replaceFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return core::fail(osError("substituir", to, errno));
  return {};
}

core::Result<FileWriter> FileWriter::open(const fs::path& path, Open how, unsigned mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  switch (how) {
    case Open::CreateNew:
      flags |= O_EXCL;
      break;
    case Open::Truncate:
      flags |= O_TRUNC;
      break;
    case Open::Append:
      flags |= O_APPEND;
      break;
  }
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return core::fail(osError("abrir", path, errno));
  return FileWriter(path, fd);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

core::Status FileWriter::write(std::string_view data) {
  if (handle_ < 0) return core::fail(osError("gravar", path_, EBADF));
  if (!writeAll(static_cast<int>(handle_), data))
    return core::fail(osError("gravar", path_, errno));
  return {};
}

core::Status FileWriter::setMode(unsigned mode) {
  if (handle_ < 0 || ::fchmod(static_cast<int>(handle_), static_cast<mode_t>(mode)) != 0)
    return core::fail(osError("ajustar permissões de", path_, handle_ < 0 ? EBADF : errno));
  return {};
}

core::Status FileWriter::sync() {
  if (handle_ < 0 || ::fsync(static_cast<int>(handle_)) != 0)
    return core::fail(osError("gravar", path_, handle_ < 0 ? EBADF : errno));
  return {};
}

core::Status FileWriter::close() {
  if (handle_ < 0) return core::fail(osError("fechar", path_, EBADF));
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) return core::fail(osError("fechar", path_, errno));
  return {};
}

core::Status readInBlocks(const fs::path& path, std::size_t blockSize,
                          const std::function<void(std::string_view)>& onBlock,
                          const core::Context& ctx) {
  const linux_fd::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return core::fail(osError("abrir", path, errno));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> block(blockSize);
  for (;;) {
    if (auto err = ctx.err()) return core::fail(*err);
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail(osError("ler", path, errno));
    }
    if (n == 0) break;
    onBlock(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  return {};
}

core::Result<std::string> readFile(const fs::path& path) {
  std::string out;
  auto st = readInBlocks(path, 64 * 1024, [&](std::string_view block) { out.append(block); });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace corvane::platform
