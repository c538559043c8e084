// The quick bar the program draws itself, without its window: the row's
// geometry and what lies where, and the controller driving the real bar
// object (QuickBarApp) over real exchange files, with a window that records
// what it was told.
#include "shell/nativebar/bar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "launcher/paths/data_root.h"
#include "launcher/quickbar/quickbar_app.h"
#include "launcher/quickbar/quickbar_files.h"
#include "support/file_system.h"
#include "support/temp_dir.h"

namespace corvane::shell::nativebar {
namespace {

namespace fs = std::filesystem;

TEST(NativeBarLayout, TheRowFollowsItsSlotsUpToItsWidestAndThenScrolls) {
  struct Case {
    std::size_t slots;
    bool collapsed;
    int width;
    int laidOut;
    bool scrolls;
  };
  // Grip, strip and the two buttons, 4 apart, 8 of padding at each side.
  const Case cases[] = {
      {0, false, 74, 0, false},  {1, false, 110, 1, false}, {3, false, 182, 3, false},
      {7, false, 326, 7, false}, {8, false, 350, 8, true},  {12, false, 350, 10, true},
      {5, true, 74, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.slots << " slots, collapsed " << c.collapsed);
    const Layout l = layoutFor(c.slots, c.collapsed, 0);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, 48);
    EXPECT_EQ(l.slots.size(), static_cast<std::size_t>(c.laidOut));
    EXPECT_EQ(l.maxScroll > 0, c.scrolls);
    EXPECT_EQ(l.close.x + l.close.w + kPadX, l.width);
    for (const Rect& r : l.slots) EXPECT_EQ(r.y, 8);
  }
}

TEST(NativeBarLayout, WhatLiesUnderThePointerIncludingAScrolledStrip) {
  const Layout l = layoutFor(3, false, 0);
  EXPECT_EQ(hitTest(l, 10, 20), (Hit{Part::Grip, 0}));
  EXPECT_EQ(hitTest(l, 18, 20), (Hit{Part::Slot, 0}));
  EXPECT_EQ(hitTest(l, 18 + 36 + 31, 39), (Hit{Part::Slot, 1}));
  EXPECT_EQ(hitTest(l, 18 + 32, 20), Hit{});  // the gap between two slots
  EXPECT_EQ(hitTest(l, l.toggle.x + 1, 24), (Hit{Part::Toggle, 0}));
  EXPECT_EQ(hitTest(l, l.close.x + 21, 24), (Hit{Part::Close, 0}));
  EXPECT_EQ(hitTest(l, 18, 2), Hit{});  // the padding above the row

  // Ten slots scrolled to the end: the first is out of sight and out of reach,
  // the last is where the strip ends; the scroll stops at what there is.
  const Layout end = layoutFor(10, false, 100000);
  EXPECT_EQ(end.scroll, end.maxScroll);
  const Rect& last = end.slots.back();
  EXPECT_EQ(last.x + last.w, end.slotArea.x + end.slotArea.w);
  EXPECT_EQ(hitTest(end, last.x + 1, 20), (Hit{Part::Slot, 9}));
  EXPECT_NE(hitTest(end, end.slotArea.x, 20), (Hit{Part::Slot, 0}));
  EXPECT_EQ(hitTest(end, end.grip.x + 1, 20), (Hit{Part::Grip, 0}));
}

TEST(NativeBarSlots, IconsDigitsTooltipsAndTheActiveSlot) {
  struct Icon {
    const char* given;
    const char* name;
  };
  for (const Icon& c :
       {Icon{"", "unk"}, Icon{"Mage", "mage"}, Icon{"icons\\classes\\WARRIOR.PNG", "warrior"},
        Icon{"a/b/Druid.png", "druid"}, Icon{"/.png", "unk"}, Icon{"Ártico", "ártico"}}) {
    EXPECT_EQ(classIconName(c.given), c.name) << c.given;
  }
  EXPECT_EQ(classIconPath("mage"), "img/classes/mage.png");
  EXPECT_EQ(slotOfDigit('1'), 0U);
  EXPECT_EQ(slotOfDigit('0'), 9U);
  EXPECT_EQ(slotOfDigit('a'), std::nullopt);

  Json sessions = Json::array();
  for (int i = 0; i < 12; ++i) {
    sessions.push_back({{"account", "conta" + std::to_string(i)},
                        {"character", "Herói " + std::to_string(i)},
                        {"class_icon", i == 1 ? "PRIEST.png" : ""}});
  }
  const auto slots = slotsFor(sessions, "CONTA1");
  ASSERT_EQ(slots.size(), 10U);
  std::string digits;
  for (const Slot& s : slots) digits += s.digit;
  EXPECT_EQ(digits, "1234567890");
  EXPECT_EQ(slots[1].icon, "priest");
  EXPECT_EQ(slots[0].icon, "unk");
  EXPECT_EQ(slots[1].tooltip, "Herói 1 · conta1 · Shift+Ctrl+2");
  EXPECT_TRUE(slots[1].active);
  EXPECT_FALSE(slots[0].active);
  EXPECT_TRUE(slotsFor("not a list", "x").empty());
}

TEST(NativeBarState, ReadsTheStateAndThePrefsTheWayTheFilesHoldThem) {
  const BarState s = readState(Json::parse(R"({"visible":true,"sessions":[{"account":"Ana"}]})"));
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.activeAccount, "Ana");  // none named: the first session's
  EXPECT_TRUE(readState(Json::parse(R"({"visible":true,"sessions":null})")).sessions.empty());
  EXPECT_FALSE(readState(Json::parse(R"({"visible":"yes"})")).visible);

