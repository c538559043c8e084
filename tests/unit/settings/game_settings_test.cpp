/*
 * Tests loading and saving game settings through a client layout. The main settings file is
 * GBK-encoded, and a separate display-options file is read only to fill gaps. Also covers the
 * quick-bar switch, the JSON mapping and concurrent saves. Each test gets a fresh temporary folder
 * from the fixture. writeMain encodes its text to GBK, while writeCwkt writes bytes as given.
 */
#include "launcher/settings/game_settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.h"
#include "text/gbk.h"
#include "text/ini.h"

namespace corvane::settings {
namespace {

class GameSettingsTest : public ::testing::Test {
 protected:
  void writeMain(std::string_view text) {
    testing::writeText(layout_.systemSettings(), *text::encodeGBK(text));
  }
  void writeCwkt(std::string_view text) { testing::writeText(layout_.displayOptions(), text); }
  // Parses the bytes actually on disk, so assertions see what a save wrote rather than what was
  // passed in.
  text::IniDocument onDisk() {
    return text::parseIniText(*text::readIniBytes(layout_.systemSettings()));
  }
  testing::TempDir dir_;
  // Must stay declared after dir_, because members initialise in declaration order and this one
  // reads dir_.path().
  const client::ClientLayout layout_{dir_.path()};
};

TEST_F(GameSettingsTest, MissingFileGivesEmptyMapsAndNoCwkt) {
  const GameSettings s = LoadGameSettings(layout_);
  const nlohmann::json j = s;
  // When neither file exists, every map serialises as an empty object and cwkt as null. The quick
  // bar then defaults to on.
  EXPECT_EQ(j, nlohmann::json::parse(
                   R"({"video":{},"audio":{},"ui":{},"optimize":{},"launcher":{},"cwkt":null})"));
  EXPECT_TRUE(IsQuickBarEnabled(layout_));
}

TEST_F(GameSettingsTest, QuickBarSwitch) {
  // A missing key means on, "1" means on, and any other present value, "yes" included, means off.
  const std::pair<const char*, bool> cases[] = {
      {"[Launcher]\r\nQuickBarOn = 0\r\n", false},
      {"[Launcher]\r\nQuickBarOn = 1\r\n", true},
      {"[Launcher]\r\nQuickBarOn = yes\r\n", false},
      {"[Launcher]\r\nLang = 1\r\n", true},
  };
  for (const auto& [text, on] : cases) {
    writeMain(text);
    EXPECT_EQ(IsQuickBarEnabled(layout_), on) << text;
  }
  ASSERT_TRUE(storeQuickBarSwitch(layout_, true));
  EXPECT_EQ(onDisk().at("Launcher").at("QuickBarOn"), "1");
  // Storing the switch rewrites only QuickBarOn; the neighbouring Lang key survives.
  EXPECT_EQ(onDisk().at("Launcher").at("Lang"), "1");
}

TEST_F(GameSettingsTest, ExtraDisplayOptionsComeFromTheMainFileThenCwktThenDefaults) {
  struct Case {
    const char* name;
    const char* main;
    const char* cwkt;  // nullptr: no CWKT.ini
    const char* zoom;
    const char* distance;
  };
  // Main-file ZoomMode and NameDistance win over CWKT, and a blank main value counts as missing.
  // CWKT keys match case-insensitively, but only inside [Settings]. The defaults are "0" for zoom
  // and "100" for distance.
  const Case cases[] = {
      {"main beats CWKT", "[Launcher]\r\nZoomMode = 1\r\n",
       "[Settings]\r\nzoom_mode = 0\r\nname_distance = 250\r\n", "1", "250"},
      {"only the missing one from CWKT", "[Launcher]\r\nZoomMode = 2\r\n",
       "[Settings]\r\nZOOM_MODE = 0\r\nName_Distance = 180\r\n", "2", "180"},
      {"blank in main counts as missing", "[Launcher]\r\nZoomMode =   \r\nNameDistance = 90\r\n",
       "[Settings]\r\nzoom_mode = 3\r\n", "3", "90"},
      {"defaults", "[Video]\r\nGamma = 1\r\n", nullptr, "0", "100"},
      {"CWKT outside its section ignored", "[Launcher]\r\n", "[Other]\r\nzoom_mode = 5\r\n", "0",
       "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing CWKT.ini each round stops an earlier case's file from leaking into a case that has
    // none. The main file is simply overwritten.
    std::filesystem::remove(layout_.displayOptions());
    writeMain(c.main);
    if (c.cwkt) writeCwkt(c.cwkt);
    const GameSettings s = LoadGameSettings(layout_);
    // cwkt is filled even without CWKT.ini, since the defaults supply both keys.
    ASSERT_TRUE(s.cwkt);
    EXPECT_EQ(*s.cwkt, (SettingsMap{{"zoom_mode", c.zoom}, {"name_distance", c.distance}}));
  }
}

TEST_F(GameSettingsTest, SaveMergesDropsDebugOnAndKeepsUnknownSectionsAfterLauncher) {
  writeMain(
      "[Custom]\r\nkeep = me\r\n[Launcher]\r\nDebugOn = 1\r\nLang = 3\r\n[Video]\r\nGamma = 2\r\n");
  GameSettings s;
  s.video = SettingsMap{{"FullScreen", "1"}};
  s.cwkt = SettingsMap{{"zoom_mode", "1"}, {"name_distance", "150"}};
  ASSERT_TRUE(SaveGameSettings(layout_, s));
  // New keys merge over old ones (Gamma stays) and come out sorted. The cwkt values land in
  // [Launcher] as NameDistance and ZoomMode, and DebugOn is gone. The unknown [Custom] section
  // follows [Launcher], and each section ends with an extra "\n".
  EXPECT_EQ(testing::readText(layout_.systemSettings()),
            "[Video]\r\nFullScreen = 1\r\nGamma = 2\r\n\n"
            "[Launcher]\r\nLang = 3\r\nNameDistance = 150\r\nZoomMode = 1\r\n\n"
            "[Custom]\r\nkeep = me\r\n\n");
  EXPECT_FALSE(std::filesystem::exists(layout_.displayOptions()));  // never written

  // DebugOn sent back by the page is dropped as well.
  s.launcher = SettingsMap{{"DebugOn", "1"}};
  ASSERT_TRUE(SaveGameSettings(layout_, s));
  EXPECT_FALSE(onDisk().at("Launcher").contains("DebugOn"));
}

TEST_F(GameSettingsTest, AValueGbkCannotHoldFailsAndKeepsTheFile) {
  writeMain("[Video]\r\nGamma = 2\r\n");
  const std::string before = testing::readText(layout_.systemSettings());
  GameSettings s;
  s.ui = SettingsMap{{"Name", "🐉"}};
  // A failed encode must leave the file's bytes exactly as they were.
  EXPECT_FALSE(SaveGameSettings(layout_, s));
  EXPECT_EQ(testing::readText(layout_.systemSettings()), before);
}

TEST_F(GameSettingsTest, SavesAtTheSameMomentBothTakeEffect) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Eight threads each save their own key ten times. Every thread's last value "9" must survive,
    // so a save cannot drop keys written by another save running at the same time.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        GameSettings s;
        s.ui = SettingsMap{{"K" + std::to_string(t), std::to_string(i)}};
        ASSERT_TRUE(SaveGameSettings(layout_, s));
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto ui = onDisk().at("UI");
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ui.at("K" + std::to_string(t)), "9");
}

TEST(GameSettingsJson, NullAndMissingMapsStayAbsentAndValuesBecomeText) {
  // The number 1920 becomes the text "1920". A null "audio" and a missing "launcher" both leave
  // their maps unset.
  const auto s =
      nlohmann::json::parse(R"({"video":{"RenderWid":1920,"FullScreen":"1"},"audio":null})")
          .get<GameSettings>();
  ASSERT_TRUE(s.video);
  EXPECT_EQ(*s.video, (SettingsMap{{"RenderWid", "1920"}, {"FullScreen", "1"}}));
  EXPECT_FALSE(s.audio);
  EXPECT_FALSE(s.launcher);
}

}  // namespace
}  // namespace corvane::settings
