/*
 * Checks the account side of the launcher through its public calls. It covers how session and
 * linked-account records become JSON and back, and how the session file is sealed and opened under
 * the vault key or the store's fallback keys. It also covers how the account service matches
 * player names and picks character icons, how panel asset addresses and bonus keys are built, and
 * how a remote configuration reaches the local store. Each fixture points the data root at a fresh
 * temporary folder in SetUp and clears it in TearDown, so session and store files land only in
 * that folder.
 */
#include <gtest/gtest.h>

#include "core/path_text.h"
#include "launcher/account/account_service.h"
#include "launcher/account/session_file.h"
#include "launcher/content/content.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/paths/data_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using account::CharacterInfo;
using account::LinkedAccount;
using account::UserSession;
using nlohmann::json;

// A bare linked account still writes username, icon_class and a full character object with zeroed
// members, while display name, nickname, icon and character list appear only once set. The second
// half shows that the JSON names differ from the fields: displayName is display_name and classIcon
// is account_icon. It also shows that the record comes back equal after a round trip.
TEST(AccountRecords, JsonNamesAndOmissionRules) {
  LinkedAccount bare;
  bare.username = "alt";
  EXPECT_EQ(json(bare),
            json::parse(R"({"username":"alt","icon_class":0,"character":{"name":"","level":0,
      "level2":0,"class":"","class_icon":"","cultivation":"","realm":""}})"));
  LinkedAccount full = bare;
  full.displayName = "Alt";
  full.nickname = "a";
  full.classIcon = "mage";
  full.characters = {CharacterInfo{"X", 1, 2, "c", "i", "cu", "r"}};
  const json j = full;
  EXPECT_EQ(j["display_name"], "Alt");
  EXPECT_EQ(j["account_icon"], "mage");
  EXPECT_EQ(j["characters"][0]["level2"], 2);
  EXPECT_EQ(j.get<LinkedAccount>(), full);

  UserSession s;
  s.isLoggedIn = true;
  s.token = "secret-token";
  s.userName = "ana";
  s.secUsers = {full};
  // publicView drops the token and leaves out the empty character list, but keeps the one linked
  // account.
  const json pub = account::publicView(s);
  EXPECT_FALSE(pub.contains("token"));
  EXPECT_FALSE(pub.contains("characters"));  // left out when empty
  EXPECT_EQ(pub["secUsers"].size(), 1u);
  // The full record, token included, survives json(s) followed by get<UserSession>() unchanged.
  EXPECT_EQ(json(s).get<UserSession>(), s);
  // Loosely typed answers: numbers as text, unknown members ignored.
  const auto c = json::parse(R"({"name":"N","level":"42","extra":[1]})").get<CharacterInfo>();
  // The level arrived as the text "42" and is read as the number 42; the extra member makes get
  // succeed all the same.
  EXPECT_EQ(c.level, 42);
}

// Each test gets its own data root, so account::sessionFilePath() resolves inside the temporary
// folder. keys_ carries every key the loader may try: the current store key, the legacy store
// keys, and the vault's secret folder with its machine identity.
class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(dir_.path()));
    keys_.current = store::storageKeyV2("device-a");
    keys_.legacy = store::legacyStorageKeys("client-key", "corvane-local-seed");
    keys_.vault = {dir_ / "vault-user-a", "machine-a"};
    session_.isLoggedIn = true;
    session_.token = "tok-123";
    session_.userName = "ana";
  }
  // Resetting to an empty root undoes SetUp, so no later test writes into a folder that TempDir
  // removes.
  void TearDown() override { paths::setDataRoot(""); }
  // Writes raw bytes as lower-case hex, two digits per byte with the high nibble first, so the
  // byte 0x4B becomes "4b". Tests use it to plant a blob that the loader has to decode from the
  // session file.
  void writeHex(const std::string& raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (char ch : raw) {
      // The value is made unsigned first so a byte above 0x7F shifts to 8..15 rather than a
      // negative index.
      const auto c = static_cast<unsigned char>(ch);
      hex += {kHex[c >> 4], kHex[c & 15]};
    }
    testing::writeText(account::sessionFilePath(), hex);
  }
  testing::TempDir dir_;
  account::SessionKeys keys_;
  UserSession session_;
};

