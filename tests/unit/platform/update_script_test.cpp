// The scripts that finish a self-update: the Windows one as text, the Linux one
// run for real against a stand-in launcher, with racers that change the staged
// build between the launcher's check and the script's rename.
#include "platform/update_script.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "crypto/crypto.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UpdateScript, TheWindowsScriptLineByLine) {
  const std::string exe = R"(C:\Games\Corvane\launcher.exe)";
  const std::string old = exe + ".old";
  const std::string staged = exe + ".new";
  const std::string sum = std::string(64, 'a');
  const std::string want =
      "@echo off\n"
      "setlocal EnableDelayedExpansion\n"
      "timeout /t 2 /nobreak >nul\n"
      "del /f /q \"" +
      old +
      "\" 2>nul\n"
      "set /a tries=0\n"
      ":waitunlock\n"
      "if exist \"" +
      exe +
      "\" (\n"
      "  move /y \"" +
      exe + "\" \"" + old +
      "\" >nul 2>&1\n"
      "  if exist \"" +
      exe +
      "\" (\n"
      "    set /a tries+=1\n"
      "    if !tries! GEQ 15 exit /b 1\n"
      "    timeout /t 1 /nobreak >nul\n"
      "    goto waitunlock\n"
      "  )\n"
      ")\n"
      // The staged build's hash right before it is renamed, blanks dropped and
      // compared without regard to case.
      "set \"got=\"\n"
      "for /f \"skip=1 delims=\" %%h in ('certutil -hashfile \"" +
      staged +
      "\" SHA256') do if not defined got set \"got=%%h\"\n"
      "if defined got set \"got=!got: =!\"\n"
      "if /i not \"!got!\"==\"" +
      sum +
      "\" (\n"
      // A mismatch: the staged file goes, the old build comes back and starts.
      "  del /f /q \"" +
      staged +
      "\" 2>nul\n"
      "  move /y \"" +
      old + "\" \"" + exe +
      "\" >nul 2>&1\n"
      "  start \"\" \"" +
      exe +
      "\"\n"
      "  del /f /q \"%~f0\"\n"
      "  exit /b 1\n"
      ")\n"
      // Only a rename: no copy of anything from elsewhere.
      "move /y \"" +
      staged + "\" \"" + exe +
      "\"\n"
      "if errorlevel 1 exit /b 1\n"
      "start \"\" \"" +
      exe +
      "\"\n"
      "del /f /q \"" +
      old +
      "\" 2>nul\n"
      "del /f /q \"%~f0\"\n";
  const std::string script = batchUpdateScript(exe, old, staged, sum);
  EXPECT_EQ(script, want);
  EXPECT_EQ(script.find("copy"), std::string::npos);
  EXPECT_LT(script.find("certutil"), script.find("move /y \"" + staged + "\""));
}

using testing::eventually;

// A stand-in build: a program that says which build it is when started.
std::string buildText(const std::string& name, const fs::path& said) {
  return "#!/bin/sh\necho " + name + " >> '" + core::pathToUtf8(said) + "'\n";
}
void writeBuild(const fs::path& p, const std::string& name, const fs::path& said) {
  testing::writeText(p, buildText(name, said));
  fs::permissions(p, fs::perms::owner_all);
}

// The launcher's side of a swap: the old build in the game folder, the new one
// staged beside it (as the launcher writes it) with the hash the launcher
// checked, the script, and the old launcher still running.
struct Swap {
  testing::TempDir dir;
  fs::path folder = dir / "game folder";  // a blank in the path, as players have
  fs::path exe = folder / "corvane-launcher";
  fs::path staged = folder / "corvane-launcher.new";
  std::string sum;
  fs::path script = dir / "update.sh";
  fs::path said = dir / "started.txt";
  std::int64_t oldLauncher = 0;
  std::int64_t scriptPid = 0;

  Swap() {
    fs::create_directories(folder);
    writeBuild(exe, "old", said);
    writeBuild(staged, "new", said);
    sum = crypto::sha256Hex(buildText("new", said));
    testing::writeText(script, shellUpdateScript());
    oldLauncher = startProcess({"/bin/sleep", {"60"}}).value_or(0);
  }
  ~Swap() { (void)killProcess(oldLauncher); }
  void run() {
    scriptPid =
        startProcess({"/bin/sh",
                      {core::pathToUtf8(script), std::to_string(oldLauncher), core::pathToUtf8(exe),
                       core::pathToUtf8(staged), core::pathToUtf8(exe) + ".old", sum}})
            .value_or(0);
  }
  std::string build() const { return testing::readText(exe); }
};

