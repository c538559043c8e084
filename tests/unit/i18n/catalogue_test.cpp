/*
 * Checks the translation catalogue and the language setting built on it. The shipped() catalogue
 * is loaded from the embedded locale files and is used to test key coverage, format-place
 * agreement and the lookup rules: case-insensitive keys, pt-br as the fallback language, fallback
 * groups, and the key itself when nothing matches. A hand-built catalogue covers missing and
 * damaged files and non-text values. LanguageTest drives Language over a temporary data root. It
 * checks that a choice reaches both the local store and the GBK-encoded settings file, that
 * concurrent writers keep each other's keys, and how the start-up language is picked.
 */
#include "launcher/i18n/catalogue.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "launcher/i18n/language.h"
#include "launcher/paths/data_root.h"
#include "launcher/store/local_store.h"
#include "required_keys.h"
#include "support/temp_dir.h"
#include "text/gbk.h"

namespace corvane::i18n {
namespace {

// Shared by every test here and by LanguageTest's Language member. load runs on every call, but
// the damaged-files test shows that a second load of the same catalogue adds nothing. Any message
// load emits fails the current test.
const Catalogue& shipped() {
  static Catalogue c;
  c.load(embeddedLocales(), [](std::string_view line) { ADD_FAILURE() << line; });
  return c;
}

// The %-places and markup tags of a text, in order.
std::vector<std::string> formatPlaces(const std::string& text) {
  // Matches printf-style places (flags, width, precision, then one of s d f v q x) and any opening
  // or closing tag. For "Olá <b>%s</b>, %d" the result is {"<b>", "%s", "</b>", "%d"}.
  static const std::regex re(R"(%[-+ #0]*\d*(?:\.\d+)?[sdfvqx]|</?[a-zA-Z][^>]*>)");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    out.push_back(it->str());
  }
  return out;
}

// Every language must have each required launcher key plus api.err_launcher_client_auth. Its text
// must also carry the same places and tags, in the same order, as the pt-br text, or as the en-us
// text where pt-br lacks the key. Problems are collected so that one run reports all of them.
TEST(ShippedCatalogues, EveryLanguageHasEveryKeyWithThePortugueseFormatPlaces) {
  const Catalogue& c = shipped();
  std::vector<std::string> problems;
  const auto pt = c.group("pt-br", "launcher");
  const auto en = c.group("en-us", "launcher");  // pt-br keys filled in where en-us lacks them
  for (const auto& lang : kLanguages) {
    for (const std::string_view key : kRequiredLauncherKeys) {
      const std::string dotted = "launcher." + std::string(key);
      // btn_launcher_enter only has to exist in en-us, and pt-br may lack msg_no_active_sessions.
      // The checks after the loop assert that pt-br really lacks both and that en-us has the
      // button.
      const bool exempt = (key == "btn_launcher_enter" && lang.code != "en-us") ||
                          (key == "msg_no_active_sessions" && lang.code == "pt-br");
      if (exempt) continue;
      if (!c.has(lang.code, dotted)) {
        problems.push_back(std::string(lang.code) + " lacks " + dotted);
        continue;
      }
      // Falling back to en-us here keeps keys that pt-br is exempt from comparable for every other
      // language.
      const std::string source =
          c.has("pt-br", dotted) ? c.T("pt-br", dotted) : c.T("en-us", dotted);
      if (formatPlaces(c.T(lang.code, dotted)) != formatPlaces(source)) {
        problems.push_back(std::string(lang.code) + " " + dotted +
                           " has other format places than pt-br");
      }
    }
    if (!c.has(lang.code, "api.err_launcher_client_auth")) {
      problems.push_back(std::string(lang.code) + " lacks api.err_launcher_client_auth");
    }
  }
  // The lambda joins all problems into one failure message, one per line.
  EXPECT_TRUE(problems.empty()) << [&] {
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    return all;
  }();
  EXPECT_FALSE(pt.contains("msg_no_active_sessions"));
  EXPECT_FALSE(pt.contains("btn_launcher_enter"));
  EXPECT_TRUE(en.contains("btn_launcher_enter"));
}

// Keys match case-insensitively: the mixed-case key finds the same text as the lower-case one. A
// key found nowhere comes back unchanged.
TEST(ShippedCatalogues, LookupRules) {
  const Catalogue& c = shipped();
  // Russian has the text; Portuguese has none, nor do the fallback groups: the key itself.
  EXPECT_NE(c.T("ru-ru", "launcher.msg_no_active_sessions"), "launcher.msg_no_active_sessions");
  EXPECT_EQ(c.T("pt-br", "launcher.msg_no_active_sessions"), "launcher.msg_no_active_sessions");
  EXPECT_EQ(c.T("pt-br", "LAUNCHER.Success_Save_Settings"), "Configurações salvas com sucesso.");
  EXPECT_EQ(c.T("pt-br", "launcher.success_save_settings"), "Configurações salvas com sucesso.");
  // An unknown code reads pt-br.
  EXPECT_EQ(c.T("xx-yy", "launcher.error_save_settings"), "Erro ao salvar configurações.");
  // An unknown code gets the whole pt-br group, not an empty one.
  EXPECT_EQ(c.group("xx-yy", "launcher"), c.group("pt-br", "launcher"));
  // Other languages get every pt-br key, in their own text where they have it.
  const auto ru = c.group("ru-ru", "LAUNCHER");
  // group() gives ru-ru every pt-br key but keeps the Russian text where one exists, as the next
  // check shows.
  for (const auto& [k, v] : c.group("pt-br", "launcher")) EXPECT_TRUE(ru.contains(k)) << k;
  EXPECT_NE(ru.at("success_save_settings"), "Configurações salvas com sucesso.");
  EXPECT_EQ(c.T("en-us", "no.such.key"), "no.such.key");
}

// Builds a catalogue from three in-memory files. It shows that load reports each missing language
// file and each file that is not JSON through the callback, and that lookups still fall back
// across groups and languages.
TEST(Catalogue, FallbackGroupsNonTextValuesAndDamagedFiles) {
  const std::string pt = R"({"launcher":{"own":"Próprio"},"accounts":{"only_here":"Contas"},
                             "toast":{"late":"Toast","n":3,"flag":true,"deep":{"er":"x"}},
                             "api":{"err_launcher_client_auth":"Chave recusada"}})";
  const std::string ru = R"({"launcher":{"own":"Свой"},"auth":{"late":"Авторизация"}})";
  const std::string broken = "{not json";
  const core::EmbeddedFile files[] = {
      {"es-es.json", reinterpret_cast<const unsigned char*>(broken.data()), broken.size()},
      {"pt-br.json", reinterpret_cast<const unsigned char*>(pt.data()), pt.size()},
      {"ru-ru.json", reinterpret_cast<const unsigned char*>(ru.data()), ru.size()},
  };
  std::vector<std::string> said;
  Catalogue c;
  c.load(files, [&](std::string_view l) { said.emplace_back(l); });
  ASSERT_EQ(said.size(), 5u);  // four missing files and one that is not JSON
  // Messages are ordered: the missing en-us file comes first and the es-es parse error comes last.
  EXPECT_EQ(said[0], "Aviso: Falha ao carregar idioma en-us: arquivo en-us.json não embutido\n");
  EXPECT_TRUE(said[4].starts_with("Erro JSON es-es: ")) << said[4];

  // launcher.only_here is not in the launcher group, so the lookup moves on to accounts. For
  // launcher.late, ru-ru finds its auth entry before toast is tried, while pt-br has no auth entry
  // and reaches toast.
  EXPECT_EQ(c.T("pt-br", "launcher.only_here"), "Contas");  // accounts group
  EXPECT_EQ(c.T("ru-ru", "launcher.late"), "Авторизация");  // auth before toast
  EXPECT_EQ(c.T("pt-br", "launcher.late"), "Toast");
  EXPECT_EQ(c.T("es-es", "launcher.own"), "Próprio");  // a broken language reads pt-br
  // Non-text values become text: 3 reads "3", true reads "true", and a nested object is reached
  // with a further dot.
  EXPECT_EQ(c.T("pt-br", "toast.n"), "3");
  EXPECT_EQ(c.T("pt-br", "toast.flag"), "true");
  EXPECT_EQ(c.T("pt-br", "toast.deep.er"), "x");
  EXPECT_EQ(c.T("pt-br", ".only_here"), ".only_here");  // a dot only at the start: no fallback
  c.load(files, [&](std::string_view l) { said.emplace_back(l); });
  EXPECT_EQ(said.size(), 5u);  // loaded once
}