// A saved session reads back equal under the same keys. Changing only the machine identity, or
// only the secret folder, is enough to make the load fail.
TEST_F(SessionFileTest, VaultFormOpensOnlyForTheSameUserOnTheSameMachine) {
  ASSERT_TRUE(account::saveSessionToFile(session_, keys_));
  auto back = account::loadSessionFromFile(keys_);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, session_);

  auto otherMachine = keys_;
  otherMachine.vault.machineID = "machine-b";
  EXPECT_FALSE(account::loadSessionFromFile(otherMachine));
  auto otherUser = keys_;
  otherUser.vault.secretFolder = dir_ / "vault-user-b";
  EXPECT_FALSE(account::loadSessionFromFile(otherUser));
}

// Each blob is sealed with encryptLegacy and carries no vault prefix. It must open under the
// current store key and under the first and second legacy keys.
TEST_F(SessionFileTest, FallbackFormOpensUnderTheStoreKeysIncludingLegacyOnes) {
  const std::string text = nlohmann::json(session_).dump();
  for (const auto& key : {keys_.current, keys_.legacy.at(0), keys_.legacy.at(1)}) {
    writeHex(*account::encryptLegacy(text, key));
    auto back = account::loadSessionFromFile(keys_);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userName, "ana");
  }
  // A key from another device opens nothing, and the error names the legacy blob.
  writeHex(*account::encryptLegacy(text, store::storageKeyV2("another device")));
  auto foreign = account::loadSessionFromFile(keys_);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "invalid legacy session blob");
}

TEST_F(SessionFileTest, AVaultPrefixIsNeverTriedWithTheFallbackKeys) {
  // Sealed under the store key but dressed as a vault blob: not opened.
  writeHex("KTG1:" + *account::encryptLegacy(nlohmann::json(session_).dump(), keys_.current));
  auto r = account::loadSessionFromFile(keys_);
  ASSERT_FALSE(r);
  // The prefix alone sends the blob down the vault path, whose failure names the Windows
  // decryption call. Had the store keys been tried, keys_.current would have opened it.
  EXPECT_TRUE(r.error().message().starts_with("CryptUnprotectData: ")) << r.error().message();

  // vaultEncrypt refuses an empty payload, and vaultDecrypt tags text without the vault prefix
  // with the LegacySessionFormat kind.
  EXPECT_EQ(account::vaultEncrypt("", keys_.vault).error().message(), "empty session payload");
  EXPECT_TRUE(
      core::is(account::vaultDecrypt("abc", keys_.vault).error(), account::LegacySessionFormat));
}

TEST_F(SessionFileTest, DamagedFilesFail) {
  ASSERT_TRUE(account::saveSessionToFile(session_, keys_));
  const std::string good = testing::readText(account::sessionFilePath());
  // The cases are empty text, three stray characters, a first byte that is not hex, and the last
  // byte cut off. The final case drops the last two bytes and appends one byte that differs from
  // the original last one.
  const std::string cases[] = {
      "", "abc", "zz" + good.substr(2), good.substr(0, good.size() - 2),
      good.substr(0, good.size() - 4) + (good.ends_with("00") ? "11" : "00")};
  for (const auto& bad : cases) {
    testing::writeText(account::sessionFilePath(), bad);
    EXPECT_FALSE(account::loadSessionFromFile(keys_)) << bad.size();
  }
  std::filesystem::remove(account::sessionFilePath());
  // A missing session file also fails to load.
  EXPECT_FALSE(account::loadSessionFromFile(keys_));
}

