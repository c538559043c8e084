#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

core::Error osError(std::string_view what, const fs::path& path, int err) {
  std::string text(what);
  text.append(" ").append(path.string()).append(": ").append(std::strerror(err));
  if (err == ENOENT) return core::Error(std::move(text), FileNotFound);
  return core::Error(std::move(text));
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
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself already happened
  ::close(fd);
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
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return core::fail(osError("criar arquivo temporário em", dir, errno));

  auto abandon = [&](std::string_view what, int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return core::fail(osError(what, path, err));
  };
  if (!writeAll(fd, data)) return abandon("gravar", errno);
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon("ajustar permissões de", errno);
  if (::fsync(fd) != 0) return abandon("gravar", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return core::fail(osError("gravar", path, err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return core::fail(osError("substituir", path, err));
  }
  syncFolder(dir);
  return {};
}

core::Status appendToFile(const fs::path& path, std::string_view data, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return core::fail(osError("abrir", path, errno));
  const bool ok = writeAll(fd, data);
  const int err = errno;
  ::close(fd);
  if (!ok) return core::fail(osError("gravar", path, err));
  return {};
}

void clearReadonly(const fs::path& path) {
  if (path.empty()) return;
  ::chmod(path.c_str(), 0666);
}

core::Status readInBlocks(const fs::path& path, std::size_t blockSize,
                          const std::function<void(std::string_view)>& onBlock) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(osError("abrir", path, errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> block(blockSize);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return core::fail(osError("ler", path, err));
    }
    if (n == 0) break;
    onBlock(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return {};
}

core::Result<std::string> readFile(const fs::path& path) {
  std::string out;
  auto st = readInBlocks(path, 64 * 1024, [&](std::string_view block) { out.append(block); });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace corvane::platform