TEST(UpdateScript, TheLinuxScriptWaitsSwapsAndStartsTheNewBuild) {
  Swap s;
  s.run();
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(s.build().find("echo old"), std::string::npos);  // the launcher still runs
  ASSERT_TRUE(killProcess(s.oldLauncher));
  ASSERT_TRUE(eventually([&] { return testing::readText(s.said) == "new\n"; }));
  EXPECT_NE(s.build().find("echo new"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return !fs::exists(s.script); }));
  EXPECT_FALSE(fs::exists(core::withSuffix(s.exe, ".old")));
  EXPECT_FALSE(fs::exists(s.staged));
  EXPECT_EQ(fs::status(s.exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// What is at the staged name when the script comes to rename it: the launcher's
// own file, or something a racer put there after the launcher's check. Only the
// file with the checked hash is ever installed; anything else leaves the old
// build, which starts again.
TEST(UpdateScript, TheLinuxScriptRenamesOnlyTheBuildWithTheCheckedHash) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> given;  // the hash the script is given
    std::function<void(Swap&)> tamper;
    const char* started;  // the build that ends up in place and runs
  };
  const auto asChecked = [](std::string&) {};
  const auto untouched = [](Swap&) {};
  const Case cases[] = {
      {"the launcher's own file", asChecked, untouched, "new"},
      {"the hash given in upper case",
       [](std::string& sum) {
         for (auto& c : sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       untouched, "new"},
      {"another build renamed over it", asChecked,
       [](Swap& s) {
         writeBuild(s.dir / "racer", "racer", s.said);
         fs::rename(s.dir / "racer", s.staged);
       },
       "old"},
      {"rewritten in place", asChecked,
       [](Swap& s) { testing::writeText(s.staged, buildText("racer", s.said)); }, "old"},
      {"a link to a file with the checked bytes", asChecked,
       [](Swap& s) {
         fs::rename(s.staged, s.dir / "elsewhere");
         fs::create_symlink(s.dir / "elsewhere", s.staged);
       },
       "old"},
      {"gone", asChecked, [](Swap& s) { fs::remove(s.staged); }, "old"},
      {"no hash given", [](std::string& sum) { sum.clear(); }, untouched, "old"},
      {"another build's hash given",
       [](std::string& sum) { sum = crypto::sha256Hex("another build"); }, untouched, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Swap s;
    c.given(s.sum);
    s.run();
    // The script waits for the launcher: the racer acts between the launcher's
    // check and the script's rename.
    std::this_thread::sleep_for(200ms);
    c.tamper(s);
    ASSERT_TRUE(killProcess(s.oldLauncher));
    ASSERT_TRUE(eventually([&] { return !fs::exists(s.script); }));
    ASSERT_TRUE(eventually([&] {
      return testing::readText(s.said) == c.started + std::string("\n");
    })) << testing::readText(s.said);
    EXPECT_NE(s.build().find(std::string("echo ") + c.started), std::string::npos) << s.build();
    EXPECT_FALSE(fs::is_symlink(s.exe));
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.staged)));  // removed either way
    EXPECT_FALSE(fs::exists(core::withSuffix(s.exe, ".old")));
    EXPECT_EQ(fs::status(s.exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    std::this_thread::sleep_for(100ms);  // one build started, once
    EXPECT_EQ(testing::readText(s.said), c.started + std::string("\n"));
  }
}
TEST(UpdateScript, KilledAtAnyMomentTheExecutableIsAWholeBuild) {
  std::mt19937 random(42);
  for (int round = 0; round < 25; ++round) {
    Swap s;
    (void)killProcess(s.oldLauncher);  // the launcher has gone
    s.run();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    (void)killProcess(s.scriptPid);
    std::this_thread::sleep_for(20ms);  // anything it started (sha256sum, mv) finishes or dies
    const std::string b = s.build();
    EXPECT_TRUE(b.find("echo old") != std::string::npos || b.find("echo new") != std::string::npos)
        << "round " << round << ": \"" << b << "\"";
    EXPECT_EQ(fs::status(s.exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
}

}  // namespace
}  // namespace corvane::platform
