/*
 * Checks how the launcher configuration is assembled from three sources: variables already in the
 * process environment, a launcher.env file in the working folder, and a copy embedded in the build
 * that is stored XOR-scrambled with a 32-byte key. Each case clears the relevant variables, writes
 * the optional file into a temporary folder, scrambles the embedded text with the test key and
 * calls load. It then compares the normalised values. Further tests cover the update public keys,
 * the limit on which keys launcher.env may set, an unreadable file and unscramble itself.
 */
#include "launcher/config/launcher_config.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::config {
namespace {

// Key used to scramble the embedded copy in these tests. Its length of 32 is the period at which
// scramble repeats it.
constexpr std::array<unsigned char, 32> kTestKey = {
    0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
    0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};

// The build's scrambling: XOR with the repeating key (its own inverse).
std::vector<unsigned char> scramble(std::string_view text) {
  std::vector<unsigned char> out(text.begin(), text.end());
  // XOR with the same byte undoes itself, so scrambling twice returns the text, and unscramble
  // recovers it the same way. Byte i uses key byte i % 32, so bytes 0 and 32 share a key byte.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= kTestKey[i % 32];
  return out;
}

// The four values read back from a loaded config: panel URL, client key, update server URL and TLS
// pin.
struct Expect {
  std::string panel, key, update, pin;
};

// One precedence scenario. A missing localFile means no launcher.env is written at all, which
// differs from an empty file.
struct Case {
  const char* name;
  std::map<std::string, std::string> inherited;
  std::optional<std::string> localFile;  // launcher.env in the working folder
  std::string embedded;                  // plain text before scrambling
  Expect want;
};

class ConfigLoad : public ::testing::Test {
 protected:
  Expect run(const Case& c) {
    testing::ScopedEnv env;
    // The four keys and CORVANE_EXTRA are unset first so that values from the machine running the
    // tests cannot change the result.
    for (auto k : {kPanelURLKey, kClientKeyKey, kUpdateServerURLKey, kTLSPinKey}) {
      env.unset(std::string(k));
    }
    env.unset("CORVANE_EXTRA");
    for (const auto& [k, v] : c.inherited) env.set(k, v);
    testing::TempDir wd;
    if (c.localFile) testing::writeText(wd / kLocalEnvFile, *c.localFile);
    const auto bytes = scramble(c.embedded);
    const LauncherConfig cfg = load(wd.path(), EmbeddedEnv{bytes, kTestKey});
    return {cfg.panelBaseURL(), cfg.clientKey(), cfg.updateServerURL(), cfg.tlsPin()};
  }
};

TEST_F(ConfigLoad, PrecedenceAndNormalisation) {
  // The rows give the order. An inherited variable beats launcher.env. The embedded copy beats
  // launcher.env for the panel URL, update URL and TLS pin, but launcher.env's client key beats
  // the embedded one. An inherited client key beats the embedded one only when a launcher.env
  // exists. A blank value never overrides another, and a source that fails to parse is dropped
  // entirely, not line by line. Panel URLs lose every trailing slash, update URLs end with exactly
  // one, and all values are trimmed.
  const Case cases[] = {
      {"trailing slashes: panel loses all, update keeps exactly one",
       {},
       std::nullopt,
       "PANEL_URL= https://painel.example/// \nUPDATE_SERVER_URL=https://cdn.example//\n",
       {"https://painel.example", "", "https://cdn.example/", ""}},
      {"blank update URL stays empty, no lone slash",
       {{"UPDATE_SERVER_URL", "   "}},
       std::nullopt,
       "",
       {"", "", "", ""}},
      {"values trimmed",
       {{"LAUNCHER_CLIENT_KEY", "  k-123 \t"}, {"PANEL_TLS_PIN_SHA256", " sha256/AbC= "}},
       std::nullopt,
       "",
       {"", "k-123", "", "sha256/AbC="}},
      {"embedded blank never erases a value from launcher.env",
       {},
       "PANEL_URL=https://local.example\nUPDATE_SERVER_URL=https://u.local/\n",
       "PANEL_URL=   \nUPDATE_SERVER_URL=\n",
       {"https://local.example", "", "https://u.local/", ""}},
      {"both set panel and key: embedded panel wins, file key wins",
       {},
       "PANEL_URL=https://local.example\nLAUNCHER_CLIENT_KEY=file-key\n",
       "PANEL_URL=https://embedded.example\nLAUNCHER_CLIENT_KEY=embedded-key\n",
       {"https://embedded.example", "file-key", "", ""}},
      {"file client key wins, no other file key does",
       {},
       "PANEL_URL=https://l\nLAUNCHER_CLIENT_KEY=file-key\nUPDATE_SERVER_URL=https://lu\n"
       "PANEL_TLS_PIN_SHA256=local-pin\n",
       "PANEL_URL=https://e\nLAUNCHER_CLIENT_KEY=emb-key\nUPDATE_SERVER_URL=https://eu\n"
       "PANEL_TLS_PIN_SHA256=emb-pin\n",
       {"https://e", "file-key", "https://eu/", "emb-pin"}},
      {"without launcher.env the embedded key replaces an inherited one",
       {{"LAUNCHER_CLIENT_KEY", "inherited-key"}},
       std::nullopt,
       "LAUNCHER_CLIENT_KEY=embedded-key\n",
       {"", "embedded-key", "", ""}},
      {"with launcher.env an inherited key is kept over the embedded one",
       {{"LAUNCHER_CLIENT_KEY", "inherited-key"}},
       "PANEL_URL=https://l\n",
       "LAUNCHER_CLIENT_KEY=embedded-key\n",
       {"https://l", "inherited-key", "", ""}},
      {"inherited variable wins over launcher.env",
       {{"PANEL_URL", "https://inherited.example"}, {"LAUNCHER_CLIENT_KEY", "inherited-key"}},
       "PANEL_URL=https://file.example\nLAUNCHER_CLIENT_KEY=file-key\n",
       "",
       {"https://inherited.example", "inherited-key", "", ""}},
      {"garbled launcher.env is skipped whole",
       {},
       "PANEL_URL=https://half.example\nthis is not env\n",
       "UPDATE_SERVER_URL=https://e/",
       {"", "", "https://e/", ""}},
      {"garbled embedded copy is skipped whole",
       {},
       "PANEL_URL=https://l\n",
       "PANEL_URL=https://e\n\x01garbage",
       {"https://l", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expect got = run(c);
    EXPECT_EQ(got.panel, c.want.panel);
    EXPECT_EQ(got.key, c.want.key);
    EXPECT_EQ(got.update, c.want.update);
    EXPECT_EQ(got.pin, c.want.pin);
  }
}

// UPDATE_PUBLIC_KEY is trimmed but otherwise kept whole, commas and inner spaces included.
// launcher.env supplies it only when the embedded copy has none, and it can neither replace nor
// blank an embedded value.
TEST(ConfigUpdateKeys, TheBuiltInKeysWinAndALocalFileSuppliesThemOnlyWhenNoneAreBuiltIn) {
  struct KeyCase {
    const char* name;
    std::optional<std::string> localFile;
    std::string embedded;
    std::string want;
  };
  const KeyCase cases[] = {
      {"none anywhere", std::nullopt, "", ""},
      {"from launcher.env, trimmed", "UPDATE_PUBLIC_KEY= a= , b= \n", "", "a= , b="},
      {"built in", std::nullopt, "UPDATE_PUBLIC_KEY=emb=\n", "emb="},
      {"a local file cannot replace the built-in keys", "UPDATE_PUBLIC_KEY=other=\n",
       "UPDATE_PUBLIC_KEY=emb=\n", "emb="},
      {"nor blank them", "UPDATE_PUBLIC_KEY=\n", "UPDATE_PUBLIC_KEY=emb=\n", "emb="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    env.unset(std::string(kUpdatePublicKeyKey));
    testing::TempDir wd;
    if (c.localFile) testing::writeText(wd / kLocalEnvFile, *c.localFile);
    const auto bytes = scramble(c.embedded);
    EXPECT_EQ(load(wd.path(), EmbeddedEnv{bytes, kTestKey}).updatePublicKeys(), c.want);
  }
}

// A launcher.env may lie in any folder the launcher is started from: it sets
// the launcher's own keys and nothing that reaches other programs or decides
// what is trusted and run. The deployment's embedded copy is not limited.
TEST(ConfigLocalFile, SetsOnlyTheLaunchersOwnKeysAndNamesTheOthersOnce) {
  // These variables are unset first so that the later nullopt checks see only what load itself
  // set.
  testing::ScopedEnv env;
  const char* outside[] = {"LD_PRELOAD", "SSL_CERT_FILE", "https_proxy", "CORVANE_WINE",
                           "CORVANE_EXTRA"};
  for (const char* k : outside) env.unset(k);
  for (auto k : kLocalEnvKeys) env.unset(std::string(k));
  testing::TempDir wd;
  // LD_PRELOAD appears twice, yet ignoredLocalKeys lists it once, in order of first appearance.
  testing::writeText(wd / kLocalEnvFile,
                     "PANEL_URL=https://panel.example/\n"
                     "CORVANE_LAUNCHER_DEBUG=1\n"
                     "INIT_BASELINE_GAME_VERSION=150\n"
                     "LD_PRELOAD=/tmp/evil.so\n"
                     "SSL_CERT_FILE=/tmp/planted-ca.pem\n"
                     "https_proxy=http://127.0.0.1:8\n"
                     "CORVANE_WINE=/tmp/not-wine\n"
                     "LD_PRELOAD=/tmp/again.so\n");
  const auto embedded = scramble("CORVANE_EXTRA=from-the-build\n");
  const LauncherConfig cfg = load(wd.path(), EmbeddedEnv{embedded, kTestKey});
  // The allowed keys from launcher.env do take effect: the panel URL loses its trailing slash, and
  // the debug and baseline values land in the process environment.
  EXPECT_EQ(cfg.panelBaseURL(), "https://panel.example");
  EXPECT_EQ(platform::getEnv("CORVANE_LAUNCHER_DEBUG"), "1");
  EXPECT_EQ(platform::getEnv("INIT_BASELINE_GAME_VERSION"), "150");
  for (const char* k : {"LD_PRELOAD", "SSL_CERT_FILE", "https_proxy", "CORVANE_WINE"}) {
    EXPECT_EQ(platform::getEnv(k), std::nullopt) << k;
  }
  EXPECT_EQ(cfg.ignoredLocalKeys(), (std::vector<std::string>{"LD_PRELOAD", "SSL_CERT_FILE",
                                                              "https_proxy", "CORVANE_WINE"}));
  // CORVANE_EXTRA comes from the embedded copy and is set in the process environment.
  EXPECT_EQ(platform::getEnv("CORVANE_EXTRA"), "from-the-build");

  // The real environment still sets them.
  env.set("CORVANE_WINE", "/usr/bin/wine");
  (void)load(wd.path(), EmbeddedEnv{embedded, kTestKey});
  EXPECT_EQ(platform::getEnv("CORVANE_WINE"), "/usr/bin/wine");
}

TEST_F(ConfigLoad, UnreadableLaunchEnvIsSkipped) {
  testing::ScopedEnv env;
  env.unset(std::string(kPanelURLKey));
  testing::TempDir wd;
  // launcher.env is made a folder so reading it fails; load must carry on with the embedded copy
  // instead of failing.
  std::filesystem::create_directories(wd / kLocalEnvFile);  // a folder cannot be read as text
  const auto bytes = scramble("PANEL_URL=https://e\n");
  EXPECT_EQ(load(wd.path(), EmbeddedEnv{bytes, kTestKey}).panelBaseURL(), "https://e");
}

TEST(Unscramble, EmptyCopyGivesEmptyTextAndKeyRepeatsEvery32Bytes) {
  // An empty embedded copy gives empty text. With 100 equal bytes, bytes 0 and 32 scramble alike,
  // showing the 32-byte period, and unscramble recovers all 100.
  EXPECT_EQ(unscramble(EmbeddedEnv{{}, kTestKey}), "");
  const std::string text(100, 'A');
  const auto bytes = scramble(text);
  EXPECT_EQ(bytes[0] ^ bytes[32], 0);  // same key byte at i and i + 32
  EXPECT_EQ(unscramble(EmbeddedEnv{bytes, kTestKey}), text);
}

}  // namespace
}  // namespace corvane::config
