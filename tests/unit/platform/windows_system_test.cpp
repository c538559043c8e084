// The Windows system itself, through the platform layer: the machine's id, the
// data protection, free space, replacing files that others hold, folders with
// accents, "!" and Chinese in their names, and the self-update swap run by the
// system's cmd. Built for Windows only; runs on Windows and under Wine.
// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "platform/data_protection.h"
#include "platform/device.h"
#include "platform/disk.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/update_script.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

fs::path u8(std::string_view text) { return core::pathFromUtf8(text); }

fs::path thisProgram() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return fs::path(path);  // path-text-ok: wide text is the native form
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// --- this program under other names -------------------------------------------------------------
//
// The swap test needs programs that the script starts: stand-in builds of the
// launcher, which are copies of this program with a line saying which build
// they are appended (the system ignores bytes past a program's end). Started
// as corvane-launcher.exe, this program adds that line to started.txt beside
// itself and ends, before any test runs. Wine's certutil does not hash files
// (it only says it is a stub), so under Wine a copy named certutil.exe first
// on the search path answers "-hashfile <file> SHA256" as the real one does.

constexpr std::string_view kBuildMark = "\ncorvane-build:";

void writeOut(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

[[noreturn]] void actAsCertutil() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4 || std::wstring_view(argv[1]) != L"-hashfile") ExitProcess(2);
  const fs::path file(argv[2]);  // path-text-ok: wide text is the native form
  auto sum = crypto::sha256FileHex(file);
  if (!sum) {
    writeOut("CertUtil: -hashfile command FAILED\r\n");
    ExitProcess(1);
  }
  writeOut("SHA256 hash of " + core::pathToUtf8(file) + ":\r\n" + *sum +
           "\r\nCertUtil: -hashfile command completed successfully.\r\n");
  ExitProcess(0);
}

[[noreturn]] void actAsBuild(const fs::path& self) {
  const auto bytes = readFile(self);
  std::string name = "?";
  if (bytes) {
    const auto at = bytes->rfind(kBuildMark);
    if (at != std::string::npos) {
      name = bytes->substr(at + kBuildMark.size());
      name = name.substr(0, name.find('\n'));
    }
  }
  (void)appendToFile(self.parent_path() / "started.txt", name + "\n");
  ExitProcess(0);
}

