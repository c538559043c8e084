// File operations as Linux does them: modes and the umask, links, FIFOs and
// devices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/path_text.h"
#include "platform/files.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using testing::TempDir;

TEST(Files, AtomicWriteReplacesWholeFileWithModeAndLeavesNoTemporaries) {
  TempDir dir;
  const auto target = dir / "session.dat";
  ASSERT_TRUE(writeFileAtomic(target, "old content that is longer", 0644));
  ASSERT_TRUE(writeFileAtomic(target, "new", 0600));
  EXPECT_EQ(testing::readText(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, AWriteWithNoRoomLeftIsADiskFullError) {
  // The system's always-full device: every write fails as on a full disk.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  EXPECT_TRUE(core::is(appendToFile("/dev/full", "x").error(), DiskFull));
  auto writer = FileWriter::open("/dev/full", FileWriter::Open::Append);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(core::is(writer->write(std::string(1 << 16, 'x')).error(), DiskFull));
  EXPECT_FALSE(core::is(readFile(TempDir().path() / "nope").error(), DiskFull));
}

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(Files, ClearReadonlyOnlyAddsTheOwnersWriteBitToARegularFile) {
  TempDir dir;
  testing::writeText(dir / "locked.ttf", "font");
  ::chmod((dir / "locked.ttf").c_str(), 0444);
  clearReadonly(dir / "locked.ttf");
  EXPECT_EQ(modeOf(dir / "locked.ttf"), 0644u);  // never writable for others

  // A link is not followed: what it points at (here outside the folder) keeps
  // its mode.
  testing::writeText(dir / "outside", "not ours");
  ::chmod((dir / "outside").c_str(), 0400);
  std::filesystem::create_symlink(dir / "outside", dir / "link.ttf");
  clearReadonly(dir / "link.ttf");
  EXPECT_EQ(modeOf(dir / "outside"), 0400u);

  // A folder keeps its search bit and everything else.
  std::filesystem::create_directories(dir / "fonts");
  ::chmod((dir / "fonts").c_str(), 0555);
  clearReadonly(dir / "fonts");
  EXPECT_EQ(modeOf(dir / "fonts"), 0555u);
  ::chmod((dir / "fonts").c_str(), 0755);
}

TEST(Files, WriterNeverFollowsALinkAndReplaceSwapsTheFileInOneStep) {
  TempDir dir;
  testing::writeText(dir / "target", "elsewhere");
  std::filesystem::create_symlink(dir / "target", dir / "a.part");
  for (auto how :
       {FileWriter::Open::Truncate, FileWriter::Open::Append, FileWriter::Open::CreateNew}) {
    EXPECT_FALSE(FileWriter::open(dir / "a.part", how));
  }
  EXPECT_EQ(testing::readText(dir / "target"), "elsewhere");

  auto w = FileWriter::open(dir / "new.tmp", FileWriter::Open::CreateNew);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write("new content"));
  ASSERT_TRUE(w->sync());
  ASSERT_TRUE(w->close());
  EXPECT_FALSE(w->close());  // closed once only
  EXPECT_FALSE(
      FileWriter::open(dir / "new.tmp", FileWriter::Open::CreateNew));  // the name is taken

  testing::writeText(dir / "game.dat", "old");
  ASSERT_TRUE(replaceFile(dir / "new.tmp", dir / "game.dat"));
  EXPECT_EQ(testing::readText(dir / "game.dat"), "new content");
  auto gone = replaceFile(dir / "new.tmp", dir / "game.dat");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(core::is(gone.error(), FileNotFound));
  EXPECT_EQ(testing::readText(dir / "game.dat"), "new content");
}

TEST(Files, TheWriterSetsTheModeOfItsOwnFileWhateverTheUmaskAndTheName) {
  TempDir dir;
  const mode_t before = ::umask(0177);
  auto w = FileWriter::open(dir / "build.new", FileWriter::Open::CreateNew, 0755);
  ::umask(before);
  ASSERT_TRUE(w);
  EXPECT_EQ(modeOf(dir / "build.new"), 0600u);  // the umask took the run bits
  // Another file takes the name: the writer's own file is the one changed.
  std::filesystem::rename(dir / "build.new", dir / "mine");
  testing::writeText(dir / "build.new", "someone else's");
  ::chmod((dir / "build.new").c_str(), 0600);
  ASSERT_TRUE(w->setMode(0755));
  EXPECT_EQ(modeOf(dir / "mine"), 0755u);
  EXPECT_EQ(modeOf(dir / "build.new"), 0600u);
  ASSERT_TRUE(w->close());
  EXPECT_FALSE(w->setMode(0755));  // closed
}

TEST(Files, ABoundedReadTakesOnlyARegularFileUpToItsLimit) {
  TempDir dir;
  const std::string sixtyFour(64, 'x');
  testing::writeText(dir / "small", "abc");
  testing::writeText(dir / "empty", "");
  testing::writeText(dir / "at-limit", sixtyFour);
  testing::writeText(dir / "one-over", sixtyFour + "y");
  std::filesystem::create_directories(dir / "folder");
  ASSERT_TRUE(testing::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink(dir / "small", dir / "link");
  std::filesystem::create_symlink(dir / "link", dir / "link-to-link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");

  struct Case {
    std::filesystem::path path;
    std::size_t limit;
    const char* want;                // the content, when it is read
    const core::ErrorKind* refused;  // else the kind of the refusal
  };
  const Case cases[] = {
      {dir / "small", 64, "abc", nullptr},
      {dir / "empty", 0, "", nullptr},
      {dir / "at-limit", 64, sixtyFour.c_str(), nullptr},
      {dir / "one-over", 64, nullptr, &FileTooLarge},
      {dir / "small", 2, nullptr, &FileTooLarge},
      {dir / "missing", 64, nullptr, &FileNotFound},
      {dir / "folder", 64, nullptr, &NotRegularFile},
      {dir / "fifo", 64, nullptr, &NotRegularFile},  // without waiting for a writer
      {dir / "link", 64, nullptr, &NotRegularFile},  // never through a link
      {dir / "link-to-link", 64, nullptr, &NotRegularFile},
      {dir / "dangling", 64, nullptr, &NotRegularFile},
      {"/dev/zero", 64, nullptr, &NotRegularFile},  // a device that never ends
      // Its size says 0, its content is longer: the read itself stops.
      {"/proc/self/status", 64, nullptr, &FileTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::pathToUtf8(c.path));
    if (!std::filesystem::exists(std::filesystem::symlink_status(c.path)) &&
        c.refused != &FileNotFound)
      continue;  // a system file this system has not
    core::Result<std::string> got = std::string();
    ASSERT_TRUE(
        testing::returnsWithoutAWriter(c.path, [&] { got = readRegularFile(c.path, c.limit); }));
    if (c.refused == nullptr) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << "read " << got->size() << " bytes";
      EXPECT_TRUE(core::is(got.error(), *c.refused)) << got.error().message();
    }
  }
}

}  // namespace
}  // namespace corvane::platform
