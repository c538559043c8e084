#include "publish.h"

#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "crypto/crypto.h"
#include "platform/files.h"

namespace corvane::publish {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct FileInfo {
  std::int64_t size = 0;
  std::string hash;
};

// Relative path ('/'-separated) → size and hash, for every regular file.
core::Result<std::map<std::string, FileInfo>> scan(const fs::path& root, std::vector<std::string>* dirs) {
  std::map<std::string, FileInfo> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_directory()) {
      if (dirs) dirs->push_back(rel);
      continue;
    }
    if (!it->is_regular_file()) continue;
    auto hash = crypto::sha256FileHex(it->path());
    if (!hash) return std::unexpected(hash.error());
    files[rel] = {static_cast<std::int64_t>(it->file_size()), *hash};
  }
  if (ec) return core::fail("ler " + root.string() + ": " + ec.message());
  return files;
}

core::Result<json> package(const fs::path& client, const fs::path& out, const std::string& name,
                           std::int64_t version, const std::vector<std::string>& rels) {
  const fs::path path = out / name;
  auto zip = archive::ZipWriter::create(path.string());
  if (!zip) return std::unexpected(zip.error());
  for (const auto& rel : rels) {
    if (auto st = (*zip)->addFile(rel, (client / rel).string()); !st) return std::unexpected(st.error());
  }
  if (auto st = (*zip)->close(); !st) return std::unexpected(st.error());
  auto hash = crypto::sha256FileHex(path);
  if (!hash) return std::unexpected(hash.error());
  return json{{"version", version}, {"file", name}, {"size", fs::file_size(path)}, {"hash", *hash}};
}

}  // namespace

core::Status publishClient(const PublishOptions& o) {
  if (o.version <= 0) return core::fail("versão inválida");
  std::vector<std::string> dirs;
  auto files = scan(o.client, &dirs);
  if (!files) return std::unexpected(files.error());
  if (auto st = platform::createFolders(o.output, 0755); !st) return st;

  json manifest{{"version", o.version}, {"files", json::object()}, {"dirs", dirs}};
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  std::vector<std::string> all;
  for (const auto& [rel, info] : *files) {
    manifest["files"][rel] = {{"path", rel}, {"size", info.size}, {"hash", info.hash}, {"updatedAt", now}};
    all.push_back(rel);
    const fs::path dest = o.output / rel;
    if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
    std::error_code ec;
    fs::copy_file(o.client / rel, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) return core::fail("copiar " + rel + ": " + ec.message());
  }

  // The index keeps the packages of earlier versions already published here.
  json index{{"patches", json::array()}};
  if (auto old = platform::readFile(o.output / "patches.json")) {
    const json parsed = json::parse(*old, nullptr, false);
    if (parsed.is_object()) index = parsed;
  }
  if (o.fullPackage) {
    auto full = package(o.client, o.output, "full_v" + std::to_string(o.version) + ".vpak", o.version, all);
    if (!full) return std::unexpected(full.error());
    index["full"] = *full;
  }
  if (o.previous) {
    auto before = scan(*o.previous, nullptr);
    if (!before) return std::unexpected(before.error());
    std::vector<std::string> changed;
    for (const auto& [rel, info] : *files) {
      const auto it = before->find(rel);
      if (it == before->end() || it->second.hash != info.hash) changed.push_back(rel);
    }
    auto update = package(o.client, o.output, "update_v" + std::to_string(o.version) + ".vpak", o.version, changed);
    if (!update) return std::unexpected(update.error());
    json patches = json::array();
    for (const auto& p : index.value("patches", json::array())) {
      if (p.value("version", std::int64_t{0}) != o.version) patches.push_back(p);
    }
    patches.push_back(*update);
    index["patches"] = patches;
  }
  if (auto st = platform::writeFileAtomic(o.output / "manifest.json", manifest.dump(1), 0644); !st) return st;
  if (auto st = platform::writeFileAtomic(o.output / "patches.json", index.dump(1), 0644); !st) return st;
  return platform::writeFileAtomic(o.output / "version.sw", std::to_string(o.version) + "\n", 0644);
}

}  // namespace corvane::publish
