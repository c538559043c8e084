#include "updater/manifest.h"

#include <fmt/format.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "crypto/crypto.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string normalised(std::string_view rel) {
  std::string s = core::toLower(rel);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

constexpr std::string_view kServerList = "userdata/server/serverlist.txt";

}  // namespace

core::Result<Manifest> decodeManifest(std::string_view text) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) return core::fail("manifesto não é um objeto");
    Manifest m;
    m.Version = j.value("version", std::int64_t{0});
    if (j.contains("files") && j["files"].is_object()) {
      for (const auto& [rel, e] : j["files"].items()) {
        if (!e.is_object()) continue;
        m.Files[rel] = FileEntry{e.value("path", ""), e.value("size", std::int64_t{0}), e.value("hash", ""),
                                 e.value("updatedAt", std::int64_t{0})};
      }
    }
    if (j.contains("dirs") && j["dirs"].is_array()) {
      for (const auto& d : j["dirs"]) {
        if (d.is_string()) m.Dirs.push_back(d.get<std::string>());
      }
    }
    return m;
  } catch (const json::exception& e) {
    return core::fail(e.what());
  }
}

std::string lastPathElement(std::string_view rel) {
  const auto slash = rel.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

bool isEmptyEntry(const FileEntry& e) { return e.Size == 0 && (e.Hash.empty() || e.Hash == kEmptySha256); }

bool IsLauncherLayerPath(std::string_view rel) {
  const std::string p = normalised(rel);
  return p.starts_with("config/") || p.starts_with("launcher/") || p.starts_with("patcher/");
}

bool ShouldIgnore(std::string_view rel) {
  const std::string p = normalised(rel);
  if (p == kServerList) return false;
  if (p == "userdata" || p.starts_with("userdata/")) return true;
  for (const char* part : {"element/logs", "element/screenshots", "element/userdata", "launcher_debug.log",
                           "corvane_data", "output_updates", "creator.json", ".part"}) {
    if (p.find(part) != std::string::npos) return true;
  }
  const std::string name = lastPathElement(p);
  if ((name.starts_with("update_v") || name.starts_with("full_v")) && name.ends_with(".vpak")) return true;
  return name == "manifest.json" || name == "version.sw" || name == "patches.json";
}

bool ShouldIgnoreForApply(std::string_view rel, std::int64_t local, std::int64_t packageVersion) {
  if (normalised(rel) == kServerList) return local > 0 || packageVersion > 1;
  return ShouldIgnore(rel);
}

bool ShouldIgnoreForVerify(std::string_view rel, std::int64_t local) {
  if (normalised(rel) == kServerList) return local > 0;
  return ShouldIgnore(rel);
}

bool fastNeedsDownload(const fs::path& disk, const FileEntry& e) {
  std::error_code ec;
  const auto size = fs::file_size(disk, ec);
  if (ec) return true;
  return isEmptyEntry(e) ? size != 0 : static_cast<std::int64_t>(size) != e.Size;
}

core::Result<std::string> ComputeSHA256Progress(const fs::path& file, const HashProgress& progress) {
  crypto::Sha256 h;
  auto st = platform::readInBlocks(file, 1 << 20, [&](std::string_view block) {
    h.update(block);
    if (progress) progress(static_cast<std::int64_t>(block.size()));
  });
  if (!st) return std::unexpected(st.error());
  return crypto::toHex(h.finish());
}

core::Status VerifyFileProgress(const fs::path& file, const FileEntry& e, const HashProgress& progress) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return core::fail(core::wrap("arquivo ausente", core::Error(ec.message())));
  if (size == 0) return isEmptyEntry(e) ? core::Status{} : core::fail("arquivo vazio");
  if (static_cast<std::int64_t>(size) != e.Size) {
    return core::fail(fmt::format("tamanho incorreto: esperado {} bytes, obtido {} bytes", e.Size, size));
  }
  if (e.Hash.empty()) return {};
  auto got = ComputeSHA256Progress(file, progress);
  if (!got) return core::fail(core::wrap("falha ao calcular hash", got.error()));
  if (*got != e.Hash) return core::fail(fmt::format("hash incorreto: esperado {}, obtido {}", e.Hash, *got));
  return {};
}

}  // namespace corvane::updater