  const BarPrefs camel =
      readPrefs(Json::parse(R"({"Collapsed":true,"UserHidden":true,"X":-5,"Y":7.9})"));
  EXPECT_TRUE(camel.collapsed);
  EXPECT_TRUE(camel.userHidden);
  EXPECT_EQ(camel.x, -5);
  EXPECT_EQ(camel.y, 7);
  const BarPrefs bad = readPrefs(Json::parse(R"({"collapsed":"true","x":"12"})"));
  EXPECT_FALSE(bad.collapsed);
  EXPECT_EQ(bad.x, 0);
}

// A window that does what it is told and remembers it.
class RecordingWindow final : public Runtime {
 public:
  void emit(const std::string&, Json) override {}
  std::uint64_t on(const std::string&, EventListener) override { return 0; }
  void off(std::uint64_t) override {}
  void show() override { shown = true; }
  void hide() override { shown = false; }
  void minimise() override {}
  void unminimise() override {}
  void setPosition(int nx, int ny) override {
    x = nx;
    y = ny;
  }
  std::pair<int, int> position() override { return {x, y}; }
  void setSize(int w, int h) override {
    width = w;
    height = h;
  }
  std::pair<int, int> size() override { return {width, height}; }
  void setMinSize(int w, int h) override { minSize = {w, h}; }
  void setMaxSize(int w, int h) override { maxSize = {w, h}; }
  void quit() override {}
  void openURL(const std::string&) override {}
  FileChoice openFileDialog(const std::string&, const std::vector<FileFilter>&) override {
    return {.failed = true};
  }

  bool shown = true;  // the system shows a new window until told otherwise
  int x = 0, y = 0, width = 96, height = 48;
  std::pair<int, int> minSize, maxSize;
};

class NativeBarController : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(dir_.path()));
    fs::create_directories(quickbar::quickBarDataDir());
    app_.startup(window_);
  }
  void TearDown() override {
    app_.shutdown();
    paths::setDataRoot("");
  }

  void writeState(bool visible, int clients, const std::string& active = "") {
    std::vector<game::GameSessionInfo> sessions;
    for (int i = 0; i < clients; ++i) {
      sessions.push_back(
          {"conta" + std::to_string(i), "Herói " + std::to_string(i), 100 + i, true, "mage"});
    }
    ASSERT_TRUE(quickbar::writeQuickBarState(visible, active, sessions));
  }

  // Writes and focus requests run at once here, so the files can be read
  // right after.
  BarController bar() {
    return BarController(
        bound_, window_, [this] { ++repaints_; }, [](std::function<void()> job) { job(); });
  }

  testing::TempDir dir_;
  RecordingWindow window_;
  quickbar::QuickBarApp app_{0};
  BoundObject bound_ = app_.binding();
  int repaints_ = 0;
};