const bool kPlaysAnotherProgram = [] {
  const fs::path self = thisProgram();
  const std::wstring name = self.filename().native();
  auto is = [&](std::wstring_view other) {
    return CompareStringOrdinal(name.data(), static_cast<int>(name.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
  };
  if (is(L"certutil.exe")) actAsCertutil();
  if (is(L"corvane-launcher.exe")) actAsBuild(self);
  return false;
}();

// --- the machine, the vault, the disk ------------------------------------------------------------

TEST(WindowsSystem, TheMachineIdIsTheRegistrysMachineGuidEveryTime) {
  const std::string seed = deviceSeed();
  ASSERT_FALSE(seed.empty());
  EXPECT_EQ(seed.size(), 36u) << seed;  // a GUID: 8-4-4-4-12
  EXPECT_EQ(seed, deviceSeed());
}

TEST(WindowsSystem, ProtectedDataOpensOnlyForTheSameIdentityAndWhole) {
  const VaultIdentity me = currentVaultIdentity();
  EXPECT_EQ(me.machineID, deviceSeed());
  const std::string secret = "sessão: token \x01\x02 中文";
  auto blob = protectData(secret, me);
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(blob->find("token"), std::string::npos);
  auto back = unprotectData(*blob, me);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, secret);

  VaultIdentity otherMachine = me;
  otherMachine.machineID = "another machine";
  EXPECT_FALSE(unprotectData(*blob, otherMachine));
  VaultIdentity otherVault = me;
  otherVault.secretFolder = me.secretFolder / "another user";
  EXPECT_FALSE(unprotectData(*blob, otherVault));

  // The sealed bytes and their signature at the end of the blob: any change
  // there is refused, never opened as other text.
  for (std::size_t i = blob->size() - 48; i < blob->size(); ++i) {
    std::string tampered = *blob;
    tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
    EXPECT_FALSE(unprotectData(tampered, me)) << "byte " << i;
  }
  EXPECT_FALSE(unprotectData(blob->substr(0, blob->size() - 1), me));
  EXPECT_FALSE(unprotectData("", me));
}

TEST(WindowsSystem, FreeSpaceOfTheTemporaryFolderAndOfAFileInIt) {
  TempDir dir;
  auto free = diskFreeBytes(dir.path());
  ASSERT_TRUE(free) << free.error().message();
  EXPECT_GT(*free, 0u);
  testing::writeText(dir / "file", "x");
  auto ofFile = diskFreeBytes(dir / "file");
  ASSERT_TRUE(ofFile) << ofFile.error().message();
  EXPECT_GT(*ofFile, 0u);
  EXPECT_FALSE(diskFreeBytes(dir / "missing" / "folder"));
}

TEST(WindowsSystem, EnvironmentKeepsTextAndTellsEmptyFromUnset) {
  const std::string name = "CORVANE_WINDOWS_TEST_VARIABLE";
  setEnv(name, "João ção! 中文");
  EXPECT_EQ(getEnv(name), "João ção! 中文");
  setEnv(name, "");
  EXPECT_EQ(getEnv(name), "");
  unsetEnv(name);
  EXPECT_EQ(getEnv(name), std::nullopt);
}

// --- files ---------------------------------------------------------------------------------------

std::size_t entriesIn(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Opens `path` for reading as another program would, sharing what `share` says.
struct Holder {
  Holder(const fs::path& path, DWORD share)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  std::string read() const {
    std::string out(64, '\0');
    DWORD n = 0;
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    ReadFile(handle, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
    out.resize(n);
    return out;
  }
  HANDLE handle;
};

// Another program holds the file that is replaced. One that allowed its
// deletion keeps reading the old file while the name gets the new one; one
// that did not blocks the replace, which gives up after its short retries
// with an error that names the file and leaves both files as they were.
TEST(WindowsFiles, AReplaceGoesThroughAHolderThatSharesDeletionAndNoOther) {
  const struct {
    const char* what;
    DWORD share;
    bool replaced;
  } cases[] = {
      {"read, write and delete shared", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       true},
      {"read and write shared", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"nothing shared", 0, false},
  };
  using Replace = std::function<core::Status(const fs::path& dir, const fs::path& target)>;
  const struct {
    const char* what;
    Replace replace;
  } ways[] = {
      {"writeFileAtomic",
       [](const fs::path&, const fs::path& target) { return writeFileAtomic(target, "new"); }},
      {"replaceFile",
       [](const fs::path& dir, const fs::path& target) {
         testing::writeText(dir / "staged", "new");
         return replaceFile(dir / "staged", target);
       }},
  };
  for (const auto& way : ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.what) + ", " + c.what);
      TempDir dir;
      const fs::path target = dir / "settings.dat";
      testing::writeText(target, "old");
      {
        const Holder holder(target, c.share);
        ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
        auto st = way.replace(dir.path(), target);
        EXPECT_EQ(holder.read(), "old");
        if (c.replaced) {
          ASSERT_TRUE(st) << st.error().message();
        } else {
          ASSERT_FALSE(st);
          EXPECT_TRUE(core::is(st.error(), AccessDenied)) << st.error().message();
          EXPECT_NE(st.error().message().find(core::pathToUtf8(target)), std::string::npos)
              << st.error().message();
        }
      }
      EXPECT_EQ(testing::readText(target), c.replaced ? "new" : "old");
      // Once the holder has closed it, nothing is left but the file (and the
      // staged file that a failed replaceFile leaves to its caller).
      const bool stagedLeft = !c.replaced && way.what == std::string("replaceFile");
      EXPECT_EQ(entriesIn(dir.path()), stagedLeft ? 2u : 1u);
    }
  }
}

TEST(WindowsFiles, OurOwnReaderNeverBlocksAReplace) {
  TempDir dir;
  const fs::path file = dir / "index.json";
  testing::writeText(file, "0123456789");
  std::string read;
  core::Status replaced;
  ASSERT_TRUE(readInBlocks(file, 4, [&](std::string_view block) {
    if (read.empty()) replaced = writeFileAtomic(file, "replaced while read");
    read.append(block);
  }));
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(read, "0123456789");  // the reader kept the file it opened
  EXPECT_EQ(testing::readText(file), "replaced while read");
}

