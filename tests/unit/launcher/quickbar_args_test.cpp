/*
 * Checks two quick bar helpers against tables of inputs. parseQuickBarArgs reads the argument list
 * into the bar flag and the parent process id. quickBarAssetPath turns a request for the shared
 * start page into the bar's own page and leaves every other asset path as it is.
 */
#include "launcher/quickbar/quickbar_args.h"
#include "launcher/quickbar/quickbar_app.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::quickbar {
namespace {

// The table fixes the parsing rules. Only an exact "--quickbar", bare or with any "=" value, sets
// the flag. The last --parent-pid wins even when it is bad, so "12" followed by "x" gives 0. A
// sign is accepted, but a leading space, non-digits, an empty value or a number beyond int64 gives
// 0, and other arguments are ignored.
TEST(ParseQuickBarArgs, RoleAndParent) {
  struct Case {
    std::vector<std::string> args;
    bool quickBar;
    std::int64_t parent;
  };
  const Case cases[] = {
      {{}, false, 0},
      {{"--quickbar", "--parent-pid=1234"}, true, 1234},
      {{"--parent-pid=1234", "--quickbar"}, true, 1234},
      {{"--quickbar=anything"}, true, 0},
      {{"--quickbar="}, true, 0},
      {{"--parent-pid=abc"}, false, 0},
      {{"--parent-pid=77"}, false, 77},  // a parent alone does not pick the bar
      {{"--quickbar", "--parent-pid=12", "--parent-pid=34"}, true, 34},
      {{"--quickbar", "--parent-pid=12", "--parent-pid=x"}, true, 0},
      {{"--quickbar", "--parent-pid="}, true, 0},
      {{"--quickbar", "--parent-pid=+5"}, true, 5},
      {{"--quickbar", "--parent-pid=-3"}, true, -3},
      {{"--quickbar", "--parent-pid= 5"}, true, 0},
      {{"--quickbar", "--parent-pid=99999999999999999999"}, true, 0},
      {{"--quickbarx", "-quickbar", "quickbar", "--QUICKBAR"}, false, 0},
      {{"--verbose", "--quickbar", "extra"}, true, 0},
  };
  for (const auto& c : cases) {
    const QuickBarArgs got = parseQuickBarArgs(c.args);
    std::string joined;
    // The joined arguments name the failing case, because the loop sets no trace of its own.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(got.quickBar, c.quickBar) << joined;
    EXPECT_EQ(got.parentPID, c.parent) << joined;
  }
}

TEST(QuickBarStartPage, TheBarOpensItsOwnPageFromTheSharedAssets) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/quickbar.html"},
      {"/", "/quickbar.html"},
      {"/index.html", "/quickbar.html"},
      {"index.html", "/quickbar.html"},
      {"//index.html", "//index.html"},  // only one leading slash is removed
      {"/index.html.map", "/index.html.map"},
      {"/bindings.js", "/bindings.js"},
      {"/quickbar.html", "/quickbar.html"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quickBarAssetPath(in), want) << in;
}

}  // namespace
}  // namespace corvane::quickbar
