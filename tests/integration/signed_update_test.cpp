// Signed update hosts: clients published with a signing key, installed,
// updated, verified and refused by the real updater against the test file host.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "crypto/crypto.h"
#include "crypto/signature.h"
#include "publish.h"
#include "support/client_files.h"
#include "support/launcher_world.h"
#include "support/temp_dir.h"
#include "update_host.h"
#include "updater/manager.h"
#include "updater/release.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a small client tree whose content depends on `variant`: each call to `bytes` takes a
// length. Files are lengthened by `variant`, so for variant 2 the executable is 2 + 50002 bytes,
// models.pck is 400002 bytes and small.txt is "small++". The tree also holds an empty file and
// nested folders, so both take part in every install and comparison.
void makeClient(const fs::path& root, int variant) {
  testing::RandomBytes bytes(variant);
  // Sizes differ between variants: the file-by-file mode compares by size.
  const auto n = static_cast<std::size_t>(variant);
  testing::writeText(root / "x64" / "ElementClient_64.exe", "MZ" + bytes(50000 + n));
  testing::writeText(root / "data" / "models.pck", bytes(400000 + n));
  testing::writeText(root / "data" / "sub" / "small.txt", "small" + std::string(n, '+'));
  testing::writeText(root / "data" / "empty.flag", "");
  testing::writeText(root / "config" / "element" / "launcher.ini", "[Launcher]\r\n");
}

// Every file and folder under `root`, with each file's SHA-256. The updater's two
// logs are left out: they are where a refusal is written down. So is the record
// of the highest release accepted, which a valid release record raises whatever
// the indexes beside it turn out to be.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Keys are generic UTF-8 with forward slashes, so the excluded paths below compare equal on
    // every platform.
    const std::string rel = core::pathToGenericUtf8(e.path().lexically_relative(root));
    if (rel == "corvane_data/updater_trace.log" || rel == "element/launcher_debug.log" ||
        rel == "element/corvane_data/accepted_release.json")
      continue;
    // A folder gets a fixed marker instead of a hash, so an added or removed empty folder still
    // changes the map. `.value()` throws if a file cannot be hashed, which fails the test instead
    // of hiding that file.
    out[rel] = e.is_regular_file() ? crypto::sha256FileHex(e.path()).value() : "<folder>";
  }
  return out;
}

// Produces the text of a `.sig` file for `bytes`: the key's base64 signature followed by a
// newline. Signing with `otherKey_` yields a well-formed signature that the configured launcher
// does not trust.
std::string signatureOf(const crypto::SigningKey& key, const std::string& bytes) {
  return key.signBase64(crypto::bytesOf(bytes)).value() + "\n";
}

