// The scripts that finish a self-update: the Windows one as text, the Linux one
// run for real against a stand-in launcher.
#include "platform/update_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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
  const std::string fresh = R"(C:\Temp\corvane_launcher_update.exe)";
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
      "move /y \"" +
      fresh + "\" \"" + exe +
      "\"\n"
      "if errorlevel 1 exit /b 1\n"
      "start \"\" \"" +
      exe +
      "\"\n"
      "del /f /q \"" +
      old +
      "\" 2>nul\n"
      "del /f /q \"%~f0\"\n";
  EXPECT_EQ(batchUpdateScript(exe, old, fresh), want);
}

using testing::eventually;

// A stand-in build: a program that says which build it is when started.
void writeBuild(const fs::path& p, const std::string& name, const fs::path& said) {
  testing::writeText(p, "#!/bin/sh\necho " + name + " >> '" + said.string() + "'\n");
  fs::permissions(p, fs::perms::owner_all);
}

struct Swap {
  testing::TempDir dir;
  fs::path folder = dir / "game folder";  // a blank in the path, as players have
  fs::path exe = folder / "corvane-launcher";
  fs::path fresh = dir / "download" / "corvane_launcher_update";
  fs::path script = dir / "update.sh";
  fs::path said = dir / "started.txt";
  std::int64_t oldLauncher = 0;
  std::int64_t scriptPid = 0;

  Swap() {
    fs::create_directories(folder);
    fs::create_directories(fresh.parent_path());
    writeBuild(exe, "old", said);
    writeBuild(fresh, "new", said);
    testing::writeText(script, shellUpdateScript());
    oldLauncher = startProcess({"/bin/sleep", {"60"}}).value_or(0);
  }
  ~Swap() { (void)killProcess(oldLauncher); }
  void run() {
    scriptPid = startProcess({"/bin/sh",
                              {script.string(), std::to_string(oldLauncher), exe.string(),
                               fresh.string(), exe.string() + ".old"}})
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
  EXPECT_FALSE(fs::exists(s.exe.string() + ".old"));
  EXPECT_FALSE(fs::exists(s.exe.string() + ".new"));
  EXPECT_FALSE(fs::exists(s.fresh));
  EXPECT_EQ(fs::status(s.exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST(UpdateScript, KilledAtAnyMomentTheExecutableIsAWholeBuild) {
  std::mt19937 random(42);
  for (int round = 0; round < 25; ++round) {
    Swap s;
    (void)killProcess(s.oldLauncher);  // the launcher has gone
    s.run();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    (void)killProcess(s.scriptPid);
    std::this_thread::sleep_for(20ms);  // anything it started (cp, mv) finishes or dies
    const std::string b = s.build();
    EXPECT_TRUE(b.find("echo old") != std::string::npos || b.find("echo new") != std::string::npos)
        << "round " << round << ": \"" << b << "\"";
    EXPECT_EQ(fs::status(s.exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
}

}  // namespace
}  // namespace corvane::platform
