#include "core/path_text.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"

namespace corvane::core {
namespace {

namespace fs = std::filesystem;

// Names a player's folders really have: accents and "!", Chinese, and the
// mix of the two in a deeper path.
const std::string kNames[] = {"Jogos Ação!", "中文", "João", "Ωμέγα 龍 🐉"};

TEST(PathText, NonAsciiNamesRoundTripAndAgreeWithTheStandardUtf8Form) {
  const std::pair<std::string, fs::path> cases[] = {
      {"Jogos Ação!", fs::path(u8"Jogos Ação!")},
      {"中文", fs::path(u8"中文")},
      {"João", fs::path(u8"João")},
      {"Ωμέγα 龍 🐉", fs::path(u8"Ωμέγα 龍 🐉")},
      {"plain-ascii.txt", fs::path(u8"plain-ascii.txt")},
      {"", fs::path()},
  };
  for (const auto& [text, standard] : cases) {
    SCOPED_TRACE(text);
    const fs::path p = pathFromUtf8(text);
    EXPECT_EQ(p, standard);
    EXPECT_EQ(p.native(), standard.native());
    EXPECT_EQ(pathToUtf8(p), text);
    EXPECT_EQ(pathToGenericUtf8(p), text);
  }
}

TEST(PathText, PartsJoinAsPathsAndComeBackAsUtf8) {
  const fs::path deep = pathFromUtf8("Jogos Ação!") / pathFromUtf8("中文") / pathFromUtf8("João");
  EXPECT_EQ(pathToGenericUtf8(deep), "Jogos Ação!/中文/João");
  EXPECT_EQ(pathToUtf8(deep.filename()), "João");
  EXPECT_EQ(pathToUtf8(deep.parent_path().filename()), "中文");
  EXPECT_EQ(pathFromUtf8(pathToUtf8(deep)), deep);

  const fs::path part = withSuffix(deep / "dados.vpak", ".ção");
  EXPECT_EQ(pathToUtf8(part.filename()), "dados.vpak.ção");
  EXPECT_EQ(part.parent_path(), deep);
  EXPECT_EQ(pathToUtf8(withSuffix(pathFromUtf8("Jogos Ação!"), ".old").filename()),
            "Jogos Ação!.old");
}

// The fault this guards against: a folder made from UTF-8 text under one name
// and found by the system under another ("Jogos AÃ§Ã£o" beside "Jogos Ação").
TEST(PathText, AFolderMadeFromUtf8TextIsFoundByTheSameNameAndNoOther) {
  testing::TempDir root;
  for (const auto& name : kNames) {
    const fs::path folder = root.path() / pathFromUtf8(name);
    ASSERT_TRUE(fs::create_directories(folder)) << name;
    testing::writeText(folder / pathFromUtf8("leia-me " + name + ".txt"), name);
  }
  const fs::path deep = root.path() / pathFromUtf8("Jogos Ação!/中文/João");
  fs::create_directories(deep);

  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(root.path())) {
    ASSERT_TRUE(e.is_directory()) << pathToUtf8(e.path());
    found.insert(pathToUtf8(e.path().filename()));
  }
  EXPECT_EQ(found, std::set<std::string>(std::begin(kNames), std::end(kNames)));

  for (const auto& name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::readText(root.path() / pathFromUtf8(name) /
                                pathFromUtf8("leia-me " + name + ".txt")),
              name);
  }
  std::set<std::string> below;
  for (const auto& e : fs::recursive_directory_iterator(root.path() / pathFromUtf8("Jogos Ação!")))
    below.insert(pathToGenericUtf8(e.path().lexically_relative(root.path())));
  EXPECT_EQ(below, (std::set<std::string>{"Jogos Ação!/leia-me Jogos Ação!.txt", "Jogos Ação!/中文",
                                          "Jogos Ação!/中文/João"}));
  EXPECT_TRUE(fs::is_directory(deep));
}

}  // namespace
}  // namespace corvane::core
