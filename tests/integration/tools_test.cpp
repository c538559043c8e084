// The test tools themselves: corvane-publish over a live host folder, looked at
// after each step (the update host's own behaviour is in update_host_test.cpp).
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "crypto/signature.h"
#include "publish.h"
#include "support/temp_dir.h"
#include "updater/manifest.h"
#include "updater/patches.h"
#include "updater/release.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// --- corvane-publish over a live host folder ---

std::string randomBytes(std::mt19937& gen, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string hashOf(const fs::path& p) { return crypto::sha256FileHex(p).value(); }

// What a player could read from the host right now, checked against the rules
// that keep an update from it sound. `next` is the client being published.
void expectConsistent(const fs::path& host, const fs::path& next, std::int64_t nextVersion) {
  if (fs::exists(host / "patches.json")) {
    auto index = updater::decodePatchesIndex(testing::readText(host / "patches.json"));
    ASSERT_TRUE(index) << index.error().message();
    std::vector<updater::PatchEntry> packages = index->patches;
    if (index->full) packages.push_back(*index->full);
    for (const auto& p : packages) {
      const fs::path file = host / core::pathFromUtf8(p.file);
      ASSERT_TRUE(fs::is_regular_file(file))
          << "patches.json lists " << p.file << ", which is not there";
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), p.size) << p.file;
      EXPECT_EQ(hashOf(file), p.hash) << p.file;
    }
  }
  if (!fs::exists(host / "manifest.json")) {
    EXPECT_FALSE(fs::exists(host / "version.sw")) << "version.sw before any manifest";
    return;
  }
  auto manifest = updater::decodeManifest(testing::readText(host / "manifest.json"));
  ASSERT_TRUE(manifest) << manifest.error().message();

  if (fs::exists(host / "version.sw")) {
    const std::int64_t named = std::stoll(testing::readText(host / "version.sw"));
    EXPECT_GE(manifest->version, named)
        << "version.sw names a version whose manifest is not in place";
  }
  for (const auto& [rel, e] : manifest->files) {
    const fs::path onHost = host / core::pathFromUtf8(rel);
    ASSERT_TRUE(fs::is_regular_file(onHost))
        << "the manifest lists " << rel << ", which is not there";
    const bool listed =
        static_cast<std::int64_t>(fs::file_size(onHost)) == e.size && hashOf(onHost) == e.hash;
    if (manifest->version == nextVersion) {
      EXPECT_TRUE(listed) << rel << " is not the file the new manifest lists";
    } else {
      // Under the old manifest a file may already be the new one (the updater's
      // hash check turns it away), but it is always one of the two, whole.
      const fs::path inNext = next / core::pathFromUtf8(rel);
      const bool isNew = fs::exists(inNext) && hashOf(onHost) == hashOf(inNext);
      EXPECT_TRUE(listed || isNew) << rel << " is neither the listed file nor the new one";
    }
  }
}

std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> rels;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file())
      rels.insert(core::pathToGenericUtf8(e.path().lexically_relative(root)));
  }
  return rels;
}

TEST(PublishOverALiveHost, TheHostIsConsistentAfterEveryStep) {
  testing::TempDir v1, v2, host;
  std::mt19937 gen(7);
  const std::string models = randomBytes(gen, 200000);
  const std::map<std::string, std::string> first = {
      {"x64/game.exe", "MZ" + randomBytes(gen, 50000)},
      {"data/models.pck", models},
      {"data/notes.txt", "v1 notes"},
      {"old/gone.txt", "only in v1"},
  };
  const std::map<std::string, std::string> second = {
      {"x64/game.exe", "MZ" + randomBytes(gen, 60000)},  // changed, and of another size
      {"data/models.pck", models},                       // the same
      {"data/notes.txt", "v2 notes"},                    // changed, same folder
      {"data/new/added.bin", randomBytes(gen, 3000)},    // added
  };
  for (const auto& [rel, bytes] : first) testing::writeText(v1 / rel, bytes);
  for (const auto& [rel, bytes] : second) testing::writeText(v2 / rel, bytes);

  std::vector<publish::PublishStep> steps;
  auto observe = [&](const fs::path& next, std::int64_t version) {
    return [&steps, &host, next, version](const publish::PublishStep& s) {
      SCOPED_TRACE("after " + s.path);
      steps.push_back(s);
      expectConsistent(host.path(), next, version);
    };
  };
  publish::PublishOptions o1{v1.path(), host.path(), 1, std::nullopt, true, observe(v1.path(), 1)};
  ASSERT_TRUE(publish::publishClient(o1));
  steps.clear();

  // A player half-way through downloading a file that v2 replaces keeps reading
  // the v1 bytes: the file is replaced by a new one, never rewritten in place.
  std::ifstream downloading(host / "x64" / "game.exe", std::ios::binary);
  ASSERT_TRUE(downloading.is_open());
  char firstBytes[1000];
  downloading.read(firstBytes, sizeof firstBytes);

  // The file that v2 drops stays until the manifest in place stops listing it.
  bool goneWhileListed = false;
  auto watchGone = [&, inner = observe(v2.path(), 2)](const publish::PublishStep& s) {
    inner(s);
    const auto listed = updater::decodeManifest(testing::readText(host / "manifest.json"))->files;
    if (!fs::exists(host / "old" / "gone.txt") && listed.contains("old/gone.txt"))
      goneWhileListed = true;
  };
  publish::PublishOptions o2{v2.path(), host.path(), 2, v1.path(), true, watchGone};
  ASSERT_TRUE(publish::publishClient(o2));
  EXPECT_FALSE(goneWhileListed);
  const std::string rest{std::istreambuf_iterator<char>(downloading),
                         std::istreambuf_iterator<char>()};
  EXPECT_TRUE(std::string(firstBytes, sizeof firstBytes) + rest == first.at("x64/game.exe"))
      << "a download under way saw the file change";

  // The order: every content file, then patches.json, manifest.json and
  // version.sw, then the removal.
  using Kind = publish::PublishStep::Kind;
  std::vector<std::string> order;
  for (const auto& s : steps) order.push_back((s.kind == Kind::Removed ? "-" : "") + s.path);
  const std::vector<std::string> expected = {
      "data/models.pck", "data/new/added.bin", "data/notes.txt", "x64/game.exe", "full_v2.vpak",
      "update_v2.vpak",  "patches.json",       "manifest.json",  "version.sw",   "-old/gone.txt",
  };
  EXPECT_EQ(order, expected);

  // Afterwards: the new client byte for byte, the packages and indexes, the
  // old folder gone with its file, and no temporary file left behind.
  for (const auto& [rel, bytes] : second)
    EXPECT_TRUE(testing::readText(host / rel) == bytes) << rel;
  const std::set<std::string> onHost = filesUnder(host.path());
  std::set<std::string> wanted = {"full_v1.vpak", "full_v2.vpak",  "update_v2.vpak",
                                  "patches.json", "manifest.json", "version.sw"};
  for (const auto& [rel, bytes] : second) wanted.insert(rel);
  EXPECT_EQ(onHost, wanted);
  EXPECT_FALSE(fs::exists(host / "old"));
  EXPECT_EQ(testing::readText(host / "version.sw"), "2\n");
}

