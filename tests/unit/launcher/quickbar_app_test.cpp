// The bar's operations as its page calls them (JSON in, JSON out) over real
// files: what a save keeps of the stored prefs, and the focus request that
// always reaches the launcher.
#include "launcher/quickbar/quickbar_app.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/paths/data_root.h"
#include "shell/bridge.h"
#include "support/temp_dir.h"

namespace corvane::quickbar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class QuickBarAppOps : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(dir_.path()));
    fs::create_directories(quickBarDataDir());
  }
  void TearDown() override { paths::setDataRoot(""); }

  json call(const std::string& op, json args = json::array()) {
    const auto out = shell::invoke(bound_, op, args);
    EXPECT_TRUE(out.ok) << op << ": " << out.error;
    return out.result;
  }
  static json fileJSON(const fs::path& p) { return json::parse(testing::readText(p)); }

  testing::TempDir dir_;
  QuickBarApp app_{0};
  shell::BoundObject bound_ = app_.binding();
};

TEST_F(QuickBarAppOps, SavingPrefsTakesTheFlagsAndOnlyASetPosition) {
  struct Case {
    const char* stored;  // "" : no file yet
    const char* page;
    const char* expected;
  };
  const Case cases[] = {
      // A flag change sends (0, 0): the stored place and the older fields stay.
      {R"({"collapsed":false,"user_hidden":false,"x":300,"y":200,"orientation":"vertical","x_h":9,"y_h":8})",
       R"({"collapsed":true,"user_hidden":false,"x":0,"y":0})",
       R"({"collapsed":true,"user_hidden":false,"x":300,"y":200,"orientation":"vertical","x_h":9,"y_h":8})"},
      {R"({"collapsed":true,"user_hidden":false,"x":300,"y":200})",
       R"({"collapsed":false,"user_hidden":true,"x":-40,"y":12})",
       R"({"collapsed":false,"user_hidden":true,"x":-40,"y":12})"},
      // One coordinate other than 0 is a set position.
      {R"({"collapsed":false,"user_hidden":false,"x":300,"y":200})",
       R"({"Collapsed":true,"UserHidden":true,"X":0,"Y":7})",
       R"({"collapsed":true,"user_hidden":true,"x":0,"y":7})"},
      // Fields the page has no say in are ignored.
      {R"({"collapsed":false,"user_hidden":false,"x":5,"y":6})",
       R"({"collapsed":false,"user_hidden":false,"orientation":"vertical","x_h":1,"y_h":1})",
       R"({"collapsed":false,"user_hidden":false,"x":5,"y":6})"},
      {"", R"({"collapsed":true})", R"({"collapsed":true,"user_hidden":false,"x":0,"y":0})"},
      // A corrupt file counts as the defaults and is replaced whole.
      {R"({"collapsed":)", R"({"user_hidden":true})",
       R"({"collapsed":false,"user_hidden":true,"x":0,"y":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::error_code ec;
    fs::remove(quickBarPrefsPath(), ec);
    if (*c.stored != '\0') testing::writeText(quickBarPrefsPath(), c.stored);
    call("SaveQuickBarPrefs", json::array({json::parse(c.page)}));
    EXPECT_EQ(testing::readText(quickBarPrefsPath()), c.expected);
  }
}

TEST_F(QuickBarAppOps, SavingThePositionStoresItAsGivenAndTheOlderPlaceComesBack) {
  testing::writeText(quickBarPrefsPath(),
                     R"({"collapsed":true,"x":300,"y":200,"x_h":120,"y_h":40})");
  call("SaveQuickBarPosition", json::array({640, -8}));
  EXPECT_EQ(
      fileJSON(quickBarPrefsPath()),
      json::parse(R"({"collapsed":true,"user_hidden":false,"x":640,"y":-8,"x_h":120,"y_h":40})"));

  // (0, 0) is stored; reading folds the older horizontal place back in.
  call("SaveQuickBarPosition", json::array({0, 0}));
  const json p = call("GetQuickBarPrefs");
  EXPECT_EQ(p["x"], 120);
  EXPECT_EQ(p["y"], 40);
  EXPECT_EQ(p["collapsed"], true);
}

TEST_F(QuickBarAppOps, FocusAlwaysLeavesTheTrimmedAccountForTheLauncher) {
  // The state file decides only the direct attempt: missing, without the
  // account, or with it but no process id, the request is written all the same.
  const char* states[] = {
      "",
      R"({"visible":true,"sessions":[{"account":"Bia","character":"B","pid":0,"online":true,"class_icon":""}]})",
      R"({"visible":true,"sessions":[{"account":" ana ","character":"A","pid":0,"online":true,"class_icon":""}]})",
  };
  for (const char* state : states) {
    SCOPED_TRACE(state);
    std::error_code ec;
    fs::remove(quickBarStatePath(), ec);
    fs::remove(quickBarCommandPath(), ec);
    if (*state != '\0') testing::writeText(quickBarStatePath(), state);
    call("FocusSession", json::array({"  Ana \t"}));
    EXPECT_EQ(testing::readText(quickBarCommandPath()), R"({"action":"focus","account":"Ana"})");
  }

  std::error_code ec;
  fs::remove(quickBarCommandPath(), ec);
  call("FocusSession", json::array({"   "}));
  call("FocusSession", json::array());
  EXPECT_FALSE(fs::exists(quickBarCommandPath()));  // nothing to focus, nothing asked
}

TEST_F(QuickBarAppOps, AStateThatCannotBeReadIsTheEmptyState) {
  for (const char* bad : {"", "{not json", R"({"visible":true,"sessions":{"a":1}})"}) {
    SCOPED_TRACE(bad);
    std::error_code ec;
    fs::remove(quickBarStatePath(), ec);
    if (*bad != '\0') testing::writeText(quickBarStatePath(), bad);
    EXPECT_EQ(call("GetQuickBarState"), json::parse(R"({"visible":false,"sessions":[]})"));
  }
  testing::writeText(quickBarStatePath(),
                     R"({"visible":true,"active_account":"Ana","sessions":[{"account":"Ana",)"
                     R"("character":"Aninha","pid":41,"online":true,"class_icon":"mage"}]})");
  const json s = call("GetQuickBarState");
  EXPECT_EQ(s["active_account"], "Ana");
  EXPECT_EQ(s["sessions"][0]["class_icon"], "mage");
}

}  // namespace
}  // namespace corvane::quickbar
