// The server list: fetched whole from the update host, then installed.
#include "updater/server_list.h"

#include <fmt/format.h>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "core/text.h"
#include "platform/files.h"
#include "updater/manager.h"

namespace corvane::updater {
namespace fs = std::filesystem;

namespace {

// A list is a few kilobytes; an archive entry larger than this is not one.
constexpr std::size_t kMaxListBytes = 64u << 20;

// Only the first two bytes are looked at, so any payload that begins with PK takes the archive
// path.
bool isZip(std::string_view bytes) { return bytes.size() >= 2 && bytes.starts_with("PK"); }

// Reads the entry in 32 KiB chunks until a read returns 0. A read error or the size limit ends it
// with a failure.
core::Result<std::string> readEntry(archive::ZipReader& zip, const archive::ZipEntry& entry) {
  auto reader = zip.openEntry(entry);
  if (!reader) return std::unexpected(reader.error());
  std::string out;
  std::vector<char> buf(32 * 1024);
  for (;;) {
    auto n = (*reader)->read(buf.data(), buf.size());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // The limit is checked before appending, so the text held never exceeds kMaxListBytes.
    if (out.size() + *n > kMaxListBytes) return core::fail("entrada grande demais");
    out.append(buf.data(), *n);
  }
}

}  // namespace

core::Status extractServerListZip(const fs::path& archivePath, const fs::path& dest) {
  auto zip = archive::ZipReader::open(archivePath);
  if (!zip) return core::fail(core::wrap("serverlist.zip inválido", zip.error()));
  const archive::ZipEntry* chosen = nullptr;
  for (const auto& e : (*zip)->entries()) {
    // Directories are skipped. The last element is cut after either separator and lowered, so
    // Data\ServerList.TXT matches.
    if (e.isDirectory) continue;
    const auto slash = e.name.find_last_of("/\\");
    const std::string last =
        core::toLower(slash == std::string::npos ? e.name : e.name.substr(slash + 1));
    // The strict less-than keeps the first of equal lengths: serverlist.txt (14 characters) wins
    // over a/serverlist.txt (16).
    if (last == "serverlist.txt" && (chosen == nullptr || e.name.size() < chosen->name.size()))
      chosen = &e;
  }
  if (chosen == nullptr) return core::fail("serverlist.zip não contém serverlist.txt");
  // chosen points into the reader's entry list, so the archive stays open while the entry is read.
  auto bytes = readEntry(**zip, *chosen);
  if (!bytes) return std::unexpected(bytes.error());
  // Nothing touches the destination until the entry has been read whole within the limit.
  if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
  return platform::writeFileAtomic(dest, *bytes, 0644);
}

core::Status installServerListPayload(const fs::path& file, const fs::path& dest) {
  auto bytes = platform::readFile(file);
  if (!bytes) return std::unexpected(bytes.error());
  // The whole file is read only to look at its start; an archive is then reopened by path.
  if (isZip(*bytes)) return extractServerListZip(file, dest);
  if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
  return platform::writeFileAtomic(dest, *bytes, 0644);
}

core::Status Manager::syncServerList(const core::Context& ctx, ProgressQueue* queue) {
  const std::string base = core::trim(baseURL());
  // An empty or whitespace-only base URL fails before any progress event or request.
  if (base.empty()) return core::fail("URL de updates não configurada");
  const fs::path dest = (installPath() / kServerListPath).lexically_normal();
  if (queue != nullptr)
    emit(queue, progressEvent(kStateDownloading, "Atualizando lista de servidores...", 98));
  trace("SyncServerList GET " + base + "serverlist.txt");
  // Signed like the other indexes when update keys are configured: the list
  // names the servers the game connects to.
  auto body = fetchIndex(ctx, "serverlist.txt", std::chrono::seconds(45));
  // A failed fetch leaves the installed list and its folder untouched.
  if (!body) return core::fail(core::wrap("baixar serverlist", body.error()));
  // An empty body is refused, so an empty answer never replaces an existing list.
  if (body->empty()) return core::fail("serverlist vazia no servidor");
  // Only an accepted list makes its folder.
  if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;

  // The fetched bytes wait beside the list; whatever happens, they go.
  const fs::path part = core::withSuffix(dest, ".part");
  std::error_code ec;
  // A leftover .part from an earlier run is removed first. Errors go into ec and are ignored, as
  // with the removal after installing.
  fs::remove(part, ec);
  if (auto st = platform::writeFileAtomic(part, *body, 0644); !st) return st;
  // Installation reads the .part back, so the zip check and extraction work on the bytes as
  // written to disk.
  auto installed = installServerListPayload(part, dest);
  fs::remove(part, ec);
  // The install error is returned only after the .part has gone.
  if (!installed) return installed;
  logToFile("serverlist atualizada: " + core::pathToUtf8(dest));
  return {};
}

}  // namespace corvane::updater