// Fixture around a launcher world with a signing update host. Tests publish client folders
// `v1_`/`v2_`, build a fresh Manager per step, and compare the game folder before and after each
// refused operation.
class SignedUpdate : public ::testing::Test {
 protected:
  // A fatal assertion inside this helper leaves only the helper, not the calling test. Callers
  // that need to stop must check for failure themselves.
  void publishVersion(int version, const fs::path& client, const crypto::SigningKey& key,
                      std::optional<fs::path> previous = std::nullopt) {
    ASSERT_TRUE(world_.publishClient(version, client, previous, &key));
  }
  // Builds an updater pointed at the test host's base URL and at the game's element folder. It
  // trusts the keys in `keys`, which is a comma-separated list (see the two-key test).
  std::unique_ptr<Manager> manager(std::string_view keys) {
    DownloadSettings s;
    // All four retry delays are shrunk to 5 ms, so operations that retry before giving up do not
    // slow the tests.
    s.retryUnit = s.smallRetryFirst = s.smallRetrySecond = s.integrityRetryUnit = 5ms;
    auto m = std::make_unique<Manager>(s);
    m->setInstallPath(game_ / "element");
    m->applyRuntimeConfig(server_.baseURL(), true);
    m->setIndexTrust(IndexTrust::fromConfig(keys));
    return m;
  }
  // Runs one update from `local` to `remote` in "UPDATE" mode, with a background context and no
  // progress callback.
  static core::Status run(Manager& m, const std::string& local, const std::string& remote) {
    return m.process(core::Context::background(), local, remote, "UPDATE", nullptr);
  }
  // The whole life of a client against a signed host, with the key configured.
  void installUpdateAndVerify(bool packages) {
    makeClient(v1_.path(), 1);
    testing::writeText(host_ / "serverlist.txt", "servers of version 1\r\n");
    publishVersion(1, v1_.path(), key_);
    // Without patches.json the updater has no packages to use and takes the file-by-file path.
    // Sizes differ between variants for that mode.
    if (!packages) fs::remove(host_ / "patches.json");
    auto m = manager(key_.publicKeyBase64());
    // `value_or("refused")` turns a failed fetch into a string that can never equal "1", so a
    // refusal shows up as an assertion mismatch.
    ASSERT_EQ(m->fetchRemoteVersion(core::Context::background()).value_or("refused"), "1");
    auto st = run(*m, "0", "1");
    ASSERT_TRUE(st) << st.error().message();
    testing::expectClientInstalled(game_.path(), v1_.path());
    st = m->syncServerList(core::Context::background(), nullptr);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(testing::readText(game_ / "element" / "userdata/server/serverlist.txt"),
              "servers of version 1\r\n");

    makeClient(v2_.path(), 2);
    publishVersion(2, v2_.path(), key_, v1_.path());
    // Publishing version 2 writes patches.json again, so it has to be removed a second time to
    // stay file by file.
    if (!packages) fs::remove(host_ / "patches.json");
    st = run(*m, "1", "2");
    ASSERT_TRUE(st) << st.error().message();
    testing::expectClientInstalled(game_.path(), v2_.path());

    // Damages one installed file. verifyIntegrity against version 2 must repair it back to v2's
    // bytes.
    testing::writeText(game_ / "element" / "data" / "models.pck", "damaged");
    st = m->verifyIntegrity(core::Context::background(), "2", nullptr);
    ASSERT_TRUE(st) << st.error().message();
    testing::expectClientInstalled(game_.path(), v2_.path());
  }
  // Returns an empty string when the log is absent. Searching it then yields npos, and the
  // EXPECT_NE checks fail with the trace printed.
  std::string trace() const {
    std::error_code ec;
    const fs::path log = game_ / "corvane_data" / "updater_trace.log";
    return fs::exists(log, ec) ? testing::readText(log) : std::string();
  }

  // No launcher: the updater runs in this process. The host signs with key_.
  testing::LauncherWorld world_{{.launcher = false, .updateHost = true, .signedHost = true}};
  // These references are bound to parts of `world_`. Members initialise in declaration order, so
  // they must stay declared after `world_`.
  const testing::TempDir& game_ = world_.game();
  const testing::TempDir& host_ = world_.hostDir();
  updatehost::UpdateHost& server_ = world_.host();
  const crypto::SigningKey& key_ = world_.signingKey();
  // A second, freshly generated key. The host never signs with it except in the key-rotation test,
  // so it serves to forge signatures.
  crypto::SigningKey otherKey_ = crypto::SigningKey::generate().value();
  testing::TempDir v1_, v2_;
};

TEST_F(SignedUpdate, ASignedHostInstallsUpdatesVerifiesAndSyncsItsServerListByPackages) {
  installUpdateAndVerify(true);
}

TEST_F(SignedUpdate, ASignedHostInstallsUpdatesVerifiesAndSyncsItsServerListFileByFile) {
  installUpdateAndVerify(false);
}

