#include "publish.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "crypto/crypto.h"
#include "platform/files.h"
#include "updater/release.h"

namespace corvane::publish {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct FileInfo {
  std::int64_t size = 0;
  std::string hash;
};

// Relative path ('/'-separated) → size and hash, for every regular file.
core::Result<std::map<std::string, FileInfo>> scan(const fs::path& root,
                                                   std::vector<std::string>* dirs) {
  std::map<std::string, FileInfo> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = core::pathToGenericUtf8(it->path().lexically_relative(root));
    if (it->is_directory()) {
      if (dirs) dirs->push_back(rel);
      continue;
    }
    if (!it->is_regular_file()) continue;
    auto hash = crypto::sha256FileHex(it->path());
    if (!hash) return std::unexpected(hash.error());
    files[rel] = {static_cast<std::int64_t>(it->file_size()), *hash};
  }
  if (ec) return core::fail("ler " + core::pathToUtf8(root) + ": " + ec.message());
  return files;
}

// The name a file is written under before it is renamed into place: in the same
// folder (so the rename is one step), hidden, and the same on every run, so a
// run that died half-way leaves nothing the next one does not overwrite.
fs::path temporaryFor(const fs::path& dest) {
  fs::path name = ".";
  name += dest.filename();
  name += ".publishing";
  return dest.parent_path() / name;
}

core::Status renameIntoPlace(const fs::path& tmp, const fs::path& dest, const std::string& rel) {
  std::error_code ec;
  fs::rename(tmp, dest, ec);
  if (!ec) return {};
  fs::remove(tmp, ec);
  return core::fail("colocar " + rel + ": " + ec.message());
}

// Copies a client file to the host so that it appears whole under its name.
core::Status placeFile(const fs::path& from, const fs::path& output, const std::string& rel) {
  const fs::path dest = output / core::pathFromUtf8(rel);
  if (auto st = platform::createFolders(dest.parent_path(), 0755); !st) return st;
  const fs::path tmp = temporaryFor(dest);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return core::fail("copiar " + rel + ": " + ec.message());
  }
  return renameIntoPlace(tmp, dest, rel);
}

// Writes a package (zip) of the given client files under `name` in the host,
// renamed into place once complete; answers its index entry.
core::Result<json> package(const fs::path& client, const fs::path& out, const std::string& name,
                           std::int64_t version, const std::vector<std::string>& rels) {
  const fs::path path = out / core::pathFromUtf8(name);
  const fs::path tmp = temporaryFor(path);
  auto built = [&]() -> core::Result<json> {
    auto zip = archive::ZipWriter::create(tmp);
    if (!zip) return std::unexpected(zip.error());
    for (const auto& rel : rels) {
      if (auto st = (*zip)->addFile(rel, client / core::pathFromUtf8(rel)); !st)
        return std::unexpected(st.error());
    }
    if (auto st = (*zip)->close(); !st) return std::unexpected(st.error());
    auto hash = crypto::sha256FileHex(tmp);
    if (!hash) return std::unexpected(hash.error());
    std::error_code ec;
    const auto size = fs::file_size(tmp, ec);
    if (ec) return core::fail("ler " + name + ": " + ec.message());
    return json{{"version", version}, {"file", name}, {"size", size}, {"hash", *hash}};
  }();
  if (!built) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return built;
  }
  if (auto st = renameIntoPlace(tmp, path, name); !st) return std::unexpected(st.error());
  return built;
}

// The files the manifest already in the host lists (none when there is no
// readable one).
std::set<std::string> listedBefore(const fs::path& output) {
  std::set<std::string> rels;
  auto text = platform::readFile(output / "manifest.json");
  if (!text) return rels;
  const json parsed = json::parse(*text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("files") || !parsed["files"].is_object()) return rels;
  for (const auto& [rel, entry] : parsed["files"].items()) rels.insert(rel);
  return rels;
}

// Whether a path read from the old manifest may be deleted: inside the host
// folder, and none of the index files or their signatures.
bool removable(const std::string& rel) {
  const fs::path p = core::pathFromUtf8(rel);
  if (rel.empty() || p.is_absolute() || p.has_root_name()) return false;
  for (const auto& part : p) {
    if (part == ".." || part == ".") return false;
  }
  for (const char* index : {"manifest.json", "patches.json", "version.sw", "release.json"}) {
    if (rel == index || rel == std::string(index) + ".sig") return false;
  }
  return rel != "serverlist.txt.sig";
}

