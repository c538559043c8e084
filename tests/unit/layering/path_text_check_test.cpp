/*
 * Tests findRawPathText, which scans C++ source text for conversions between std::filesystem paths
 * and narrow text that bypass the core helpers, and checkPathText, which runs it over a tree. Each
 * breach is a line number and a message. A text-to-path message quotes the constructor with
 * whitespace collapsed and string literal contents replaced.
 */
#include "path_text_check.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane::layering {
namespace {

namespace fs = std::filesystem;

const std::string kToText = "texto de caminho sem core::pathToUtf8: .string()";
const std::string kToGeneric = "texto de caminho sem core::pathToGenericUtf8: .generic_string()";
// Builds the text-to-path message around the constructor as the scanner quotes it.
std::string made(const std::string& shown) {
  return "caminho feito de texto sem core::pathFromUtf8: " + shown;
}

TEST(PathTextCheck, FlagsTheRawCrossingsAndNothingElse) {
  struct Case {
    const char* source;
    std::vector<PathTextBreach> expected;
  };
  // The cases fix the rules. .string() and .generic_string() count after "." or "->", even with
  // spaces. Lines count from 1, and a digit separator does not open a character literal. A path
  // built from text is reported on the line where it starts. A plain ASCII literal argument, a u8
  // literal or an empty path is allowed, but a literal with non-ASCII characters is reported.
  // Comments, strings, raw strings, function declarations and function-pointer fields are skipped,
  // and the path-text-ok marker excuses a line only when a reason follows the colon.
  const Case cases[] = {
      // Path to text.
      {"log(\"dir=\" + dir.string());", {{1, kToText}}},
      {"rel = p.lexically_relative(root).generic_string();", {{1, kToGeneric}}},
      {"auto s = it->path().filename().string();", {{1, kToText}}},
      {"auto s = p->string();", {{1, kToText}}},
      {"auto s = p . string ( );", {{1, kToText}}},
      {"int n = 1'000;\nlog(p.string());", {{2, kToText}}},
      // Text to path.
      {"const fs::path p = fs::path(name);", {{1, made("fs::path(name)")}}},
      {"return std::filesystem::path{text};", {{1, made("std::filesystem::path{text}")}}},
      {"const fs::path tmp = fs::path(dest.string() + \".part\");",
       {{1, kToText}, {1, made("fs::path(dest.string() + \"S\")")}}},
      {"fs::path p(rel);", {{1, made("fs::path p(rel)")}}},
      {"const fs::path p{rel};", {{1, made("fs::path p{rel}")}}},
      {"int a;\nauto p = fs::path(\n    name);", {{2, made("fs::path(name)")}}},
      {"auto p = fs::path(*exe);", {{1, made("fs::path(*exe)")}}},  // a copy is written p = *exe
      {"auto p = fs::path(\"Jogos Ação\");", {{1, made("fs::path(\"N\")")}}},
      // A marker without a reason is no exception.
      {"x.string();  // path-text-ok:", {{1, kToText}}},
      // Not crossings.
      {"const fs::path x64 = root / \"x64\";", {}},
      {"const fs::path f = fs::path(\"config\") / kClientFolder / \"version.sw\";", {}},
      {"std::filesystem::path p(u8\"Jogos\");", {}},
      {"return ok ? p : fs::path();\nreturn fs::path{};", {}},
      {"std::ostringstream s;\nreturn s.str();", {}},
      {"std::string s = std::string();", {}},
      {"return core::pathToUtf8(dir) + p.u8string().size();", {}},
      {"// dir.string() in a comment\n/* fs::path(name)\n   and x.string() */", {}},
      {"log(\"call .string() or fs::path(name)\");\nchar q = '\"'; x.size();", {}},
      {"auto t = R\"(p.string()\nfs::path(x))\";", {}},
      {"auto t = u8R\"-(p.string())-\";", {}},
      {"fs::path placeOf(std::string_view rel, const Places& p);", {}},
      {"std::filesystem::path launcherDataFile(std::string_view name) {", {}},
      {"fs::path Manager::placeOf(const std::string& rel) const;", {}},
      {"std::function<std::filesystem::path()> folder;", {}},
      {"struct Case {\n  fs::path (*path)();\n};", {}},
      {"x.string();  // path-text-ok: the name is ASCII by construction", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findRawPathText(c.source), c.expected) << c.source;
  }
}

// With constructors switched off, a path built from wide text passes, but narrow text taken from a
// path is still reported.
TEST(PathTextCheck, WideTextMakesPathsInTheWindowsFoldersButNoNarrowTextComesOut) {
  PathTextRules windows;
  windows.constructors = false;
  EXPECT_EQ(findRawPathText("return fs::path(wide);", windows), std::vector<PathTextBreach>{});
  EXPECT_EQ(findRawPathText("return p.string();", windows),
            (std::vector<PathTextBreach>{{1, kToText}}));
}

// By the expected result, only C++ sources under src, tools and tests/unit are checked, while
// docs, tests/e2e and README files are not. src/core/path_text.cpp and src/platform/windows pass,
// and each message carries the file's generic relative path and its line.
TEST(PathTextCheck, ATreeIsCheckedWhereItsCodeIsAndNamesEachFile) {
  testing::TempDir root;
  const auto write = [&](const fs::path& rel, const std::string& text) {
    testing::writeText(root.path() / rel, text);
  };
  write(fs::path("src") / "core" / "path_text.cpp", "return std::filesystem::path(utf8);\n");
  write(fs::path("src") / "platform" / "windows" / "files.cpp", "auto p = fs::path(wide);\n");
  write(fs::path("src") / "launcher" / "app.cpp", "int x;\nlog(dir.string());\n");
  write(fs::path("tools") / "publish" / "main.cpp", "o.client = fs::path(argv[1]);\n");
  write(fs::path("tests") / "unit" / "x_test.cpp", "EXPECT_EQ(a, b.generic_string());\n");
  write(fs::path("tests") / "e2e" / "helper.cpp", "log(dir.string());\n");
  write(fs::path("docs") / "example.cpp", "log(dir.string());\n");
  write(fs::path("src") / "README.md", "dir.string()\n");
  EXPECT_EQ(checkPathText(root.path()),
            (std::vector<std::string>{"src/launcher/app.cpp:2: " + kToText,
                                      "tests/unit/x_test.cpp:1: " + kToGeneric,
                                      "tools/publish/main.cpp:1: " + made("fs::path(argv[1])")}));
}

}  // namespace
}  // namespace corvane::layering