TEST_F(SignedUpdate, AForgedHostIsRefusedBeforeTheClientFolderChanges) {
  // Version 1 installed from the signed host; version 2 published, signed, and
  // then tampered with as a hostile host or network would.
  makeClient(v1_.path(), 1);
  // Version 1 is installed once. Every tampered case below then tries the 1→2 step, or the single
  // fetch it names, from the same installed state.
  publishVersion(1, v1_.path(), key_);
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "0", "1"));
  makeClient(v2_.path(), 2);
  publishVersion(2, v2_.path(), key_, v1_.path());
  testing::writeText(host_ / "serverlist.txt", "the real servers\r\n");
  // The server list is written and signed after publishing, so it is part of the pristine host
  // that every case starts from.
  ASSERT_TRUE(publish::signFile(host_ / "serverlist.txt", key_));
  testing::TempDir saved;
  const fs::path pristine = saved / "host";
  // Kept copy of the correctly signed host. Each case restores from it, so one tampering never
  // leaks into the next.
  fs::copy(host_.path(), pristine, fs::copy_options::recursive);

  const fs::path manifest = host_ / "manifest.json";
  const fs::path index = host_ / "patches.json";
  struct Case {
    const char* what;
    std::function<void()> tamper;
    std::string_view file;  // the index the trace names
    // When true, the case is checked through syncServerList instead of an update.
    bool serverList = false;
  };
  const Case cases[] = {
      {"a manifest changed by one byte",
       [&] {
         std::string text = testing::readText(manifest);
         // Flips the first character of the first "hash" value between '0' and '1'. For example,
         // "0a…" becomes "1a…". The file stays valid JSON of the same length, so only the
         // signature check can catch the change.
         const auto at = text.find("\"hash\": \"") + 9;
         text[at] = text[at] == '0' ? '1' : '0';
         testing::writeText(manifest, text);
       },
       "manifest.json"},
      {"a manifest signed by another key",
       [&] {
         // The manifest bytes are left intact; only the signature beside them is replaced, by one
         // from the untrusted key.
         testing::writeText(host_ / "manifest.json.sig",
                            signatureOf(otherKey_, testing::readText(manifest)));
       },
       "manifest.json"},
      {"a manifest without its signature", [&] { fs::remove(host_ / "manifest.json.sig"); },
       "manifest.json"},
      {"a package index pointing at a forged package with its hash",
       [&] {
         // The evil package replaces the update, and the index is edited to
         // carry the package's real hash and size: only the signature stands
         // in the way.
         const fs::path evil = host_ / "update_v2.vpak";
         // The real update package is removed first, so the writer creates a fresh archive holding
         // a single forged executable.
         fs::remove(evil);
         auto zip = archive::ZipWriter::create(evil);
         ASSERT_TRUE(zip);
         ASSERT_TRUE((*zip)->addBytes("x64/ElementClient_64.exe", "MZ not the game"));
         ASSERT_TRUE((*zip)->close());
         nlohmann::json j = nlohmann::json::parse(testing::readText(index));
         // Only the version-2 entry is edited, taking the forged package's true SHA-256 and size.
         // The hash and size checks would pass, so the index signature is the only thing left to
         // refuse it.
         for (auto& p : j["patches"]) {
           if (p["version"] == 2) {
             p["hash"] = crypto::sha256FileHex(evil).value();
             p["size"] = fs::file_size(evil);
           }
         }
         // Re-serialising changes the file's bytes, which is enough to break its signature.
         testing::writeText(index, j.dump(1));
       },
       "patches.json"},
      {"a version file raised without its signature",
       [&] { testing::writeText(host_ / "version.sw", "9\n"); }, "version.sw"},
      {"a server list replaced", [&] { testing::writeText(host_ / "serverlist.txt", "evil\r\n"); },
       "serverlist.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The host folder is wiped and recopied instead of patched, so files added or removed by the
    // previous case do not survive.
    fs::remove_all(host_.path());
    fs::copy(pristine, host_.path(), fs::copy_options::recursive);
    c.tamper();
    // The trace is cleared so the search below only finds lines written by this case.
    if (fs::exists(game_ / "corvane_data" / "updater_trace.log"))
      fs::remove(game_ / "corvane_data" / "updater_trace.log");
    const auto before = snapshot(game_.path());
    auto m = manager(key_.publicKeyBase64());
    core::Status st;
    if (c.serverList) {
      st = m->syncServerList(core::Context::background(), nullptr);
    } else if (c.file == "version.sw") {
      const auto v = m->fetchRemoteVersion(core::Context::background());
      // Converts the expected version into a Status: success on a value, otherwise the same error.
      st = v ? core::Status{} : core::Status(std::unexpected(v.error()));
    } else {
      st = run(*m, "1", "2");
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(core::is(st.error(), SignatureRejected)) << st.error().message();
    // Besides the error kind, the user-facing text of the refusal is fixed and checked word for
    // word.
    EXPECT_EQ(core::find(st.error(), SignatureRejected)->kind()->text,
              "Atualização recusada: assinatura do servidor de atualização inválida.");
    // Nothing in the game folder may differ, apart from the logs and the accepted-release record
    // that snapshot leaves out.
    EXPECT_EQ(snapshot(game_.path()), before);
    EXPECT_NE(trace().find("assinatura recusada: " + std::string(c.file)), std::string::npos)
        << trace();
  }
  // The same host, untouched, still updates.
  fs::remove_all(host_.path());
  // Restoring the untouched host and updating successfully shows that each refusal came from the
  // tampering alone.
  fs::copy(pristine, host_.path(), fs::copy_options::recursive);
  auto st = run(*manager(key_.publicKeyBase64()), "1", "2");
  ASSERT_TRUE(st) << st.error().message();
  testing::expectClientInstalled(game_.path(), v2_.path());
}

TEST_F(SignedUpdate, OlderOrMixedReleasesAreRefusedAndTheHighestAcceptedOneOutlivesARestart) {
  // Versions 1, 2 and 3 published in turn, each with its own server list; the
  // player follows them to 3. A copy of the host is kept after each release.
  testing::TempDir v3, saved;
  // Publishes version `v` on top of `previous`, writes and signs a server list naming `v`, then
  // keeps a copy of the whole host under saved/`v`.
  auto release = [&](int v, const fs::path& client, std::optional<fs::path> previous) {
    makeClient(client, v);
    publishVersion(v, client, key_, previous);
    testing::writeText(host_ / "serverlist.txt", fmt::format("servers of version {}\r\n", v));
    ASSERT_TRUE(publish::signFile(host_ / "serverlist.txt", key_));
    fs::copy(host_.path(), saved / std::to_string(v), fs::copy_options::recursive);
  };
  release(1, v1_.path(), std::nullopt);
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "0", "1"));
  release(2, v2_.path(), v1_.path());
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "1", "2"));
  // Release 3 is published but not yet installed. The block below fetches, updates and syncs it
  // with a single manager.
  release(3, v3.path(), v2_.path());
  {
    auto m = manager(key_.publicKeyBase64());
    ASSERT_EQ(m->fetchRemoteVersion(core::Context::background()).value_or("refused"), "3");
    auto st = run(*m, "2", "3");
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_TRUE(m->syncServerList(core::Context::background(), nullptr));
  }
  testing::expectClientInstalled(game_.path(), v3.path());
  // After these steps the record of the highest accepted release holds 3. Every later case runs
  // against that remembered value.
  EXPECT_EQ(readAcceptedRelease(game_ / "element"), 3);

  // Overwrites single files of the current host with the ones saved from release `v`, mixing
  // releases.
  auto copyFrom = [&](int v, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      fs::copy_file(saved / std::to_string(v) / core::pathFromUtf8(name), host_ / name,
                    fs::copy_options::overwrite_existing);
    }
  };
  // Replaces the whole host folder with the one saved after release `v`.
  auto restore = [&](int v) {
    fs::remove_all(host_.path());
    fs::copy(saved / std::to_string(v), host_.path(), fs::copy_options::recursive);
  };
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Bit flags, so a case can name any set of operations. All is 1|2|4|8 = 15; Update|Verify = 6
  // leaves Version and ServerList expected to succeed.
  enum Op { Version = 1, Update = 2, Verify = 4, ServerList = 8, All = 15 };
  struct Case {
    const char* what;
    std::function<void()> host;  // the host as the attacker leaves it
    int refused;                 // the operations it must refuse
    std::string_view traced;     // what the trace line names
  };
  const Case cases[] = {
      {"the whole host of release 1, every file validly signed", [&] { restore(1); }, All,
       "release.json: rollback"},
      {"release 3 with the manifest of release 2",
       [&] {
         restore(3);
         copyFrom(2, {"manifest.json", "manifest.json.sig"});
       },
       Update | Verify, "manifest.json: não confere com release.json"},
      {"the release record of 2 with the indexes of 3",
       [&] {
         restore(3);
         copyFrom(2, {"release.json", "release.json.sig"});
       },
       All, "release.json: rollback"},
      {"release 3 with the server list of release 1",
       [&] {
         restore(3);
         copyFrom(1, {"serverlist.txt", "serverlist.txt.sig"});
       },
       ServerList, "serverlist.txt: não confere com release.json"},
      {"release 3, expired",
       [&] {
         restore(3);
         updater::Release r = decodeRelease(testing::readText(host_ / "release.json")).value();
         // Published two hours ago and expired one hour ago. The record is rewritten and signed
         // with the trusted key, so expiry is the only thing wrong with it.
         r.publishedAt = now - 7200;
         r.expiresAt = now - 3600;
         ASSERT_TRUE(publish::writeRelease(host_.path(), r, key_));
       },
       All, "release.json: versão 3 expirada"},
      {"release 3 without its release record",
       [&] {
         restore(3);
         fs::remove(host_ / "release.json");
         fs::remove(host_ / "release.json.sig");
       },
       All, "release.json: ausente no servidor"},
      {"release 3 with a release record signed by another key",
       [&] {
         restore(3);
         testing::writeText(host_ / "release.json.sig",
                            signatureOf(otherKey_, testing::readText(host_ / "release.json")));
       },
       All, "release.json: assinatura inválida"},
  };
  // Cases run in order without resetting the game folder. Each case rebuilds the host itself
  // through `host`, and the client stays at version 3 throughout.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.host();
    fs::remove(game_ / "corvane_data" / "updater_trace.log");
    const auto before = snapshot(game_.path());
    // A fresh manager each time: a restarted launcher remembers release 3.
    auto m = manager(key_.publicKeyBase64());
    const core::Context ctx = core::Context::background();
    const std::pair<Op, std::function<core::Status()>> ops[] = {
        {Version,
         [&] {
           auto v = m->fetchRemoteVersion(ctx);
           return v ? core::Status{} : core::Status(std::unexpected(v.error()));
         }},
        {Update, [&] { return run(*m, "3", "3"); }},
        {Verify, [&] { return m->verifyIntegrity(ctx, "3", nullptr); }},
        {ServerList, [&] { return m->syncServerList(ctx, nullptr); }},
    };
    for (const auto& [op, call] : ops) {
      // The first pass calls only the operations the case must refuse. The second pass, below,
      // calls the rest.
      if ((c.refused & op) == 0) continue;
      // The trace shows the Op's numeric value, for example 4 for Verify.
      SCOPED_TRACE(op);
      const core::Status st = call();
      ASSERT_FALSE(st);
      EXPECT_TRUE(core::is(st.error(), SignatureRejected)) << st.error().message();
    }
    // Refusals must leave the installed files as they were.
    EXPECT_EQ(snapshot(game_.path()), before);
    EXPECT_NE(trace().find("assinatura recusada: " + std::string(c.traced)), std::string::npos)
        << trace();
    // What the attacker left alone still works.
    for (const auto& [op, call] : ops) {
      if ((c.refused & op) != 0) continue;
      SCOPED_TRACE(op);
      const core::Status st = call();
      EXPECT_TRUE(st) << st.error().message();
    }
  }
  // After all the attacks the client, its server list and the remembered release are still those
  // of version 3.
  testing::expectClientInstalled(game_.path(), v3.path());
  EXPECT_EQ(testing::readText(game_ / "element" / "userdata/server/serverlist.txt"),
            "servers of version 3\r\n");
  EXPECT_EQ(readAcceptedRelease(game_ / "element"), 3);
}

