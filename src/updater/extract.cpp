#include "updater/extract.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "updater/patches.h"

namespace corvane::updater {
namespace fs = std::filesystem;

namespace {

core::Status removeIfPresent(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return core::fail(ec.message());
  return {};
}

core::Status prepareExtractPath(const fs::path& dest, const DownloadSettings& s) {
  if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dest, ec))) return {};
  core::Status last;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(s.prepareStep * (attempt - 1));
    platform::clearReadonly(dest);
    last = removeIfPresent(dest);
    if (last) return last;
  }
  return last;
}

core::Result<std::unique_ptr<std::ofstream>> openExtractFile(const fs::path& tmp, const DownloadSettings& s) {
  core::Error lastError("");
  for (int attempt = 1; attempt <= 6; ++attempt) {
    if (attempt > 1) {
      std::this_thread::sleep_for(s.openStep * (attempt - 1));
      platform::clearReadonly(tmp);
      (void)removeIfPresent(tmp);
    }
    auto out = std::make_unique<std::ofstream>(tmp, std::ios::binary | std::ios::trunc);
    if (*out) return out;
    lastError = core::Error("abrir " + tmp.string() + ": " + std::strerror(errno));
    if (!isAccessDenied(lastError)) return core::fail(lastError);
  }
  return core::fail(lastError);
}

core::Status commitExtract(const fs::path& tmp, const fs::path& dest, const DownloadSettings& s) {
  std::error_code ec;
  platform::clearReadonly(dest);
  (void)removeIfPresent(dest);
  for (int attempt = 1; attempt <= 8; ++attempt) {
    if (attempt > 1) {
      std::this_thread::sleep_for(s.commitStep * (attempt - 1));
      platform::clearReadonly(dest);
      (void)removeIfPresent(dest);
    }
    fs::rename(tmp, dest, ec);
    if (!ec) return {};
  }
  fs::remove(tmp, ec);
  return core::fail("substituir " + dest.string() + ": " + ec.message());
}

}  // namespace

core::Status extractZipFile(archive::ZipReader& zip, const archive::ZipEntry& entry, const fs::path& dest,
                            const std::function<void(std::int64_t)>& onBytes, const DownloadSettings& settings) {
  if (auto st = prepareExtractPath(dest, settings); !st) return st;
  const fs::path tmp = fs::path(dest.string() + ".extracting");
  (void)removeIfPresent(tmp);
  platform::clearReadonly(tmp);
  auto reader = zip.openEntry(entry);
  if (!reader) return std::unexpected(reader.error());
  auto out = openExtractFile(tmp, settings);
  if (!out) return std::unexpected(out.error());

  auto abandon = [&](core::Error err) {
    (*out)->close();
    (void)removeIfPresent(tmp);
    return core::fail(std::move(err));
  };
  std::vector<char> buf(32 * 1024);
  for (;;) {
    auto n = (*reader)->read(buf.data(), buf.size());
    if (!n) return abandon(n.error());
    if (*n == 0) break;
    (*out)->write(buf.data(), static_cast<std::streamsize>(*n));
    if (!**out) return abandon(core::Error("gravar " + tmp.string() + ": " + std::strerror(errno)));
    if (onBytes) onBytes(static_cast<std::int64_t>(*n));
  }
  (*out)->close();
  if ((*out)->fail()) return abandon(core::Error("fechar " + tmp.string()));
  return commitExtract(tmp, dest, settings);
}

}  // namespace corvane::updater