class AccountsTest : public ::testing::Test {
 protected:
  // Builds the configuration from a panel address on the reserved .invalid domain, which never
  // resolves, so the service gets a panel connection that reaches nothing.
  static config::LauncherConfig noPanel() {
    testing::ScopedEnv env;
    env.set("PANEL_URL", "https://painel.invalid");
    return config::LauncherConfig::fromEnvironment();
  }
  // panel_ is declared before service_, so it is built before service_ receives it. The key source
  // yields empty SessionKeys, the language is fixed, and the last two dependencies are null.
  panel::PanelConnection panel_{noPanel(), "test"};
  account::AccountService service_{
      account::AccountDeps{panel_, [] { return account::SessionKeys{}; },
                           [] { return std::string("pt-br"); }, nullptr, nullptr}};
};

// The session user and each linked account may play, compared with simple case folding only. ß
// stays ß, so STRASSE fails, and Σ folds to σ. A leading or trailing space is never removed, and
// an empty name never matches.
TEST_F(AccountsTest, CanPlayAsFoldsCaseButNeverTrims) {
  UserSession s;
  s.userName = "Ana";
  s.secUsers = {LinkedAccount{"Straße", "", "", 0, "", {}, {}},
                LinkedAccount{"ΣΟΦΙΑ", "", "", 0, "", {}, {}}};
  service_.setCurrent(s);
  const std::pair<const char*, bool> cases[] = {
      {"ana", true},   {"ANA", true},    {" ana", false},
      {"ana ", false}, {"straße", true}, {"STRASSE", false},  // simple folding only
      {"σοφια", true}, {"bruno", false}, {"", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(service_.canPlayAs(name), want) << name;
}

// Names, icons and the session user " Ana " are trimmed and lower-cased, and a trailing ".png" is
// dropped. Each case in the table shows which icon the service falls back to when the named
// character gives none.
TEST_F(AccountsTest, CharacterIconLookup) {
  UserSession s;
  s.userName = " Ana ";
  s.character = CharacterInfo{"Main", 1, 0, "", "Main-Icon.PNG", "", ""};
  s.characters = {CharacterInfo{"Aninha", 1, 0, "", " Mage.PNG ", "", ""},
                  CharacterInfo{"Sem Icone", 1, 0, "", "", "", ""},
                  CharacterInfo{"Tanque", 1, 0, "", "warrior", "", ""}};
  LinkedAccount alt{
      "ana_alt", "", "", 0, "alt-account.png", {}, {CharacterInfo{"Sombra", 1, 0, "", "", "", ""}}};
  LinkedAccount bare{"bare", "", "", 0, "", {}, {}};
  s.secUsers = {alt, bare};
  service_.setCurrent(s);
  struct Case {
    const char* account;
    const char* character;
    const char* want;
  };
  const Case cases[] = {
      {"ANA", "aninha", "mage"},  // upper case and ".png" go
      {"ana", "  TANQUE ", "warrior"},
      {"ana", "Sem Icone", "main-icon"},  // the named one has none: the main character's
      {"ana", "Ninguém", "mage"},         // unknown name: first character with an icon
      {"ana", "", "mage"},
      {"ana_alt", "Sombra", "unk"},
      {"ana_alt", "outro", "alt-account"},  // no character with an icon: the account's icon
      {"bare", "x", "unk"},
      {"stranger", "Aninha", "unk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_.lookupCharacterIcon(c.account, c.character), c.want)
        << c.account << "/" << c.character;
  }
  // Once the main character's icon is gone, a named character without one has nothing left and
  // gets unk rather than another character's mage.
  s.character.classIcon = "";
  service_.setCurrent(s);
  EXPECT_EQ(service_.lookupCharacterIcon("ana", "Sem Icone"), "unk");
  // iconName strips ".png" even when nothing is left before it, which gives unk; a bare "png"
  // stays a name, and blank text is unk.
  EXPECT_EQ(account::iconName(".png"), "unk");
  EXPECT_EQ(account::iconName("png"), "png");
  EXPECT_EQ(account::iconName("  "), "unk");
}

// A relative path is joined to the base with a single slash. An absolute address keeps only its
// path and query, losing its fragment, under the base with its trailing slashes cut. An address
// with no path is used whole as a relative path. A blank asset gives empty text, an empty base
// leaves the asset as it is, and a blank base gives a root-relative path.
TEST(Content, AssetAddressesAreRehomedOntoThePanel) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"uploads/a.jpg", "https://painel.example/", "https://painel.example/uploads/a.jpg"},
      {"/uploads/a.jpg", "https://painel.example", "https://painel.example/uploads/a.jpg"},
      {"https://cdn.other/x/y.png?v=2#frag", "https://painel.example//",
       "https://painel.example/x/y.png?v=2"},
      {"https://cdn.other", "https://painel.example", "https://painel.example/https://cdn.other"},
      {"  ", "https://painel.example", ""},
      {"https://cdn.other/x.png", "", "https://cdn.other/x.png"},
      {"x.png", " ", "/x.png"},
  };
  for (const auto& [asset, base, want] : cases)
    EXPECT_EQ(content::ResolvePanelAssetURL(asset, base), want) << asset;

  // Text that is not JSON, or an empty base, comes back exactly as given.
  EXPECT_EQ(content::rewriteLauncherContentAssets("not json", "https://p"), "not json");
  EXPECT_EQ(content::rewriteLauncherContentAssets(R"({"news":[{"img":"a.png"}]})", ""),
            R"({"news":[{"img":"a.png"}]})");
  // A parsed document is written back in a fixed shape. Each news item keeps title, date, img and
  // desc, with missing ones empty, while id and the top-level error are dropped. Empty updates and
  // guides lists are added.
  const json rewritten = json::parse(content::rewriteLauncherContentAssets(
      R"({"news":[{"id":0,"img":"a.png","hasContent":false,"title":"t"}],"error":"x"})",
      "https://p/"));
  EXPECT_EQ(rewritten,
            json::parse(R"({"news":[{"title":"t","date":"","img":"https://p/a.png","desc":""}],
                                       "updates":[],"guides":[]})"));
}