TEST(PublishSigned, EachSignatureIsReplacedJustBeforeItsIndexAndSignsItsExactBytes) {
  testing::TempDir keys, v1, v2, host;
  auto pub = publish::newSigningKey(keys / "k");
  ASSERT_TRUE(pub) << pub.error().message();
  const fs::path keyFile = keys / "k" / publish::kSigningKeyFile;
  // The key file is the owner's alone, and a second key never replaces it.
  EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string pem = testing::readText(keyFile);
  EXPECT_FALSE(publish::newSigningKey(keys / "k"));
  EXPECT_EQ(testing::readText(keyFile), pem);
  auto key = publish::loadSigningKey(keyFile);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->publicKeyBase64(), *pub);
  const auto ring = crypto::PublicKeyRing::parse(*pub).value();

  testing::writeText(v1 / "data" / "a.txt", "one");
  testing::writeText(v2 / "data" / "a.txt", "two");
  testing::writeText(host / "serverlist.txt", "the servers\r\n");
  auto signs = [&](const std::string& index) {
    return ring.verify(crypto::bytesOf(testing::readText(host / index)),
                       testing::readText(host / (index + ".sig")));
  };
  std::vector<std::string> order;
  auto observe = [&](const publish::PublishStep& s) {
    order.push_back(s.path);
    // An index in place is always signed by the signature beside it: the new
    // signature comes first, so no step shows a new index with an old one.
    for (const std::string index : {"patches.json", "manifest.json", "version.sw"}) {
      if (s.path != index + ".sig" && fs::exists(host / index)) {
        EXPECT_TRUE(signs(index)) << index << " after " << s.path;
      }
    }
  };
  publish::PublishOptions o{v1.path(), host.path(), 1, std::nullopt, true, observe, &*key};
  ASSERT_TRUE(publish::publishClient(o));
  o = publish::PublishOptions{v2.path(), host.path(), 2, v1.path(), true, observe, &*key};
  order.clear();
  ASSERT_TRUE(publish::publishClient(o));
  const std::vector<std::string> expected = {
      "data/a.txt",   "full_v2.vpak",       "update_v2.vpak",   "patches.json.sig",
      "patches.json", "manifest.json.sig",  "manifest.json",    "version.sw.sig",
      "version.sw",   "serverlist.txt.sig", "release.json.sig", "release.json",
  };
  EXPECT_EQ(order, expected);
  for (const std::string index : {"patches.json", "manifest.json", "version.sw", "serverlist.txt"})
    EXPECT_TRUE(signs(index)) << index;

  // The signed release record binds the indexes of this publication.
  auto release = [&] {
    EXPECT_TRUE(signs("release.json"));
    return updater::decodeRelease(testing::readText(host / "release.json")).value();
  };
  auto hashOf = [&](const std::string& index) {
    return crypto::sha256FileHex(host / index).value();
  };
  updater::Release r = release();
  EXPECT_EQ(r.version, 2);
  EXPECT_FALSE(r.expiresAt);
  EXPECT_NEAR(static_cast<double>(r.publishedAt), static_cast<double>(std::time(nullptr)), 600);
  for (const std::string index : {"patches.json", "manifest.json", "version.sw", "serverlist.txt"})
    EXPECT_EQ(r.hashes.at(index), hashOf(index)) << index;

  // A server list replaced on its own is signed on its own, and the release
  // record takes its new hash.
  testing::writeText(host / "serverlist.txt", "other servers\r\n");
  EXPECT_FALSE(signs("serverlist.txt"));
  ASSERT_TRUE(publish::signFile(host / "serverlist.txt", *key));
  EXPECT_TRUE(signs("serverlist.txt"));
  const updater::Release after = release();
  EXPECT_EQ(after.hashes.at("serverlist.txt"), hashOf("serverlist.txt"));
  EXPECT_EQ(after.version, 2);
  EXPECT_EQ(after.hashes.at("manifest.json"), r.hashes.at("manifest.json"));

  // An expiry, when asked for, counts from the publication.
  o.expiresInDays = 30;
  ASSERT_TRUE(publish::publishClient(o));
  r = release();
  ASSERT_TRUE(r.expiresAt);
  EXPECT_EQ(*r.expiresAt - r.publishedAt, 30 * 86400);
}

}  // namespace
}  // namespace corvane
