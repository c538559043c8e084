// File operations on any system: whole-file replacement, appends, reads,
// folders. (The Linux file modes, FIFOs and devices are in
// files_linux_test.cpp; the Windows attributes, holders and devices in
// windows_system_test.cpp.)
#include "platform/files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using testing::TempDir;

TEST(Files, FailedAtomicWriteKeepsTheOldFile) {
  TempDir dir;
  const auto target = dir / "updater.dat";
  ASSERT_TRUE(writeFileAtomic(target, "kept"));
  // A folder where the file should go cannot be replaced by a rename.
  const auto blocked = dir / "blocked";
  std::filesystem::create_directories(blocked / "inner");
  EXPECT_FALSE(writeFileAtomic(blocked, "x"));
  EXPECT_FALSE(writeFileAtomic(dir / "missing-folder" / "f", "x"));
  EXPECT_EQ(testing::readText(target), "kept");
}

TEST(Files, AppendCreatesAndAppendsAndReadReportsMissingFiles) {
  TempDir dir;
  const auto log = dir / "a.log";
  ASSERT_TRUE(appendToFile(log, "one\n"));
  ASSERT_TRUE(appendToFile(log, "two\n"));
  auto text = readFile(log);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "one\ntwo\n");

  auto missing = readFile(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::is(missing.error(), FileNotFound));
  EXPECT_FALSE(core::is(readFile(dir.path()).error(), FileNotFound));  // a folder is not "missing"
}

TEST(Files, CreateFoldersMakesParentsAndRefusesAFileInTheWay) {
  TempDir dir;
  ASSERT_TRUE(createFolders(dir / "a" / "b" / "c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  testing::writeText(dir / "file", "x");
  EXPECT_FALSE(createFolders(dir / "file" / "sub"));
  EXPECT_FALSE(createFolders(dir / "file"));
}

}  // namespace
}  // namespace corvane::platform