// With items 7 and 3 the key is the sorted ids "3,7", then the total percent 20, the trimmed label
// "20%" and the date 2025-01-31 trimmed, all joined by "|". Swapping the items leaves it
// unchanged.
TEST(Bonuses, KeyIgnoresOrderAndFollowsTheCampaign) {
  content::LauncherBonusPayload p;
  p.active = true;
  p.totalPercent = 20;
  p.totalLabel = " 20% ";
  p.items = {{7, "a", 15, "", "2025-01-15", 0}, {3, "b", 5, "", " 2025-01-31 ", 0}};
  EXPECT_EQ(content::bonusKey(p), "3,7|20|20%|2025-01-31");
  std::swap(p.items[0], p.items[1]);
  EXPECT_EQ(content::bonusKey(p), "3,7|20|20%|2025-01-31");
  p.active = false;
  EXPECT_EQ(content::bonusKey(p), "3,7|20|20%|2025-01-31");  // the flag is not part of it
  // A default payload gives no ids, a percent of 0, and an empty label and date.
  EXPECT_EQ(content::bonusKey({}), "|0||");
  EXPECT_TRUE(content::LauncherBonusPayload{}.empty());
  // bonusPayloadForJS still passes both items with active false.
  EXPECT_EQ(content::bonusPayloadForJS(p)["items"].size(), 2u);
}

// Query and fragment are cut and surrounding spaces trimmed; a text with neither comes back as it
// is.
TEST(RemoteConfigRules, DownloadAddressLosesItsQuery) {
  EXPECT_EQ(panelconfig::stripDownloadURLQuery(" https://x/launcher.exe?token=1#f "),
            "https://x/launcher.exe");
  EXPECT_EQ(panelconfig::stripDownloadURLQuery("launcher.exe?x#y"), "launcher.exe");
  EXPECT_EQ(panelconfig::stripDownloadURLQuery("no-query"), "no-query");
}

