/*
 * Checks three things against fixed expectations: how two version texts compare, which version the
 * launcher reports for itself, and how a download address is rebuilt so caches are bypassed.
 */
#include "launcher/selfupdate/versions.h"

#include <gtest/gtest.h>

namespace corvane::selfupdate {
namespace {

TEST(LauncherVersion, ComparingVersionTexts) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Only the numeric parts are expected to count. "1.2.0-beta", "1.0.1-rc.9" and "10b7" equal
  // their plain forms, "1.10" beats "1.9" by number rather than by text, and "", "v2" and "1.x.3"
  // compare as shown.
  const Case cases[] = {
      {"1.0.1", "1.0.10", -1},
      {"1.2", "1.2.0", 0},
      {"1.2.0-beta", "1.2.0", 0},
      {"1.x.3", "1.3", 0},
      {"10b7", "10", 0},
      {" 2.0 ", "1.9.9", 1},
      {"", "0", 0},
      {"", "1", -1},
      {"1.0.1-rc.9", "1.0.1", 0},
      {"1..2", "1.2", 0},
      {"v2", "0", 0},
      {"1.10", "1.9", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersionStrings(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Each pair is checked again with the sides swapped, so the comparison must be antisymmetric.
    EXPECT_EQ(compareVersionStrings(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  // An empty text or "0.9.9" gives "1.0.1", while " 1.2 " is trimmed and kept as given.
  EXPECT_EQ(launcherLocalVersion(""), "1.0.1");
  EXPECT_EQ(launcherLocalVersion("0.9.9"), "1.0.1");
  EXPECT_EQ(launcherLocalVersion(" 1.2 "), "1.2");
  EXPECT_EQ(launcherLocalVersion("1.0.1"), "1.0.1");
}

TEST(LauncherVersion, TheDownloadAddressBustsCaches) {
  // The expected address is trimmed and loses its old query and fragment. The hash is lowercased,
  // and the parameters come out in the order h, r, t, v.
  EXPECT_EQ(forceCacheBustLauncherURL(" https://cdn.example/l.exe?old=1#frag ", " 1.0.2 ", "ABCDEF",
                                      1700000000123456789, "0011223344556677"),
            "https://cdn.example/l.exe?h=abcdef&r=0011223344556677&t=1700000000123456789&v=1.0.2");
  // Empty version, hash and random parts are omitted, leaving only t.
  EXPECT_EQ(forceCacheBustLauncherURL("https://cdn.example/l.exe", "", "", 5, ""),
            "https://cdn.example/l.exe?t=5");
  // The blank inside the version is encoded as '+'.
  EXPECT_EQ(forceCacheBustLauncherURL("https://cdn.example/l.exe", "1 beta", "", 5, ""),
            "https://cdn.example/l.exe?t=5&v=1+beta");
  // For this relative address only t is kept and the old query is dropped; a blank address gives
  // an empty result.
  EXPECT_EQ(forceCacheBustLauncherURL("launcher.exe?x=1", "1.0", "ab", 7, "ff"),
            "launcher.exe?t=7");
  EXPECT_EQ(forceCacheBustLauncherURL("   ", "1.0", "ab", 7, "ff"), "");
}

}  // namespace
}  // namespace corvane::selfupdate
