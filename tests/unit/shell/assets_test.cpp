/*
 * Checks the embedded asset table's lookup by request path and the MIME type chosen from a file
 * name, using a three-entry table of one-byte files so that only the paths matter.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

const unsigned char kA[] = "a";
const EmbeddedFile kFiles[] = {
    {"css/app.css", kA, 1},
    {"index.html", kA, 1},
    {"quickbar.html", kA, 1},
};

TEST(AssetTable, FindsByPathIgnoringLeadingSlashQueryAndFragment) {
  const AssetTable t(kFiles);
  // Each case pairs a requested path with the table path expected back, or nullopt for no match;
  // e.g. "/css/app.css?v=3#top" loses the slash, the query and the fragment and becomes
  // "css/app.css".
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"index.html", "index.html"},
      {"/index.html", "index.html"},
      {"/css/app.css?v=3#top", "css/app.css"},
      {"/", std::nullopt},
      {"/missing.js", std::nullopt},
      {"/css/../index.html", std::nullopt},  // no path resolution: only names in the table
  };
  for (const auto& [path, want] : cases) {
    const auto got = t.find(path);
    // ASSERT stops the test on a presence mismatch, so *want below is only read when both sides
    // hold a value.
    ASSERT_EQ(got.has_value(), want.has_value()) << path;
    if (got) {
      EXPECT_EQ(got->path, *want);
    }
  }
}

TEST(AssetTable, MimeTypesOfThePageFiles) {
  EXPECT_EQ(mimeTypeFor("index.html"), "text/html");
  EXPECT_EQ(mimeTypeFor("app.js"), "text/javascript");
  EXPECT_EQ(mimeTypeFor("fonts/x.woff2"), "font/woff2");
  EXPECT_EQ(mimeTypeFor("img/emblem.svg"), "image/svg+xml");
  EXPECT_EQ(mimeTypeFor("blob"), "application/octet-stream");
}

}  // namespace
}  // namespace corvane::shell