// Members are built in declaration order, and later ones take earlier ones: layout_ takes dir_,
// language_ takes catalogue_, store_ and layout_, and remote_ takes panel_, store_ and language_.
// remote_ also takes a callback that counts each application in applied_. SetUp gives the store
// its key before any test body runs.
class RemoteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(dir_.path()));
    store_.setKey(store::storageKeyV2("device"));
    catalogue_.load({}, [](std::string_view) {});
  }
  void TearDown() override { paths::setDataRoot(""); }
  testing::TempDir dir_;
  const client::ClientLayout layout_{dir_.path()};
  store::LocalStore store_;
  i18n::Catalogue catalogue_;
  i18n::Language language_{catalogue_, store_, layout_};
  panel::PanelConnection panel_{config::LauncherConfig{}, "t"};
  int applied_ = 0;
  panelconfig::RemoteConfig remote_{panel_, store_, language_, [this] { ++applied_; }};
};

// Before a configuration, built-in defaults answer and the remembered site key comes back trimmed.
// Afterwards a blank name still falls back to the default and the site address is kept untrimmed.
// The hash is trimmed and lower-cased, and the remembered key still answers.
TEST_F(RemoteConfigTest, BeforeAndAfterAConfiguration) {
  EXPECT_EQ(remote_.appDisplayName(), "Corvane Launcher");
  EXPECT_EQ(remote_.siteURL(), "");
  EXPECT_EQ(remote_.turnstileSiteKey(" remembered "), "remembered");
  EXPECT_FALSE(remote_.isAutologinEnabled());

  panelconfig::RemoteLauncherConfig c;
  c.appName = "   ";
  c.siteURL = " https://site/ ";
  c.autologinEnabled = true;
  c.launcherSha256 = " ABCDEF ";
  remote_.applyRemoteConfig(c);
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(remote_.appDisplayName(), "Corvane Launcher");  // blank name
  EXPECT_EQ(remote_.siteURL(), " https://site/ ");          // as served
  EXPECT_TRUE(remote_.isAutologinEnabled());
  EXPECT_EQ(remote_.launcherSha256FromConfig(), "abcdef");
  EXPECT_EQ(remote_.turnstileSiteKey("remembered"), "remembered");
}

// An empty configuration leaves the store file uncreated. Required space with no update URL writes
// the space and clears the stored URL.
TEST_F(RemoteConfigTest, StoreIsWrittenOnlyWithAnUpdateURLOrSpace) {
  remote_.applyRemoteConfig({});
  EXPECT_FALSE(std::filesystem::exists(store_.filePath()));  // untouched
  panelconfig::RemoteLauncherConfig c;
  c.requiredSpaceGB = 12;  // an empty URL with space clears the stored URL
  ASSERT_TRUE(store_.modify([](store::LauncherData& d) { d.updateURL = "https://old/"; }));
  remote_.applyRemoteConfig(c);
  // Reloading from the file makes the checks read what was written.
  store_.loadWithLegacy();
  EXPECT_EQ(store_.data().updateURL, "");
  EXPECT_EQ(store_.data().requiredSpace, 12);
}

// The public configuration sets the trimmed fingerprint, while version and name from the full
// configuration survive even though pub leaves them empty.
TEST_F(RemoteConfigTest, PublicConfigurationChangesOnlyItsFourMembers) {
  panelconfig::RemoteLauncherConfig full;
  full.appName = "Corvane";
  full.launcherVersion = "1.0";
  remote_.applyRemoteConfig(full);
  panelconfig::RemoteLauncherConfig pub;
  pub.clientKeyFingerprint = " ab12cd34… ";
  remote_.applyPublicLauncherConfig(pub);
  const auto now = remote_.snapshot();
  EXPECT_EQ(now.clientKeyFingerprint, "ab12cd34…");
  EXPECT_EQ(now.launcherVersion, "1.0");
  EXPECT_EQ(now.appName, "Corvane");
}

}  // namespace
}  // namespace corvane
