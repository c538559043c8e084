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

// The Windows script as cmd reads it (it runs for real in the Windows-only
// tests): the paths come as arguments, so nothing in the text depends on a
// folder's name.
TEST(UpdateScript, TheWindowsScriptTakesThePathsAsArgumentsInTextCmdReadsAsWritten) {
  const std::string script = batchUpdateScript();
  for (std::size_t i = 0; i < script.size(); ++i) {
    // cmd reads a script in the console's code page: plain ASCII reads the
    // same in all of them.
    ASSERT_LT(static_cast<unsigned char>(script[i]), 0x80) << "at " << i;
    if (script[i] == '\n') {
      ASSERT_TRUE(i > 0 && script[i - 1] == '\r') << "a bare LF at " << i;
    }
  }
  EXPECT_TRUE(script.ends_with("\r\n"));
  // No late expansion, which would eat a "!" of a folder's name, and nothing
  // that needs a console.
  EXPECT_NE(script.find("setlocal DisableDelayedExpansion\r\n"), std::string::npos);
  EXPECT_EQ(script.find('!'), std::string::npos);
  EXPECT_EQ(script.find("timeout"), std::string::npos);
  // Each argument only inside double quotes, where cmd reads "&", "^" and
  // parentheses as plain characters.
  for (const std::string arg : {"%~1", "%~2", "%~3", "%~4", "%~dp1", "%~f0"}) {
    SCOPED_TRACE(arg);
    std::size_t uses = 0;
    for (std::size_t at = script.find(arg); at != std::string::npos;
         at = script.find(arg, at + 1), ++uses) {
      EXPECT_EQ(script[at - 1], '"') << script.substr(at - 20, 40);
    }
    EXPECT_GT(uses, 0u);
  }
  // The staged build is hashed right before its rename, and only renamed:
  // nothing is copied from elsewhere.
  const auto hashed = script.find("certutil -hashfile \"%~3\" SHA256");
  const auto compared = script.find("if /i not \"%got%\"==\"%~4\" goto keepold");
  const auto renamed = script.find("move /y \"%~3\" \"%~1\"");
  ASSERT_NE(hashed, std::string::npos);
  EXPECT_LT(hashed, compared);
  EXPECT_LT(compared, renamed);
  EXPECT_EQ(script.find("copy"), std::string::npos);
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
