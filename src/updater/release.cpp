/*
 * Parses and writes the signed release record, and keeps the highest accepted release version on
 * disk. decodeRelease refuses the whole record at the first bad field, with a Portuguese sentence
 * naming it. encodeRelease writes the fields back, with digests already lower-cased by decoding.
 * readAcceptedRelease and raiseAcceptedRelease share acceptedReleasePath, and raising reads the
 * stored value first, so the stored version never goes down.
 */
#include "updater/release.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_number.h"
#include "platform/files.h"

namespace corvane::updater {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool knownIndex(std::string_view name) {
  return std::ranges::find(kReleaseIndexes, name) != std::end(kReleaseIndexes);
}

bool isHexDigest(const std::string& s) {
  // Exactly 64 characters, each 0-9, a-f or A-F; a digest with a prefix or spaces is refused.
  return s.size() == 64 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower(std::string s) {
  // Only A-F are lowered, because isHexDigest has already limited the text to hex digits.
  for (char& c : s) c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

}  // namespace

core::Result<Release> decodeRelease(std::string_view text) {
  // Parsing without exceptions gives a discarded value on malformed text. That value is not an
  // object, so bad JSON and a non-object both fail here.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return core::fail("release.json inválido: não é um objeto JSON");
  Release r;
  const auto version = j.contains("version") ? core::integerOf(j["version"]) : std::nullopt;
  // The is_number_integer check also refuses any value that is not a JSON integer, whatever
  // integerOf returned for it.
  if (!version || *version <= 0 || !j["version"].is_number_integer())
    return core::fail("release.json inválido: versão ausente ou inválida");
  r.version = *version;
  const auto published =
      j.contains("published_at") ? core::integerOf(j["published_at"]) : std::nullopt;
  if (!published || !j["published_at"].is_number_integer())
    return core::fail("release.json inválido: published_at ausente ou inválido");
  r.publishedAt = *published;
  if (j.contains("expires_at") && !j["expires_at"].is_null()) {
    const auto expires = core::integerOf(j["expires_at"]);
    // A null expires_at counts as absent. An expiry equal to published_at is refused, so it must
    // be strictly later.
    if (!expires || !j["expires_at"].is_number_integer() || *expires <= r.publishedAt)
      return core::fail("release.json inválido: expires_at inválido");
    r.expiresAt = *expires;
  }
  if (!j.contains("indexes") || !j["indexes"].is_object() || j["indexes"].empty())
    return core::fail("release.json inválido: lista de índices ausente");
  for (const auto& [name, hash] : j["indexes"].items()) {
    if (!knownIndex(name)) return core::fail("release.json inválido: índice desconhecido " + name);
    if (!hash.is_string() || !isHexDigest(hash.get<std::string>()))
      return core::fail("release.json inválido: hash inválido para " + name);
    // Stored lower-case, so encodeRelease writes lower-case digests whatever case the publisher
    // used.
    r.hashes[name] = lower(hash.get<std::string>());
  }
  return r;
}

std::string encodeRelease(const Release& r) {
  json indexes = json::object();
  for (const auto& [name, hash] : r.hashes) indexes[name] = hash;
  json j{{"version", r.version}, {"published_at", r.publishedAt}};
  if (r.expiresAt) j["expires_at"] = *r.expiresAt;
  j["indexes"] = std::move(indexes);
  return j.dump(1) + "\n";
}

fs::path acceptedReleasePath(const fs::path& installPath) {
  return installPath / "corvane_data" / "accepted_release.json";
}

std::int64_t readAcceptedRelease(const fs::path& installPath) {
  auto text = platform::readFile(acceptedReleasePath(installPath));
  // A missing or unreadable record, or one over 4096 bytes, counts as version 0.
  if (!text || text->size() > 4096) return 0;
  const json j = json::parse(*text, nullptr, false);
  // Negative stored versions clamp to 0.
  return std::max<std::int64_t>(0, core::integerMember(j, "version"));
}

core::Status raiseAcceptedRelease(const fs::path& installPath, std::int64_t version) {
  // An equal or lower version succeeds without writing, so accepting the same release twice
  // changes nothing.
  if (version <= readAcceptedRelease(installPath)) return {};
  const fs::path file = acceptedReleasePath(installPath);
  // corvane_data is created first, since it may not exist before the first accepted release.
  if (auto st = platform::createFolders(file.parent_path(), 0755); !st) return st;
  return platform::writeFileAtomic(file, json{{"version", version}}.dump() + "\n", 0644);
}

}  // namespace corvane::updater