TEST_F(SignedUpdate, VerificationRunsOnlyAgainstTheManifestOfTheInstalledVersion) {
  makeClient(v1_.path(), 1);
  publishVersion(1, v1_.path(), key_);
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "0", "1"));
  makeClient(v2_.path(), 2);
  publishVersion(2, v2_.path(), key_, v1_.path());
  // Damages a file while version 1 is recorded as installed and the host already serves version 2.
  testing::writeText(game_ / "element" / "data" / "models.pck", "damaged");
  const auto before = snapshot(game_.path());
  // Version 1 is installed and the host serves 2: a repair would install 2's
  // files under the recorded 1.
  auto st =
      manager(key_.publicKeyBase64())->verifyIntegrity(core::Context::background(), "1", nullptr);
  ASSERT_FALSE(st);
  // The refusal is typed. The snapshot check below confirms that no repair was attempted.
  EXPECT_TRUE(core::is(st.error(), NotInstalledVersion)) << st.error().message();
  EXPECT_EQ(snapshot(game_.path()), before);
  // Updated to 2, the same check repairs.
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "1", "2"));
  // Same damage, now under version 2, which matches what the host serves.
  testing::writeText(game_ / "element" / "data" / "models.pck", "damaged");
  st = manager(key_.publicKeyBase64())->verifyIntegrity(core::Context::background(), "2", nullptr);
  ASSERT_TRUE(st) << st.error().message();
  testing::expectClientInstalled(game_.path(), v2_.path());
}

