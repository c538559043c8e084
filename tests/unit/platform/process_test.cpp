// Starting programs as the game client is started: directly, with its own
// arguments and folder, without our secrets or our open files.
#include "platform/process.h"
#include "core/path_text.h"
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;

// A program that writes what it was given, then waits to be ended.
fs::path recorder(const testing::TempDir& dir) {
  const fs::path p = dir / "recorder";
  // The script writes into the folder it was started in, so its files show the start's working
  // folder. Each argument goes on its own line, so an empty argument is an empty line. The last
  // line leaves two sleeping children, giving a tree of three processes.
  testing::writeText(p,
                     "#!/bin/sh\n"
                     "printf '%s\\n' \"$@\" > args.txt\n"
                     "env > env.txt\n"
                     "ls -l /proc/$$/fd/ > fds.txt\n"
                     "sleep 1 & sleep 30 & wait\n");
  // Owner-only read, write and run bits, so the script can be started directly.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Ends the started program and its children even if an assertion returns early. pid stays 0 until
// a start succeeds, and processTreePIDs(0) is empty, so a failed start kills nothing.
struct Started {
  std::int64_t pid = 0;
  ~Started() {
    for (const auto p : processTreePIDs(pid)) (void)killProcess(p);
  }
};

TEST(StartProcess, ArgumentsFolderEnvironmentAndNothingOfOurs) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // One variable is named for removal and one is not, to show that only the named one leaves the
  // child's environment.
  env.set("LAUNCHER_CLIENT_KEY", "not-for-the-game");
  env.set("CORVANE_KEEP_ME", "yes");
  auto openFile =
      FileWriter::open(dir / "held-open", FileWriter::Open::Truncate);  // not for the game
  ASSERT_TRUE(openFile);
  fs::create_directories(dir / "work");

  Started s;
  // The fields are, in order: program, arguments, working folder and names of variables to drop.
  // The arguments hold a space, $HOME, quotes and an empty string, which a shell would alter, and
  // they must arrive unchanged.
  auto pid = startProcess({recorder(dir),
                           {"startbypatcher", "area:Duskmere Sul", "pwd:$HOME \"x\"", ""},
                           dir / "work",
                           {"LAUNCHER_CLIENT_KEY"}});
  ASSERT_TRUE(pid) << pid.error().message();
  s.pid = *pid;
  EXPECT_TRUE(processRunning(*pid));
  // The script writes fds.txt after the other two files. The tree check then waits until both
  // sleeps have started.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "work" / "fds.txt"); }));
  ASSERT_TRUE(eventually([&] { return processTreePIDs(*pid).size() == 3; }));

  EXPECT_EQ(testing::readText(dir / "work" / "args.txt"),
            "startbypatcher\narea:Duskmere Sul\npwd:$HOME \"x\"\n\n");
  const std::string envText = testing::readText(dir / "work" / "env.txt");
  EXPECT_EQ(envText.find("LAUNCHER_CLIENT_KEY"), std::string::npos);
  EXPECT_NE(envText.find("CORVANE_KEEP_ME=yes"), std::string::npos);
  const std::string fds = testing::readText(dir / "work" / "fds.txt");
  EXPECT_EQ(fds.find("held-open"), std::string::npos) << fds;
  // The child's standard input and error point at /dev/null; standard output is not checked here.
  EXPECT_NE(fds.find("0 -> /dev/null"), std::string::npos) << fds;
  EXPECT_NE(fds.find("2 -> /dev/null"), std::string::npos) << fds;

  // The tree: the program first, then its two children; ending them all.
  const auto tree = processTreePIDs(*pid);
  EXPECT_EQ(tree.front(), *pid);
  for (const auto p : tree) EXPECT_TRUE(killProcess(p));
  EXPECT_TRUE(eventually([&] { return !processRunning(*pid); }));
  EXPECT_TRUE(processTreePIDs(0).empty());
  // killProcess refuses pid 0 with an error instead of acting on it.
  EXPECT_EQ(killProcess(0).error().message(), "pid inválido");
}

TEST(StartProcess, AProgramThatCannotRunIsAnErrorNotAProcess) {
  testing::TempDir dir;
  testing::writeText(dir / "not-executable", "#!/bin/sh\n");
  // Each failure message must name what is at fault: the missing program, the file without a run
  // bit, or the missing working folder.
  const std::pair<ProcessStart, std::string> cases[] = {
      {{dir / "missing"}, "missing"},
      {{dir / "not-executable"}, "not-executable"},
      {{"/bin/true", {}, dir / "no-such-folder"}, "no-such-folder"},
  };
  for (const auto& [start, named] : cases) {
    auto pid = startProcess(start);
    ASSERT_FALSE(pid) << named;
    EXPECT_NE(pid.error().message().find(named), std::string::npos) << pid.error().message();
  }
}

