/*
 * Decodes the host's manifest.json into a Manifest and holds the path rules an update follows.
 * Every rule first reduces a path to its cleaned, lower-cased form through cleanRelativePath, so
 * "Config\\a\\..\\x" and "config/x" are judged alike, and a path with no clean form counts as
 * ignored. The server list is carved out of the userdata folder, and ShouldIgnoreForApply and
 * ShouldIgnoreForVerify decide it by the installed version. The size and hash checks compare a
 * file on disk with its entry, and the hash is read only after the size matches.
 */
#include "updater/manifest.h"

#include <fmt/format.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The cleaned path, lower-cased: the form every rule looks at. A path that has
// no place inside its root reads as empty.
std::string normalised(std::string_view rel) {
  // value_or("") turns an unplaceable path into the empty string, which ShouldIgnore treats as
  // ignored and IsLauncherLayerPath as outside the layer.
  return core::toLower(cleanRelativePath(rel).value_or(""));
}

// Compared with the normalised form, so it must stay lower-case and written with "/".
constexpr std::string_view kServerList = "userdata/server/serverlist.txt";

}  // namespace

core::Result<Manifest> decodeManifest(std::string_view text) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) return core::fail("manifesto não é um objeto");
    Manifest m;
    m.version = core::integerMember(j, "version");
    if (j.contains("files") && j["files"].is_object()) {
      // The keys of "files" become the map's keys exactly as the host wrote them, uncleaned; an
      // entry that is not an object is dropped instead of failing the whole manifest.
      for (const auto& [rel, e] : j["files"].items()) {
        if (!e.is_object()) continue;
        // A missing "path" or "hash" reads as an empty string; an empty hash leaves only the size
        // to be checked.
        m.files[rel] = FileEntry{e.value("path", ""), core::integerMember(e, "size"),
                                 e.value("hash", ""), core::integerMember(e, "updatedAt")};
      }
    }
    // A "dirs" that is not an array is ignored, and so is any element that is not a string.
    if (j.contains("dirs") && j["dirs"].is_array()) {
      for (const auto& d : j["dirs"]) {
        if (d.is_string()) m.dirs.push_back(d.get<std::string>());
      }
    }
    return m;
  } catch (const json::exception& e) {
    return core::fail(e.what());
  }
}

std::optional<std::string> cleanRelativePath(std::string_view rel) {
  // Only the first character is checked for a root; a separator later on only splits elements.
  if (rel.empty() || rel.front() == '/' || rel.front() == '\\') return std::nullopt;  // rooted
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The "<=" also takes the element after the last separator (empty after a trailing slash, which
  // is skipped). For example, "a/../b" gives [a], then [], then [b], and so "b"; "../x" is refused
  // at its first element.
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;  // climbs out of its root
      parts.pop_back();
      continue;
    }
    // A drive ("C:") or a Windows data stream ("a.txt:x"): never a plain
    // client file.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    parts.push_back(part);
  }
  // "." or "a/.." leaves no element, so there is no file to name.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string lastPathElement(std::string_view rel) {
  // Both separators count, so "a\\b/c" gives "c".
  const auto slash = rel.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

bool isEmptyEntry(const FileEntry& e) {
  // An empty entry may carry no hash or the hash of empty content; both forms are treated alike.
  return e.size == 0 && (e.hash.empty() || e.hash == kEmptySha256);
}

bool isLauncherLayerFolder(std::string_view element) {
  const std::string e = core::toLower(element);
  return e == "config" || e == "launcher" || e == "patcher";
}

bool IsLauncherLayerPath(std::string_view rel) {
  const std::string p = normalised(rel);
  const auto slash = p.find('/');
  // Only the first element decides, and it needs a following "/": a bare root file named "config"
  // is not a layer path.
  return slash != std::string::npos && isLauncherLayerFolder(std::string_view(p).substr(0, slash));
}

bool ShouldIgnore(std::string_view rel) {
  const std::string p = normalised(rel);
  if (p.empty()) return true;  // no place inside the client: never touched
  // Tested before the userdata rule, which would otherwise ignore the server list.
  if (p == kServerList) return false;
  if (p == "userdata" || p.starts_with("userdata/")) return true;
  for (const char* part :
       {"element/logs", "element/screenshots", "element/userdata", "launcher_debug.log",
        "corvane_data", "output_updates", "creator.json", ".part"}) {
    // These are substring matches anywhere in the path, so for example any name that contains
    // ".part" is ignored.
    if (p.find(part) != std::string::npos) return true;
  }
  const std::string name = lastPathElement(p);
  // Package files are ignored in any folder, judged by the last element only.
  if ((name.starts_with("update_v") || name.starts_with("full_v")) && name.ends_with(".vpak"))
    return true;
  return name == "manifest.json" || name == "version.sw" || name == "patches.json";
}

bool ShouldIgnoreForApply(std::string_view rel, std::int64_t local, std::int64_t packageVersion) {
  // Applied only while nothing is installed and the package is the first: local 0 with package 1
  // applies it, local 0 with package 2 ignores it.
  if (normalised(rel) == kServerList) return local > 0 || packageVersion > 1;
  return ShouldIgnore(rel);
}

bool ShouldIgnoreForVerify(std::string_view rel, std::int64_t local) {
  // Verified only while local is 0 or below.
  if (normalised(rel) == kServerList) return local > 0;
  return ShouldIgnore(rel);
}

bool fastNeedsDownload(const fs::path& disk, const FileEntry& e) {
  std::error_code ec;
  const auto size = fs::file_size(disk, ec);
  // A missing or unreadable file counts as needing a download.
  if (ec) return true;
  return isEmptyEntry(e) ? size != 0 : static_cast<std::int64_t>(size) != e.size;
}

core::Result<std::string> ComputeSHA256Progress(const fs::path& file, const HashProgress& progress,
                                                const core::Context& ctx) {
  crypto::Sha256 h;
  // 1 << 20 gives the 1 MiB blocks; an empty progress callback is skipped.
  auto st = platform::readInBlocks(
      file, 1 << 20,
      [&](std::string_view block) {
        h.update(block);
        if (progress) progress(static_cast<std::int64_t>(block.size()));
      },
      ctx);
  // The read's own error is passed on, including the one from a context that ended.
  if (!st) return std::unexpected(st.error());
  return crypto::toHex(h.finish());
}

core::Status VerifyFileProgress(const fs::path& file, const FileEntry& e,
                                const HashProgress& progress, const core::Context& ctx) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return core::fail(core::wrap("arquivo ausente", core::Error(ec.message())));
  // A zero-size file passes only against an empty entry; against any other entry it is reported as
  // empty before the sizes are compared.
  if (size == 0) return isEmptyEntry(e) ? core::Status{} : core::fail("arquivo vazio");
  if (static_cast<std::int64_t>(size) != e.size) {
    return core::fail(
        fmt::format("tamanho incorreto: esperado {} bytes, obtido {} bytes", e.size, size));
  }
  // Without a hash, a matching size is enough, and the file is not read.
  if (e.hash.empty()) return {};
  auto got = ComputeSHA256Progress(file, progress, ctx);
  if (!got) return core::fail(core::wrap("falha ao calcular hash", got.error()));
  // Compared as exact strings, so the entry's hex must be written in the same case that
  // crypto::toHex produces.
  if (*got != e.hash)
    return core::fail(fmt::format("hash incorreto: esperado {}, obtido {}", e.hash, *got));
  return {};
}

}  // namespace corvane::updater
