#include "updater/extract.h"

#include "core/path_text.h"
#include "platform/files.h"
#include "updater/patches.h"

namespace corvane::updater {
namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A new, empty temporary file. A name the system holds for a moment (a scanner
// looking at the last attempt's file) is tried again; anything else fails at once.
core::Result<platform::FileWriter> openExtractFile(const core::Context& ctx, const fs::path& tmp,
                                                   const DownloadSettings& s) {
  core::Error last("");
  for (int attempt = 1; attempt <= 6; ++attempt) {
    if (attempt > 1 && !ctx.sleepFor(s.openStep * (attempt - 1))) return core::fail(*ctx.err());
    platform::clearReadonly(tmp);
    removeQuietly(tmp);
    auto out = platform::FileWriter::open(tmp, platform::FileWriter::Open::CreateNew, 0644);
    if (out) return out;
    last = out.error();
    if (!isAccessDenied(last)) break;
  }
  return core::fail(last);
}

// Puts the complete temporary file in the destination's place in one step. The
// game or a scanner may hold the destination for a moment: only such refusals
// are tried again. On failure the destination is as it was.
core::Status commitExtract(const core::Context& ctx, const fs::path& tmp, const fs::path& dest,
                           const DownloadSettings& s) {
  core::Status last;
  for (int attempt = 1; attempt <= 8; ++attempt) {
    if (attempt > 1 && !ctx.sleepFor(s.commitStep * (attempt - 1))) {
      last = core::fail(*ctx.err());
      break;
    }
    platform::clearReadonly(dest);
    last = platform::replaceFile(tmp, dest);
    if (last || !isAccessDenied(last.error())) break;
  }
  if (!last) removeQuietly(tmp);
  return last;
}

}  // namespace

core::Status extractZipFile(const core::Context& ctx, archive::ZipReader& zip,
                            const archive::ZipEntry& entry, const fs::path& dest,
                            const std::function<void(std::int64_t)>& onBytes,
                            const DownloadSettings& settings) {
  if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
  auto reader = zip.openEntry(entry);
  if (!reader) return std::unexpected(reader.error());
  const fs::path tmp = core::withSuffix(dest, ".extracting");
  auto out = openExtractFile(ctx, tmp, settings);
  if (!out) return std::unexpected(out.error());

  auto abandon = [&](core::Error err) {
    (void)out->close();
    removeQuietly(tmp);
    return core::fail(std::move(err));
  };
  std::vector<char> buf(32 * 1024);
  for (;;) {
    // The last read of an entry is where its checksum is compared: a damaged
    // entry never gets past this loop.
    auto n = (*reader)->read(buf.data(), buf.size());
    if (!n) return abandon(n.error());
    if (*n == 0) break;
    if (auto st = out->write({buf.data(), *n}); !st) return abandon(st.error());
    if (onBytes) onBytes(static_cast<std::int64_t>(*n));
  }
  // A file that replaces one of the player's is on the disk before the rename
  // makes it the only copy; a new file has nothing to lose and skips the wait.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dest, ec))) {
    if (auto st = out->sync(); !st) return abandon(st.error());
  }
  if (auto st = out->close(); !st) {
    removeQuietly(tmp);
    return st;
  }
  return commitExtract(ctx, tmp, dest, settings);
}

}  // namespace corvane::updater