TEST(StartProcess, WindowsProgramsGoThroughWine) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // Only the leading bytes tell the kinds apart: game.exe starts with the MZ marker, native with
  // the ELF marker.
  testing::writeText(dir / "game.exe", "MZ\x90\x00 a Windows program");
  testing::writeText(dir / "native",
                     "\x7f"
                     "ELF a native program");
  testing::writeText(dir / "wine", "#!/bin/sh\n");
  fs::permissions(dir / "wine", fs::perms::owner_all);
  fs::create_directories(dir / "empty-path");

  // CORVANE_WINE names the layer to run. The Windows program becomes its first argument, followed
  // by the original arguments.
  env.set("CORVANE_WINE", core::pathToUtf8(dir / "wine"));
  auto s = prepareProgramStart({dir / "game.exe", {"startbypatcher", "console:0"}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->program, dir / "wine");
  EXPECT_EQ(s->args, (std::vector<std::string>{core::pathToUtf8(dir / "game.exe"), "startbypatcher",
                                               "console:0"}));
  // native gets read bits for owner, group and others but no run bit. Preparing it must add a run
  // bit wherever a read bit is set.
  fs::permissions(dir / "native", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
  s = prepareProgramStart({dir / "native", {"startbypatcher"}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->program, dir / "native");
  // Installed without its run bit: it gets one where it can be read.
  EXPECT_EQ(fs::status(dir / "native").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  EXPECT_EQ(fs::status(dir / "game.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);  // Wine needs none

  env.unset("CORVANE_WINE");
  // Without the variable, the layer is looked up on PATH. The first entry is an empty folder, so
  // the search must go on to the second.
  env.set("PATH", core::pathToUtf8(dir / "empty-path") + ":" + core::pathToUtf8(dir.path()));
  s = prepareProgramStart({dir / "game.exe"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->program, dir / "wine");  // found on PATH

  env.set("PATH", core::pathToUtf8(dir / "empty-path"));
  s = prepareProgramStart({dir / "game.exe"});
  ASSERT_FALSE(s);
  EXPECT_TRUE(core::is(s.error(), CompatibilityLayerMissing));
  // Naming a file that does not exist is refused with the same error kind as finding nothing on
  // PATH.
  env.set("CORVANE_WINE", core::pathToUtf8(dir / "no-wine-here"));
  s = prepareProgramStart({dir / "game.exe"});
  ASSERT_FALSE(s);
  EXPECT_TRUE(core::is(s.error(), CompatibilityLayerMissing));
}

}  // namespace
}  // namespace corvane::platform

namespace corvane::platform {
namespace {

TEST(ChildProcess, WaitGivesTheEndAndKillNeverOutlivesTheChild) {
  auto exits = ChildProcess::start({"/bin/sh", {"-c", "exit 3"}, {}, {}});
  ASSERT_TRUE(exits) << exits.error().message();
  // A normal exit yields the code itself, here 3, and a second wait returns the same code.
  EXPECT_EQ((*exits)->wait(), 3);
  EXPECT_EQ((*exits)->wait(), 3);  // the same answer again
  (*exits)->kill();                // collected: reaches nothing

  auto sleeper = ChildProcess::start({"/bin/sleep", {"30"}, {}, {}});
  ASSERT_TRUE(sleeper);
  EXPECT_TRUE(processRunning((*sleeper)->pid()));
  (*sleeper)->kill();
  // After kill, wait returns an error naming signal 9 instead of an exit code, and the pid no
  // longer runs.
  const auto ended = (*sleeper)->wait();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "encerrado pelo sinal 9");
  EXPECT_FALSE(processRunning((*sleeper)->pid()));

  // A process whose first thread has ended runs on while another thread does.
  const pid_t halfDone = ::fork();
  ASSERT_GE(halfDone, 0);
  if (halfDone == 0) {
    std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }).detach();
    ::syscall(SYS_exit, 0);  // this thread only
  }
  ASSERT_TRUE(eventually([&] {
    const std::string stat = testing::readText(
        fs::path("/proc") / core::pathFromUtf8(std::to_string(halfDone)) / "stat");
    // The state field follows the last ')' in /proc/<pid>/stat, because the command name in
    // parentheses may itself contain ')'. A Z there means the main thread is a zombie.
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
  }));
  // processRunning must not judge by the main thread's state, since another thread still runs.
  EXPECT_TRUE(processRunning(halfDone));
  EXPECT_TRUE(killProcess(halfDone));
  // The process was forked here rather than started through the library, so the test reaps it
  // itself with waitpid.
  EXPECT_TRUE(eventually([&] { return !processRunning(halfDone); }));
  ::waitpid(halfDone, nullptr, 0);

  // What cannot be run is an error at the start, not a child that ends at once.
  EXPECT_FALSE(ChildProcess::start({"/nonexistent/program", {}, {}, {}}));
  EXPECT_FALSE(ChildProcess::start({"/bin/true", {}, "/nonexistent/folder", {}}));
}

}  // namespace
}  // namespace corvane::platform