TEST(WindowsFiles, AReadOnlyTargetIsReplacedAndAFolderNeverIs) {
  TempDir dir;
  testing::writeText(dir / "locked.ini", "old");
  ASSERT_TRUE(SetFileAttributesW((dir / "locked.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(writeFileAtomic(dir / "locked.ini", "new"));
  EXPECT_EQ(testing::readText(dir / "locked.ini"), "new");

  testing::writeText(dir / "folder" / "inner.txt", "kept");
  EXPECT_FALSE(writeFileAtomic(dir / "folder", "x"));
  EXPECT_EQ(testing::readText(dir / "folder" / "inner.txt"), "kept");
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

bool readOnly(const fs::path& p) {
  return (GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

TEST(WindowsFiles, TheOwnersWriteBitIsTheReadOnlyAttribute) {
  TempDir dir;
  auto w = FileWriter::open(dir / "build.new", FileWriter::Open::CreateNew, 0755);
  ASSERT_TRUE(w);
  EXPECT_FALSE(readOnly(dir / "build.new"));
  ASSERT_TRUE(w->write("abc"));
  ASSERT_TRUE(w->setMode(0444));
  EXPECT_TRUE(readOnly(dir / "build.new"));
  ASSERT_TRUE(w->write("def"));  // the writer's own handle still writes
  ASSERT_TRUE(w->setMode(0600));
  EXPECT_FALSE(readOnly(dir / "build.new"));
  ASSERT_TRUE(w->sync());
  ASSERT_TRUE(w->close());
  EXPECT_FALSE(w->setMode(0644));  // closed
  EXPECT_EQ(testing::readText(dir / "build.new"), "abcdef");

  ASSERT_TRUE(writeFileAtomic(dir / "sealed", "x", 0400));
  EXPECT_TRUE(readOnly(dir / "sealed"));
  clearReadonly(dir / "sealed");
  EXPECT_FALSE(readOnly(dir / "sealed"));
}

TEST(WindowsFiles, WriterModes) {
  TempDir dir;
  const fs::path file = dir / "a.part";
  const struct {
    FileWriter::Open how;
    const char* writes;
    const char* after;  // nullptr: the open is refused
  } steps[] = {
      {FileWriter::Open::CreateNew, "one", "one"},
      {FileWriter::Open::CreateNew, "x", nullptr},  // the name is taken
      {FileWriter::Open::Append, "+two", "one+two"},
      {FileWriter::Open::Truncate, "3", "3"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.writes);
    auto w = FileWriter::open(file, s.how);
    if (s.after == nullptr) {
      EXPECT_FALSE(w);
      continue;
    }
    ASSERT_TRUE(w) << w.error().message();
    ASSERT_TRUE(w->write(s.writes));
    ASSERT_TRUE(w->close());
    EXPECT_EQ(testing::readText(file), s.after);
  }
}

TEST(WindowsFiles, AWriteWithNoRoomLeftIsADiskFullError) {
  // No volume of a test's own can be filled here; under Wine the host's
  // always-full device is reachable through the drive that maps its root, and
  // every write to it fails as on a full disk.
  // (Wine gives a device no attributes: the folder holding it is what tells.)
  const DWORD devices = GetFileAttributesW(L"Z:\\dev");
  if (!underWine() || devices == INVALID_FILE_ATTRIBUTES || !(devices & FILE_ATTRIBUTE_DIRECTORY))
    GTEST_SKIP() << "no always-full device on this system";
  const fs::path full(L"Z:\\dev\\full");  // path-text-ok: wide text is the native form
  auto appended = appendToFile(full, "x");
  ASSERT_FALSE(appended);
  EXPECT_TRUE(core::is(appended.error(), DiskFull)) << appended.error().message();
  auto writer = FileWriter::open(full, FileWriter::Open::Append);
  ASSERT_TRUE(writer) << writer.error().message();
  auto written = writer->write(std::string(1 << 16, 'x'));
  ASSERT_FALSE(written);
  EXPECT_TRUE(core::is(written.error(), DiskFull)) << written.error().message();
  EXPECT_FALSE(core::is(readFile(TempDir().path() / "nope").error(), DiskFull));
}

// A name that no pipe server has yet: created by the test and held open so
// that a client's open would connect to it.
struct PipeServer {
  explicit PipeServer(const std::wstring& name)
      : handle(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                4096, 4096, 0, nullptr)) {}
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  ~PipeServer() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

TEST(WindowsFiles, ABoundedReadTakesOnlyAFileOnTheDiskUpToItsLimit) {
  TempDir dir;
  testing::writeText(dir / "small", "abc");
  testing::writeText(dir / "empty", "");
  fs::create_directories(dir / "folder");
  const std::wstring pipeName =
      L"\\\\.\\pipe\\corvane-test-" + std::to_wstring(GetCurrentProcessId());
  const PipeServer pipe(pipeName);
  ASSERT_NE(pipe.handle, INVALID_HANDLE_VALUE);
  struct Case {
    fs::path path;
    std::size_t limit;
    const char* want;                // the content, when it is read
    const core::ErrorKind* refused;  // else the kind of the refusal
  };
  const Case cases[] = {
      {dir / "small", 64, "abc", nullptr},
      {dir / "empty", 0, "", nullptr},
      {dir / "small", 2, nullptr, &FileTooLarge},
      {dir / "missing", 64, nullptr, &FileNotFound},
      {dir / "folder", 64, nullptr, &NotRegularFile},
      {fs::path(L"\\\\.\\NUL"), 64, nullptr, &NotRegularFile},  // a device
      // A pipe, without waiting for a writer (its name is wide text, the native form).
      {fs::path(pipeName), 64, nullptr, &NotRegularFile},  // path-text-ok: wide text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::pathToUtf8(c.path));
    auto got = readRegularFile(c.path, c.limit);
    if (c.refused == nullptr) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << "read " << got->size() << " bytes";
      EXPECT_TRUE(core::is(got.error(), *c.refused)) << got.error().message();
    }
  }
}

TEST(WindowsFiles, NeitherTheWriterNorTheBoundedReadGoesThroughALink) {
  TempDir dir;
  testing::writeText(dir / "target", "elsewhere");
  if (!CreateSymbolicLinkW((dir / "link").c_str(), (dir / "target").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !fs::is_symlink(dir / "link")) {
    // Windows lets only administrators and developer mode make links; Wine
    // answers that it made one and makes nothing.
    GTEST_SKIP() << "this system makes no symbolic links for this user";
  }
  for (auto how :
       {FileWriter::Open::Truncate, FileWriter::Open::Append, FileWriter::Open::CreateNew}) {
    EXPECT_FALSE(FileWriter::open(dir / "link", how));
  }
  EXPECT_EQ(testing::readText(dir / "target"), "elsewhere");
  auto got = readRegularFile(dir / "link", 64);
  ASSERT_FALSE(got);
  EXPECT_TRUE(core::is(got.error(), NotRegularFile)) << got.error().message();
}

// A player's folder as Windows players name them: accents, "!", Chinese.
TEST(WindowsFiles, EveryFileCallWorksInAFolderNamedWithAccentsAndChinese) {
  TempDir dir;
  const fs::path folder = dir.path() / u8("Users") / u8("João") / u8("Jogos Ação!") / u8("中文");
  ASSERT_TRUE(createFolders(folder));
  const fs::path file = folder / u8("configuração 服务器.ini");
  ASSERT_TRUE(writeFileAtomic(file, "[Info]\r\n"));
  ASSERT_TRUE(appendToFile(file, "k = v\r\n"));
  auto whole = readFile(file);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, "[Info]\r\nk = v\r\n");
  auto bounded = readRegularFile(file, 64);
  ASSERT_TRUE(bounded) << bounded.error().message();
  EXPECT_EQ(*bounded, *whole);
  std::string blocks;
  ASSERT_TRUE(readInBlocks(file, 3, [&](std::string_view b) { blocks.append(b); }));
  EXPECT_EQ(blocks, *whole);

  auto w = FileWriter::open(folder / u8("ação.part"), FileWriter::Open::CreateNew);
  ASSERT_TRUE(w) << w.error().message();
  ASSERT_TRUE(w->write("parte"));
  ASSERT_TRUE(w->close());
  ASSERT_TRUE(replaceFile(folder / u8("ação.part"), folder / u8("ação.dat")));
  EXPECT_EQ(*readFile(folder / u8("ação.dat")), "parte");
  EXPECT_TRUE(diskFreeBytes(folder));

  // The names read back as the same text, and nothing else was made on the
  // way (no folder of mis-decoded bytes beside the right one).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.push_back(core::pathToUtf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ação.dat", "configuração 服务器.ini"}));
  EXPECT_EQ(entriesIn(dir.path() / u8("Users") / u8("João")), 1u);
  EXPECT_EQ(core::pathToUtf8(folder.parent_path().filename()), "Jogos Ação!");
}

// --- the self-update swap -----------------------------------------------------------------------

void makeBuild(const fs::path& at, const std::string& name) {
  fs::copy_file(thisProgram(), at, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(appendToFile(at, std::string(kBuildMark) + name + "\n"));
}

// The launcher's side of a swap in a folder whose name cmd would misread if
// the paths were pasted into the script: the old build in place, the new one
// staged beside it, and the hash the launcher checked.
struct Swap {
  explicit Swap(const fs::path& root)
      : folder(root / u8("Jogos Ação! & (x) ^") / u8("中文")),
        exe(folder / "corvane-launcher.exe"),
        staged(folder / "corvane-launcher.exe.new"),
        backup(folder / "corvane-launcher.exe.old"),
        work(root / u8("dados ç!")),
        script(work / "ktg_launcher_update.bat") {
    fs::create_directories(folder);
    makeBuild(exe, "old");
    makeBuild(staged, "new");
    sum = *crypto::sha256FileHex(staged);
  }
  std::string started() const { return testing::readText(folder / "started.txt"); }
  fs::path folder, exe, staged, backup, work, script;
  std::string sum;
};

TEST(WindowsSwap, TheBatchScriptRunByCmdInstallsOnlyTheBuildWithTheCheckedHash) {
  TempDir dir;
  // Wine's certutil hashes nothing: the stand-in comes first on the path
  // while the scripts start (they inherit it).
  struct PathRestored {
    std::optional<std::string> path = getEnv("PATH");
    ~PathRestored() {
      if (path) setEnv("PATH", *path);
    }
  } restored;
  if (underWine()) {
    fs::create_directories(dir / "tools");
    fs::copy_file(thisProgram(), dir / "tools" / "certutil.exe");
    setEnv("PATH", core::pathToUtf8(dir / "tools") + ";" + restored.path.value_or(""));
  }
  struct Case {
    const char* what;
    std::function<void(Swap&)> prepare;
    const char* installed;  // the build that ends up in place and runs
  };
  const Case cases[] = {
      {"the launcher's own file", [](Swap&) {}, "new"},
      {"the hash given in upper case",
       [](Swap& s) {
         for (auto& c : s.sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "new"},
      {"another build's hash given", [](Swap& s) { s.sum = crypto::sha256Hex("another build"); },
       "old"},
      {"the staged build gone", [](Swap& s) { fs::remove(s.staged); }, "old"},
  };
  // All swaps at once: each waits two seconds before it starts its work.
  std::vector<std::unique_ptr<TempDir>> roots;
  std::vector<std::unique_ptr<Swap>> swaps;
  for (const auto& c : cases) {
    roots.push_back(std::make_unique<TempDir>());
    swaps.push_back(std::make_unique<Swap>(roots.back()->path()));
    c.prepare(*swaps.back());
    auto st = startExecutableSwap(swaps.back()->exe, swaps.back()->staged, swaps.back()->sum,
                                  swaps.back()->backup, swaps.back()->work);
    ASSERT_TRUE(st) << c.what << ": " << st.error().message();
  }
  for (std::size_t i = 0; i < swaps.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Swap& s = *swaps[i];
    const std::string want = std::string(cases[i].installed) + "\n";
    ASSERT_TRUE(
        testing::eventually([&] { return !fs::exists(s.script) && s.started() == want; }, 90s))
        << "started: \"" << s.started() << "\"";
    auto bytes = readFile(s.exe);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->ends_with(std::string(kBuildMark) + cases[i].installed + "\n"));
    EXPECT_FALSE(fs::exists(s.staged));
    EXPECT_FALSE(fs::exists(s.backup));
    EXPECT_EQ(s.started(), want);  // one build started, once
    // The started build has ended before its folder goes.
    EXPECT_TRUE(testing::eventually([&] {
      std::error_code ec;
      fs::remove_all(s.folder, ec);
      return !fs::exists(s.folder);
    }));
  }
}

TEST(WindowsSwap, WhatTheScriptCannotTakeIsRefusedBeforeAnythingRuns) {
  TempDir dir;
  const struct {
    const char* what;
    std::string folder;
    std::string stagedFolder;
    std::string sum;
  } cases[] = {
      {"a variable's name between percent signs", "Jogos %PATH% x", "", std::string(64, 'a')},
      {"a part of a variable", "Jogos %windir:~0,3% x", "", std::string(64, 'a')},
      {"a hash that is not hexadecimal", "Jogos", "", std::string(63, 'a') + "\""},
      {"no hash", "Jogos", "", ""},
      {"the staged build in another folder", "Jogos", "Downloads", std::string(64, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir.path() / u8(c.folder);
    const fs::path stagedFolder = c.stagedFolder.empty() ? folder : dir.path() / u8(c.stagedFolder);
    fs::create_directories(folder);
    EXPECT_FALSE(startExecutableSwap(folder / "launcher.exe", stagedFolder / "launcher.exe.new",
                                     c.sum, folder / "launcher.exe.old", dir / "work"));
    EXPECT_FALSE(fs::exists(dir / "work" / "ktg_launcher_update.bat"));
  }
}

}  // namespace
}  // namespace corvane::platform