TEST_F(SignedUpdate, AFileThatDoesNotMatchItsSignedHashNeverTakesTheClientFilesPlace) {
  makeClient(v1_.path(), 1);
  publishVersion(1, v1_.path(), key_);
  fs::remove(host_ / "patches.json");  // file by file
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "0", "1"));
  makeClient(v2_.path(), 2);
  publishVersion(2, v2_.path(), key_, v1_.path());
  fs::remove(host_ / "patches.json");
  // The host serves other bytes of the right size under the signed manifest.
  const fs::path served = host_ / "data" / "models.pck";
  // The replacement bytes have exactly the original size, so a size comparison passes and only the
  // signed hash can tell them apart.
  testing::writeText(served, std::string(fs::file_size(served), 'x'));
  const fs::path installed = game_ / "element" / "data" / "models.pck";
  const std::string old = testing::readText(v1_ / "data" / "models.pck");
  std::atomic<bool> replaced{false};
  // The callback runs on every request to the host. Each time models.pck is requested, it records
  // whether the installed file has stopped being v1's bytes.
  server_.onRequest([&](const std::string& path, const std::string&) {
    // Every fetch of the file finds the old one in place, never a refused one.
    std::error_code ec;
    // The error_code overloads keep a missing file from throwing inside the server callback; a
    // missing file counts as replaced.
    if (path == "/data/models.pck" &&
        !(fs::exists(installed, ec) && testing::readText(installed) == old)) {
      replaced = true;
    }
  });
  auto st = run(*manager(key_.publicKeyBase64()), "1", "2");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("falha ao validar data/models.pck"), std::string::npos)
      << st.error().message();
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(testing::readText(installed) == old);
  // No partial download may be left beside the installed file either.
  EXPECT_FALSE(fs::exists(core::withSuffix(installed, ".part")));
}