// Removes a file and then the folders its removal left empty, up to the host
// folder. Answers false when there was no file to remove (already gone, or a
// folder of the new client now).
core::Result<bool> removeStale(const fs::path& output, const std::string& rel) {
  std::error_code ec;
  const fs::path file = output / core::pathFromUtf8(rel);
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  fs::remove(file, ec);
  if (ec) return core::fail("remover " + rel + ": " + ec.message());
  for (fs::path dir = core::pathFromUtf8(rel).parent_path(); !dir.empty();
       dir = dir.parent_path()) {
    if (!fs::is_empty(output / dir, ec) || ec) break;
    fs::remove(output / dir, ec);
  }
  return true;
}

}  // namespace

core::Status publishClient(const PublishOptions& o) {
  if (o.version <= 0) return core::fail("versão inválida");
  auto step = [&](PublishStep::Kind kind, const std::string& rel) {
    if (o.observe) o.observe(PublishStep{kind, rel});
  };
  std::vector<std::string> dirs;
  auto files = scan(o.client, &dirs);
  if (!files) return std::unexpected(files.error());
  if (auto st = platform::createFolders(o.output, 0755); !st) return st;
  const std::set<std::string> before = listedBefore(o.output);

  // First the content: the client files, then the packages. Nothing that an
  // index in the host lists yet changes other than by a whole-file rename.
  json manifest{{"version", o.version}, {"files", json::object()}, {"dirs", dirs}};
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  std::vector<std::string> all;
  for (const auto& [rel, info] : *files) {
    manifest["files"][rel] = {
        {"path", rel}, {"size", info.size}, {"hash", info.hash}, {"updatedAt", now}};
    all.push_back(rel);
    if (auto st = placeFile(o.client / core::pathFromUtf8(rel), o.output, rel); !st) return st;
    step(PublishStep::Kind::Placed, rel);
  }

  // The index keeps the packages of earlier versions already published here.
  json index{{"patches", json::array()}};
  if (auto old = platform::readFile(o.output / "patches.json")) {
    const json parsed = json::parse(*old, nullptr, false);
    if (parsed.is_object()) index = parsed;
  }
  if (o.fullPackage) {
    const std::string name = "full_v" + std::to_string(o.version) + ".vpak";
    auto full = package(o.client, o.output, name, o.version, all);
    if (!full) return std::unexpected(full.error());
    step(PublishStep::Kind::Placed, name);
    index["full"] = *full;
  }
  if (o.previous) {
    auto older = scan(*o.previous, nullptr);
    if (!older) return std::unexpected(older.error());
    std::vector<std::string> changed;
    for (const auto& [rel, info] : *files) {
      const auto it = older->find(rel);
      if (it == older->end() || it->second.hash != info.hash) changed.push_back(rel);
    }
    const std::string name = "update_v" + std::to_string(o.version) + ".vpak";
    auto update = package(o.client, o.output, name, o.version, changed);
    if (!update) return std::unexpected(update.error());
    step(PublishStep::Kind::Placed, name);
    json patches = json::array();
    for (const auto& p : index.value("patches", json::array())) {
      if (p.value("version", std::int64_t{0}) != o.version) patches.push_back(p);
    }
    patches.push_back(*update);
    index["patches"] = patches;
  }

  // Then the indexes, each replaced in one step; version.sw last, so a version
  // it names always has its manifest and packages in place.
  const std::pair<const char*, std::string> indexes[] = {
      {"patches.json", index.dump(1)},
      {"manifest.json", manifest.dump(1)},
      {"version.sw", std::to_string(o.version) + "\n"},
  };
  for (const auto& [name, text] : indexes) {
    if (o.signingKey != nullptr) {
      const std::string sig = std::string(name) + ".sig";
      if (auto st = writeSignature(o.output / core::pathFromUtf8(sig), text, *o.signingKey); !st)
        return st;
      step(PublishStep::Kind::Placed, sig);
    }
    if (auto st = platform::writeFileAtomic(o.output / core::pathFromUtf8(name), text, 0644); !st)
      return st;
    step(PublishStep::Kind::Placed, name);
  }
  // The server list is the host's own file (not the publisher's): signed as it
  // stands, so that a host that serves one keeps serving it signed.
  if (o.signingKey != nullptr && fs::is_regular_file(o.output / "serverlist.txt")) {
    if (auto st = signFile(o.output / "serverlist.txt", *o.signingKey); !st) return st;
    step(PublishStep::Kind::Placed, "serverlist.txt.sig");
  }
  // Last of the indexes, the release record that binds them: every index it
  // names is already in place when a reader finds it.
  if (o.signingKey != nullptr) {
    updater::Release release;
    release.version = o.version;
    release.publishedAt = now;
    if (o.expiresInDays) release.expiresAt = now + *o.expiresInDays * 86400;
    for (const auto& [name, text] : indexes) release.hashes[name] = crypto::sha256Hex(text);
    if (fs::is_regular_file(o.output / "serverlist.txt")) {
      auto list = crypto::sha256FileHex(o.output / "serverlist.txt");
      if (!list) return std::unexpected(list.error());
      release.hashes["serverlist.txt"] = *list;
    }
    if (auto st = writeRelease(o.output, release, *o.signingKey); !st) return st;
    step(PublishStep::Kind::Placed, "release.json.sig");
    step(PublishStep::Kind::Placed, "release.json");
  }

  // Last, what the new client no longer has: no manifest in place lists it now.
  for (const auto& rel : before) {
    if (files->contains(rel) || !removable(rel)) continue;
    auto removed = removeStale(o.output, rel);
    if (!removed) return std::unexpected(removed.error());
    if (*removed) step(PublishStep::Kind::Removed, rel);
  }
  return {};
}

