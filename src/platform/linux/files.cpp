#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "platform/linux/unique_fd.h"

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

core::Error osError(std::string_view what, const fs::path& path, int err) {
  std::string text(what);
  text.append(" ").append(core::pathToUtf8(path)).append(": ").append(std::strerror(err));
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

// "ler <path>: <the kind's text><detail>", of that kind.
core::Error refusedRead(const fs::path& path, const core::ErrorKind& kind,
                        std::string_view detail = {}) {
  std::string text = "ler " + core::pathToUtf8(path) + ": ";
  text.append(kind.text).append(detail);
  return core::Error(std::move(text), kind);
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
  fs::path tmpName = ".";
  tmpName += path.filename();
  tmpName += ".tmp-XXXXXX";
  std::string tmpl = (dir / tmpName).native();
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

struct FileWriter::Handle {
  linux_fd::UniqueFd fd;
};

FileWriter::FileWriter(fs::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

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
  linux_fd::UniqueFd fd(::open(path.c_str(), flags, static_cast<mode_t>(mode)));
  if (!fd) return core::fail(osError("abrir", path, errno));
  return FileWriter(path, std::make_unique<Handle>(Handle{std::move(fd)}));
}

FileWriter::FileWriter(FileWriter&& other) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept = default;
FileWriter::~FileWriter() = default;

core::Status FileWriter::write(std::string_view data) {
  if (!handle_) return core::fail(osError("gravar", path_, EBADF));
  if (!writeAll(handle_->fd.get(), data)) return core::fail(osError("gravar", path_, errno));
  return {};
}

core::Status FileWriter::setMode(unsigned mode) {
  if (!handle_ || ::fchmod(handle_->fd.get(), static_cast<mode_t>(mode)) != 0)
    return core::fail(osError("ajustar permissões de", path_, !handle_ ? EBADF : errno));
  return {};
}

core::Status FileWriter::sync() {
  if (!handle_ || ::fsync(handle_->fd.get()) != 0)
    return core::fail(osError("gravar", path_, !handle_ ? EBADF : errno));
  return {};
}

core::Status FileWriter::close() {
  if (!handle_) return core::fail(osError("fechar", path_, EBADF));
  const std::unique_ptr<Handle> handle = std::move(handle_);
  if (!handle->fd.close()) return core::fail(osError("fechar", path_, errno));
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

core::Result<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // for good, and some devices wait on open too; the type is checked below,
  // before anything is read, so the flag never changes how a regular file reads.
  // O_NOFOLLOW: the small files read this way are written by renaming a new
  // file over their name (writeFileAtomic), which replaces a link instead of
  // writing where it points. A link there was put by someone else, and reading
  // through it would give the reader a file that its writer never updates.
  // O_NOCTTY: a terminal at that name must not become the launcher's.
  const linux_fd::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    // With O_NOFOLLOW a link as the last name gives ELOOP.
    if (err == ELOOP) return core::fail(refusedRead(path, NotRegularFile));
    return core::fail(osError("ler", path, err));
  }
  // Through the open descriptor: the very file opened, whatever the name has
  // come to mean since.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return core::fail(osError("ler", path, errno));
  if (!S_ISREG(st.st_mode)) return core::fail(refusedRead(path, NotRegularFile));
  const auto tooLarge = [&] {
    return core::fail(
        refusedRead(path, FileTooLarge, " (mais de " + std::to_string(maxBytes) + " bytes)"));
  };
  // The size is only a hint (the file may grow while it is read, and some
  // files report 0): the read itself stops one byte past the limit.
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
  const std::size_t want = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  std::string out;
  out.resize(std::min<std::size_t>(
      want, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{4096}));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() >= want) break;
      out.resize(std::min(want, out.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail(osError("ler", path, errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > maxBytes) return tooLarge();
  out.resize(have);
  return out;
}

}  // namespace corvane::platform