TEST_F(NativeBarController, ShowsTheClientsSizedToTheRowAndHidesWithoutThem) {
  writeState(true, 12, "CONTA2");
  auto b = bar();
  b.start();
  EXPECT_TRUE(window_.shown);
  ASSERT_EQ(b.slots().size(), 10U);
  EXPECT_TRUE(b.slots()[2].active);
  // The bar object fixed the window to the row: 350 wide, 48 high, no other size.
  EXPECT_EQ(window_.width, 350);
  EXPECT_EQ(window_.height, 48);
  EXPECT_EQ(window_.minSize, std::make_pair(350, 48));
  EXPECT_EQ(window_.maxSize, std::make_pair(350, 48));
  EXPECT_GT(repaints_, 0);

  writeState(true, 2);
  b.refresh();
  EXPECT_EQ(window_.width, 110 + 36);
  EXPECT_TRUE(b.slots()[0].active);  // none named: the first

  writeState(true, 0);
  b.refresh();
  EXPECT_FALSE(window_.shown);
  writeState(false, 3);
  b.refresh();
  EXPECT_FALSE(window_.shown);
  // A state file that cannot be read is the empty state: no bar.
  writeState(true, 1);
  b.refresh();
  EXPECT_TRUE(window_.shown);
  testing::writeText(quickbar::quickBarStatePath(), "{");
  b.refresh();
  EXPECT_FALSE(window_.shown);
}

TEST_F(NativeBarController, ClosingHidesTheBarForGoodAndCollapsingIsKeptForTheNextBar) {
  writeState(true, 3);
  {
    auto b = bar();
    b.start();
    b.toggleCollapsed();
    EXPECT_EQ(window_.width, 74);
    EXPECT_TRUE(quickbar::readQuickBarPrefs().collapsed);
    // Collapsed, the keys still reach the clients.
    EXPECT_TRUE(b.key(true, true, '2'));
    const auto command = quickbar::consumeQuickBarCommand();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->account, "conta1");

    b.closeBar();
    EXPECT_FALSE(window_.shown);
    EXPECT_TRUE(quickbar::readQuickBarPrefs().userHidden);
    b.refresh();
    EXPECT_FALSE(window_.shown);
  }
  // The next bar opens collapsed (and hidden, until the launcher clears it).
  quickbar::clearQuickBarHiddenFlags();
  auto next = bar();
  next.start();
  EXPECT_TRUE(next.collapsed());
  EXPECT_TRUE(window_.shown);
  EXPECT_EQ(window_.width, 74);
}

TEST_F(NativeBarController, AClickOrTheKeysFocusAClientAndMoveTheHighlightAtOnce) {
  writeState(true, 3, "conta0");
  auto b = bar();
  b.start();
  b.focusSlot(2);
  auto command = quickbar::consumeQuickBarCommand();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->action, "focus");
  EXPECT_EQ(command->account, "conta2");
  EXPECT_TRUE(b.slots()[2].active);
  EXPECT_FALSE(b.slots()[0].active);

  EXPECT_FALSE(b.key(true, false, '1'));  // Ctrl alone is not the bar's
  EXPECT_TRUE(b.key(true, true, '9'));    // the bar's key, no client there
  EXPECT_FALSE(quickbar::consumeQuickBarCommand().has_value());
  b.focusSlot(7);
  EXPECT_FALSE(quickbar::consumeQuickBarCommand().has_value());
}

TEST_F(NativeBarController, OpensAtTheSavedPlaceAndSavesWhereThePlayerMovesIt) {
  quickbar::QuickBarPrefs p;
  p.x = 300;
  p.y = 200;
  ASSERT_TRUE(quickbar::writeQuickBarPrefs(p));
  writeState(true, 1);
  auto b = bar();
  b.start();
  EXPECT_EQ(window_.position(), std::make_pair(300, 200));
  b.trackPosition();  // where it was put: nothing to save
  window_.setPosition(640, -12);
  b.trackPosition();
  const auto saved = quickbar::readQuickBarPrefs();
  EXPECT_EQ(saved.x, 640);
  EXPECT_EQ(saved.y, -12);
}

}  // namespace
}  // namespace corvane::shell::nativebar