core::Result<std::string> newSigningKey(const fs::path& folder) {
  if (auto st = platform::createFolders(folder, 0700); !st) return std::unexpected(st.error());
  auto key = crypto::SigningKey::generate();
  if (!key) return std::unexpected(key.error());
  auto pem = key->toPem();
  if (!pem) return std::unexpected(pem.error());
  const fs::path path = folder / kSigningKeyFile;
  // Created new with its final mode: no moment in which another user could
  // read it, and an operator's existing key is never overwritten.
  auto file = platform::FileWriter::open(path, platform::FileWriter::Open::CreateNew, 0600);
  if (!file) return core::fail(core::wrap("criar " + core::pathToUtf8(path), file.error()));
  auto written = [&]() -> core::Status {
    if (auto st = file->write(*pem); !st) return st;
    if (auto st = file->sync(); !st) return st;
    return file->close();
  }();
  if (!written) {
    std::error_code ec;
    fs::remove(path, ec);
    return core::fail(core::wrap("gravar " + core::pathToUtf8(path), written.error()));
  }
  return key->publicKeyBase64();
}

core::Result<crypto::SigningKey> loadSigningKey(const fs::path& file) {
  auto pem = platform::readFile(file);
  if (!pem) return core::fail(core::wrap("ler " + core::pathToUtf8(file), pem.error()));
  auto key = crypto::SigningKey::fromPem(*pem);
  if (!key) return core::fail(core::wrap(core::pathToUtf8(file), key.error()));
  return key;
}

core::Status writeSignature(const fs::path& sigPath, std::string_view bytes,
                            const crypto::SigningKey& key) {
  auto sig = key.signBase64(crypto::bytesOf(bytes));
  if (!sig) return std::unexpected(sig.error());
  return platform::writeFileAtomic(sigPath, *sig + "\n", 0644);
}

core::Status writeRelease(const fs::path& folder, const updater::Release& release,
                          const crypto::SigningKey& key) {
  const std::string text = updater::encodeRelease(release);
  const fs::path file = folder / core::pathFromUtf8(updater::kReleaseFile);
  if (auto st = writeSignature(core::withSuffix(file, ".sig"), text, key); !st) return st;
  return platform::writeFileAtomic(file, text, 0644);
}

core::Status signFile(const fs::path& file, const crypto::SigningKey& key) {
  auto bytes = platform::readFile(file);
  if (!bytes) return core::fail(core::wrap("ler " + core::pathToUtf8(file), bytes.error()));
  if (auto st = writeSignature(core::withSuffix(file, ".sig"), *bytes, key); !st) return st;
  // An index replaced on its own (a new server list) goes into the folder's
  // release record too, which is signed anew: the launcher takes an index only
  // when the release lists its bytes.
  const std::string name = core::pathToUtf8(file.filename());
  const fs::path releaseFile = file.parent_path() / core::pathFromUtf8(updater::kReleaseFile);
  if (std::ranges::find(updater::kReleaseIndexes, name) == std::end(updater::kReleaseIndexes) ||
      !fs::is_regular_file(releaseFile)) {
    return {};
  }
  auto text = platform::readFile(releaseFile);
  if (!text) return core::fail(core::wrap("ler " + core::pathToUtf8(releaseFile), text.error()));
  auto release = updater::decodeRelease(*text);
  if (!release) return core::fail(core::wrap(core::pathToUtf8(releaseFile), release.error()));
  release->hashes[name] = crypto::sha256Hex(*bytes);
  return writeRelease(file.parent_path(), *release, key);
}

}  // namespace corvane::publish