// Each test gets a fresh temporary data root, a store keyed with storageKeyV2("device"), and a
// Language tied to the shared catalogue, the store and the client layout. TearDown clears the data
// root so no later test keeps using this folder.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(dir_.path()));
    store_.setKey(store::storageKeyV2("device"));
  }
  void TearDown() override { paths::setDataRoot(""); }
  settings::GameSettings settingsOnDisk() { return settings::LoadGameSettings(layout_); }
  void writeSettings(std::string_view text) {
    // Settings are written through encodeGBK, so the file on disk holds that encoding.
    testing::writeText(layout_.systemSettings(), *text::encodeGBK(text));
  }
  // Members initialise in declaration order. dir_ therefore exists before layout_ takes its path,
  // and lang_, declared last, receives a built store_ and layout_.
  testing::TempDir dir_;
  const client::ClientLayout layout_{dir_.path()};
  store::LocalStore store_;
  Language lang_{shipped(), store_, layout_};
};

TEST_F(LanguageTest, SetLanguageStoresTheCodeAndTheSettingsDigit) {
  // Input is trimmed and lower-cased, and blank input becomes pt-br. The [Launcher] Lang digit is
  // 3 for ru-ru, 2 for es-es and 0 for pt-br. An unknown code keeps its own spelling but is
  // written with digit 0.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"  RU-RU ", "ru-ru", "3"}, {"es-es", "es-es", "2"}, {"", "pt-br", "0"},
      {"   ", "pt-br", "0"},      {"xx-yy", "xx-yy", "0"},  // accepted as given; the settings get
                                                            // pt-br's digit
  };
  for (const auto& [in, code, digit] : cases) {
    lang_.SetLanguage(in);
    EXPECT_EQ(lang_.GetCurrentLang(), code);
    // Reloading the store shows that the code reached disk, not only memory.
    store_.loadWithLegacy();
    EXPECT_EQ(store_.data().launcherLang, code);
    EXPECT_EQ(settingsOnDisk().launcher->at("Lang"), digit) << in;
  }
  EXPECT_TRUE(lang_.userLangConfigured());
}