TEST_F(SignedUpdate, ALauncherWithTwoKeysTakesAHostSignedWithEither) {
  // A comma-separated list of both keys. Either key is enough to accept a host.
  const std::string both = key_.publicKeyBase64() + "," + otherKey_.publicKeyBase64();
  makeClient(v1_.path(), 1);
  publishVersion(1, v1_.path(), key_);
  auto st = run(*manager(both), "0", "1");
  ASSERT_TRUE(st) << st.error().message();
  testing::expectClientInstalled(game_.path(), v1_.path());
  // The operator rotates: version 2 is signed with the new key only.
  makeClient(v2_.path(), 2);
  // Version 2 is signed with `otherKey_` alone.
  publishVersion(2, v2_.path(), otherKey_, v1_.path());
  st = run(*manager(both), "1", "2");
  ASSERT_TRUE(st) << st.error().message();
  testing::expectClientInstalled(game_.path(), v2_.path());
  // ... which a launcher that knows only the old key refuses.
  EXPECT_FALSE(run(*manager(key_.publicKeyBase64()), "1", "2"));
}

TEST_F(SignedUpdate, AMalformedKeyRefusesEveryUpdateAndNeverRunsUnchecked) {
  makeClient(v1_.path(), 1);
  publishVersion(1, v1_.path(), key_);
  ASSERT_TRUE(run(*manager(key_.publicKeyBase64()), "0", "1"));
  makeClient(v2_.path(), 2);
  publishVersion(2, v2_.path(), key_, v1_.path());
  // Number of manifest requests so far. The updates below must not add any.
  const int fetched = server_.requests("/manifest.json");
  const std::string pub = key_.publicKeyBase64();
  // Each entry must be refused, including the real key followed by a comma. A list holding one bad
  // entry is refused as a whole, even though it also holds a good key.
  const std::vector<std::string> malformed = {"not-base64!", pub.substr(4), pub + ",", "AAAA"};
  for (const std::string& bad : malformed) {
    SCOPED_TRACE(bad);
    const IndexTrust trust = IndexTrust::fromConfig(bad);
    // The trust object itself reports that it refuses, before any request is made.
    EXPECT_TRUE(trust.refusing());
    auto m = manager(bad);
    const auto before = snapshot(game_.path());
    auto st = run(*m, "1", "2");
    ASSERT_FALSE(st);
    EXPECT_TRUE(core::is(st.error(), SignatureRejected)) << st.error().message();
    // The server list sync is refused as well, not only the update.
    EXPECT_FALSE(m->syncServerList(core::Context::background(), nullptr));
    EXPECT_EQ(snapshot(game_.path()), before);
    EXPECT_NE(trace().find("chave pública de atualização inválida"), std::string::npos);
  }
  // With a broken key the updater fails before downloading the manifest.
  EXPECT_EQ(server_.requests("/manifest.json"), fetched) << "nothing is fetched with a broken key";
  testing::expectClientInstalled(game_.path(), v1_.path());
}

}  // namespace
}  // namespace corvane::updater