// Each of three rounds starts from the same file, then runs 30 switches alternating es-es and
// ru-ru alongside one quick-bar change and one dialog save. Afterwards QuickBarOn must be 0 and
// Gamma 7, and Lang must be the digit of whichever switch ran last, 2 or 3.
TEST_F(LanguageTest, ConcurrentChangesOfDifferentSettingsKeysAllSurvive) {
  // A language switch, the quick-bar switch and the settings dialog each change
  // their own keys of the same file at the same time; none may undo another.
  for (int round = 0; round < 3; ++round) {
    writeSettings("[Launcher]\r\nQuickBarOn = 1\r\n[Video]\r\nGamma = 1\r\n");
    std::vector<std::thread> calls;
    for (int i = 0; i < 30; ++i)
      calls.emplace_back([&, i] { lang_.SetLanguage(i % 2 ? "ru-ru" : "es-es"); });
    calls.emplace_back([&] { ASSERT_TRUE(settings::storeQuickBarSwitch(layout_, false)); });
    calls.emplace_back([&] {
      settings::GameSettings dialog;
      dialog.video = settings::SettingsMap{{"Gamma", "7"}};
      ASSERT_TRUE(settings::SaveGameSettings(layout_, dialog));
    });
    for (auto& t : calls) t.join();
    const auto s = settingsOnDisk();
    EXPECT_EQ(s.launcher->at("QuickBarOn"), "0") << "round " << round;
    EXPECT_EQ(s.video->at("Gamma"), "7") << "round " << round;
    EXPECT_TRUE(s.launcher->at("Lang") == "2" || s.launcher->at("Lang") == "3")
        << "round " << round;
  }
}

// A stored language, trimmed and lower-cased, beats the settings file. Otherwise Lang = 4 gives
// zh-cn, unrecognised values such as 7 or 04 give pt-br, and a file without Lang leaves the
// current language alone.
TEST_F(LanguageTest, StartUpChoice) {
  struct Case {
    const char* stored;
    const char* settings;
    const char* want;
  };
  const Case cases[] = {
      {"", "[Launcher]\r\nLang = 7\r\n", "pt-br"},
      {"", "[Launcher]\r\nLang = 4\r\n", "zh-cn"},
      {"", "[Launcher]\r\nLang = 04\r\n", "pt-br"},
      {" EN-US ", "[Launcher]\r\nLang = 4\r\n", "en-us"},  // the stored choice wins
      {"", "[Video]\r\nGamma = 1\r\n", "fil-ph"},          // nothing: unchanged
  };
  for (const auto& c : cases) {
    // Every case starts from fil-ph, so the last case can show that nothing was changed.
    lang_.setCurrentLang("fil-ph");
    ASSERT_TRUE(store_.modify([&](store::LauncherData& d) { d.launcherLang = c.stored; }));
    writeSettings(c.settings);
    lang_.loadSavedLanguage(settingsOnDisk());
    EXPECT_EQ(lang_.GetCurrentLang(), c.want) << c.stored << " / " << c.settings;
  }
  EXPECT_FALSE(lang_.userLangConfigured());  // last case: neither stored nor in the settings
  lang_.setCurrentLang("en-us");
  // trLauncher and GetLauncherTexts read through the current language. After the switch to en-us
  // they match the catalogue's en-us texts, including btn_launcher_enter, which only en-us must
  // have.
  EXPECT_EQ(lang_.trLauncher("launcher.success_save_settings"),
            shipped().T("en-us", "launcher.success_save_settings"));
  EXPECT_EQ(lang_.GetLauncherTexts().at("btn_launcher_enter"),
            shipped().T("en-us", "launcher.btn_launcher_enter"));
}

}  // namespace
}  // namespace corvane::i18n
