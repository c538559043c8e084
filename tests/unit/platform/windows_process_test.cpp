// The Windows platform layer against real processes, windows and hot keys:
// programs started as the game client is (arguments, folder, environment,
// nothing of ours), followed, listed in their tree and ended; a window found
// by its owner and focused; hot keys that only one program can hold; the
// single-instance lock between two processes; the headless shell's streams.
// The program started is the test helper (tests/support/helper_program).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/path_text.h"
#include "platform/child_process.h"
#include "platform/global_hotkeys.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/top_windows.h"
#include "platform/windows/process_start.h"
#include "platform/windows/wide.h"
#include "shell/single_instance.h"
#include "shell/standard_streams.h"
#include "support/eventually.h"
#include "support/programs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::helperProgram;

// What the helper wrote, line by line, each line a JSON value.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> out;
  for (std::size_t from = 0; from < text.size();) {
    const auto nl = text.find('\n', from);
    out.push_back(nlohmann::json::parse(text.substr(from, nl - from)));
    from = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Ends every process of the tree when the test is over, whatever happened.
struct Started {
  std::int64_t pid = 0;
  Started() = default;
  explicit Started(std::int64_t p) : pid(p) {}
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    for (const auto p : processTreePIDs(pid)) (void)killProcess(p);
  }
};

// The helper started on its own (startProcess), writing into `out`.
std::int64_t startHelper(const fs::path& out, std::vector<std::string> args,
                         const fs::path& folder = {}, std::vector<std::string> dropEnv = {}) {
  args.insert(args.begin(), {"--out", core::pathToUtf8(out)});
  auto pid = startProcess({helperProgram(), std::move(args), folder, std::move(dropEnv)});
  EXPECT_TRUE(pid) << pid.error().message();
  return pid ? *pid : 0;
}

// What the helper `pid` wrote into `file`, once it can be read: the file
// appears whole at once, but the rename that puts it in place holds it a
// moment longer. Empty when the helper ended without writing it.
std::string awaitOutput(const fs::path& file, std::int64_t pid) {
  std::string text;
  EXPECT_TRUE(eventually([&] {
    text = testing::readText(file);
    return !text.empty() || !processRunning(pid);
  }));
  if (text.empty()) text = testing::readText(file);  // written just before it ended
  EXPECT_FALSE(text.empty()) << "the helper ended without writing " << core::pathToUtf8(file);
  return text;
}

// Arguments that a command line must carry unchanged: blanks, quotes, runs of
// backslashes before a quote and at the end, empty ones, what a shell would
// read, and text beyond the ANSI code page.
const std::vector<std::string> kHardArguments = {
    "startbypatcher",
    "area:Duskmere Sul",
    "pwd:$HOME \"x\"",
    "",
    "tab\there",
    "C:\\Jogos Ação\\",
    "C:\\Jogos\\\\",
    "a\\\\\"b",
    "\\\"",
    "\"",
    "\\\\server\\share",
    "%PATH% & echo ^ | > <",
    "ç",
    "中文",
    "  ",
};

TEST(WindowsCommandLine, EveryArgumentComesBackUnchanged) {
  const std::wstring line = win::commandLine(L"C:\\Jogos Ação\\game.exe", kHardArguments);
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(win::narrow(parsed[i]));
  LocalFree(parsed);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.front(), "C:\\Jogos Ação\\game.exe");
  back.erase(back.begin());
  EXPECT_EQ(back, kHardArguments);
}

TEST(WindowsStartProcess, ArgumentsFolderAndEnvironmentReachTheProgram) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("CORVANE_TEST_SECRET", "not-for-the-game");
  env.set("Corvane_Test_Keep", "yes");
  const fs::path work = dir / "Jogos Ação 中文";
  fs::create_directories(work);

  // Relative names: the helper writes them into its working folder.
  Started args(startHelper(
      "args.txt",
      [] {
        std::vector<std::string> a{"args"};
        a.insert(a.end(), kHardArguments.begin(), kHardArguments.end());
        return a;
      }(),
      work));
  std::vector<std::string> got;
  for (const auto& line : jsonLines(awaitOutput(work / "args.txt", args.pid)))
    got.push_back(line.get<std::string>());
  EXPECT_EQ(got, kHardArguments);

  // A dropped variable is gone whatever the case of its name; others stay.
  Started vars(startHelper(work / "env.txt",
                           {"env", "CORVANE_TEST_SECRET", "corvane_test_keep", "PATH"}, {},
                           {"corvane_test_secret"}));
  const auto values = jsonLines(awaitOutput(work / "env.txt", vars.pid));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(values[0].is_null()) << values[0];
  EXPECT_EQ(values[1], "yes");
  EXPECT_TRUE(values[2].is_string());  // the block is whole past the dropped entry
}

TEST(WindowsStartProcess, TheProgramGetsNothingOfOurs) {
  testing::TempDir dir;
  // A handle some other code made inheritable must still not reach the program.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const win::UniqueHandle held(CreateFileW((dir / "held-open").c_str(), GENERIC_WRITE, 0,
                                           &inheritable, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held);

  Started reader(startHelper(dir / "stdin.txt", {"stdin"}));
  EXPECT_EQ(awaitOutput(dir / "stdin.txt", reader.pid), "0\n");  // standard input: NUL

  auto child = ChildProcess::start({helperProgram(), {"sleep"}, {}, {}});
  ASSERT_TRUE(child) << child.error().message();
  Started followed((*child)->pid());
  const win::UniqueHandle process(
      OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>((*child)->pid())));
  ASSERT_TRUE(process);
  HANDLE copy = nullptr;
  if (DuplicateHandle(process.get(), held.get(), GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    // The same value may name something of the child's own, never our file.
    const win::UniqueHandle owned(copy);
    BY_HANDLE_FILE_INFORMATION theirs{}, ours{};
    if (GetFileInformationByHandle(owned.get(), &theirs) &&
        GetFileInformationByHandle(held.get(), &ours)) {
      EXPECT_FALSE(theirs.nFileIndexLow == ours.nFileIndexLow &&
                   theirs.nFileIndexHigh == ours.nFileIndexHigh &&
                   theirs.dwVolumeSerialNumber == ours.dwVolumeSerialNumber);
    }
  }
  (*child)->kill();
}

TEST(WindowsStartProcess, AProgramThatCannotRunIsAnErrorNotAProcess) {
  testing::TempDir dir;
  testing::writeText(dir / "script.bat", "@echo off\r\n");
  const std::pair<ProcessStart, std::string> cases[] = {
      {{dir / "missing.exe"}, "missing.exe"},
      {{helperProgram(), {"exit", "0"}, dir / "no-such-folder"}, "no-such-folder"},
      {{dir / "script.bat"}, "arquivos de lote"},
      {{helperProgram(), {std::string("a\0b", 3)}}, "caractere nulo"},
  };
  for (const auto& [start, named] : cases) {
    auto pid = startProcess(start);
    ASSERT_FALSE(pid) << named;
    EXPECT_NE(pid.error().message().find(named), std::string::npos) << pid.error().message();
    auto child = ChildProcess::start(start);
    ASSERT_FALSE(child) << named;
    EXPECT_NE(child.error().message().find(named), std::string::npos) << child.error().message();
  }
  EXPECT_EQ(prepareProgramStart({dir / "game.exe", {"startbypatcher"}})->program, dir / "game.exe");
}

TEST(WindowsProcessTree, ListedFollowedAndEnded) {
  testing::TempDir dir;
  // The helper starts a child of its own and waits.
  auto parent = ChildProcess::start(
      {helperProgram(), {"--out", core::pathToUtf8(dir / "child.txt"), "spawn", "sleep"}, {}, {}});
  ASSERT_TRUE(parent) << parent.error().message();
  Started tree((*parent)->pid());
  const std::string written = awaitOutput(dir / "child.txt", (*parent)->pid());
  ASSERT_FALSE(written.empty());
  const std::int64_t child = std::stoll(written);
  EXPECT_TRUE(processRunning((*parent)->pid()));
  EXPECT_TRUE(processRunning(child));
  EXPECT_EQ(processTreePIDs((*parent)->pid()),
            (std::vector<std::int64_t>{(*parent)->pid(), child}));

  EXPECT_TRUE(killProcess(child));
  EXPECT_TRUE(eventually([&] { return !processRunning(child); }));
  EXPECT_EQ(processTreePIDs((*parent)->pid()), (std::vector<std::int64_t>{(*parent)->pid()}));

  (*parent)->kill();
  EXPECT_EQ((*parent)->wait(), 1);
  EXPECT_EQ((*parent)->wait(), 1);  // the same answer again
  (*parent)->kill();                // ended: reaches nothing
  EXPECT_FALSE(processRunning((*parent)->pid()));

  EXPECT_FALSE(processRunning(0));
  EXPECT_FALSE(processRunning(std::int64_t{1} << 40));
  EXPECT_TRUE(processTreePIDs(0).empty());
  EXPECT_EQ(killProcess(0).error().message(), "pid inválido");
  EXPECT_TRUE(processRunning(currentProcessID()));
}

TEST(WindowsChildProcess, WaitGivesTheExitCodeOrTheSystemsStatus) {
  const std::pair<std::string, core::Result<int>> cases[] = {
      {"0", 0},
      {"3", 3},
      // 0xC0000005, an access violation: the system ended it.
      {"-1073741819", core::fail("encerrado pelo sistema com o estado 0xC0000005")},
  };
  for (const auto& [code, expected] : cases) {
    auto child = ChildProcess::start({helperProgram(), {"exit", code}, {}, {}});
    ASSERT_TRUE(child) << child.error().message();
    const auto ended = (*child)->wait();
    ASSERT_EQ(ended.has_value(), expected.has_value()) << code;
    if (expected) {
      EXPECT_EQ(*ended, *expected);
    } else {
      EXPECT_EQ(ended.error().message(), expected.error().message());
    }
  }
}

TEST(WindowsProcessInfo, ExecutableAndWorkingFolder) {
  auto exe = executablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::exists(*exe));

  testing::TempDir dir;
  const fs::path folder = dir / "Jogos Ação! 中文";
  fs::create_directories(folder);
  const fs::path before = workingFolder();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(setWorkingFolder(folder));
  EXPECT_TRUE(fs::equivalent(workingFolder(), folder));
  ASSERT_TRUE(setWorkingFolder(before));
  const auto missing = setWorkingFolder(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing"), std::string::npos);
}

// The process's windows that show (a window program has hidden windows of
// the system's too, such as its input method's).
std::vector<TopWindow> shownWindowsOf(std::int64_t pid) {
  std::vector<TopWindow> out;
  for (auto& w : listTopWindows()) {
    if (w.pid == pid && (w.visible || w.iconic)) out.push_back(std::move(w));
  }
  return out;
}

std::string describe(const std::vector<TopWindow>& windows) {
  std::string out;
  for (const auto& w : windows)
    out += "[" + std::to_string(w.handle) + " " + w.title + " " + std::to_string(w.width) + "x" +
           std::to_string(w.height) + (w.visible ? " visible" : "") + (w.iconic ? " iconic" : "") +
           "] ";
  return out;
}

TEST(WindowsTopWindows, FoundByOwnerWithTitleAndFocused) {
  testing::TempDir dir;
  const std::string title = "Corvane — janela de teste ç 中文";
  Started shown(startHelper(dir / "shown.txt", {"window", title}));
  Started minimised(startHelper(dir / "minimised.txt", {"window", title + " 2", "minimised"}));
  ASSERT_FALSE(awaitOutput(dir / "shown.txt", shown.pid).empty());
  ASSERT_FALSE(awaitOutput(dir / "minimised.txt", minimised.pid).empty());

  std::vector<TopWindow> found;
  ASSERT_TRUE(eventually([&] {
    found = shownWindowsOf(shown.pid);
    return found.size() == 1 && found[0].visible;
  })) << describe(found);
  EXPECT_EQ(found[0].title, title);
  EXPECT_GT(found[0].width, 0);
  EXPECT_GT(found[0].height, 0);
  EXPECT_FALSE(found[0].iconic);
  EXPECT_EQ(windowOwnerPid(found[0].handle), shown.pid);

  std::vector<TopWindow> small;
  ASSERT_TRUE(eventually([&] {
    small = shownWindowsOf(minimised.pid);
    return small.size() == 1 && small[0].iconic;
  })) << describe(small);
  EXPECT_EQ(small[0].title, title + " 2");

  // Each in turn, the minimised one last: it is restored on the way. (Under
  // Wine the window manager restores it a moment later, and focuses it then:
  // a window activated after that moment would lose the focus again.)
  for (const auto& w : {found[0], small[0]}) {
    ASSERT_TRUE(activateWindow(w.handle)) << w.title;
    EXPECT_TRUE(eventually([&] { return focusedWindow() == w.handle; }))
        << w.title << ": the focus is on " << focusedWindow() << " of "
        << windowOwnerPid(focusedWindow()) << " (we are " << currentProcessID() << "), windows "
        << describe(shownWindowsOf(shown.pid)) << describe(shownWindowsOf(minimised.pid));
  }
  const auto restored = shownWindowsOf(minimised.pid);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_FALSE(restored[0].iconic);

  EXPECT_EQ(activateWindow(0).error().message(), "hwnd inválido");
  EXPECT_EQ(windowOwnerPid(0), 0);
}

TEST(WindowsTopWindows, PlacedMinimisedHiddenAndClosedOnRequest) {
  testing::TempDir dir;
  Started shown(startHelper(dir / "shown.txt", {"window", "Corvane — movida"}));
  ASSERT_FALSE(awaitOutput(dir / "shown.txt", shown.pid).empty());
  std::vector<TopWindow> found;
  ASSERT_TRUE(eventually([&] {
    found = shownWindowsOf(shown.pid);
    return found.size() == 1 && found[0].visible;
  })) << describe(found);
  const WindowHandle w = found[0].handle;
  auto listed = [&] {
    const auto now = shownWindowsOf(shown.pid);
    return now.empty() ? TopWindow{} : now[0];
  };

  // The frame goes where it is asked, and the area inside it takes the size.
  ASSERT_TRUE(moveWindow(w, 40, 60));
  ASSERT_TRUE(resizeWindow(w, 500, 300));
  EXPECT_TRUE(eventually([&] {
    const auto p = windowPlace(w);
    return p && p->x == 40 && p->y == 60 && p->width == 500 && p->height == 300;
  }));

  ASSERT_TRUE(minimiseWindow(w));
  EXPECT_TRUE(eventually([&] { return listed().iconic; }));
  ASSERT_TRUE(activateWindow(w));
  EXPECT_TRUE(eventually([&] { return listed().visible && !listed().iconic; }));
  ASSERT_TRUE(hideWindow(w));
  EXPECT_TRUE(eventually([&] { return !listed().visible; }));

  // Closing asks the program, which ends as its close button would end it.
  ASSERT_TRUE(closeWindow(w));
  EXPECT_TRUE(eventually([&] { return !processRunning(shown.pid); }));
  EXPECT_FALSE(windowPlace(w));
  EXPECT_FALSE(closeWindow(w));
  EXPECT_FALSE(moveWindow(0, 1, 1));
}

TEST(WindowsHotkeys, AKeyHeldByAnotherProgramFailsForTheSecondHolder) {
  testing::TempDir dir;
  const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto session = HotkeySession::open();
  ASSERT_TRUE(session) << session.error().message();
  {
    Started holder(startHelper(dir / "held.txt", {"hotkeys"}));
    ASSERT_EQ(awaitOutput(dir / "held.txt", holder.pid), "\n");  // it took them all
    EXPECT_EQ((*session)->grabCtrlShiftDigits(), all);
  }
  // The holder has ended: its keys are free.
  ASSERT_TRUE(eventually([&] { return (*session)->grabCtrlShiftDigits().empty(); }));
  Started second(startHelper(dir / "refused.txt", {"hotkeys"}));
  EXPECT_EQ(awaitOutput(dir / "refused.txt", second.pid), "1234567890\n");
}

TEST(WindowsHotkeys, WakeEndsOneWaitFromAnyThread) {
  auto opened = HotkeySession::open();
  ASSERT_TRUE(opened) << opened.error().message();
  auto& session = **opened;
  // Made before the wait, and twice: one wait ends.
  session.wake();
  session.wake();
  EXPECT_EQ(session.wait().kind, HotkeyEvent::Kind::Woken);
  std::thread waker([&] { session.wake(); });
  EXPECT_EQ(session.wait().kind, HotkeyEvent::Kind::Woken);
  waker.join();
}

// Presses Ctrl+Shift+digit as a keyboard would.
void pressCtrlShift(char digit) {
  const WORD keys[] = {VK_CONTROL, VK_SHIFT, static_cast<WORD>(digit)};
  std::vector<INPUT> inputs;
  for (const WORD key : keys) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    inputs.push_back(down);
  }
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *it;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(up);
  }
  ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
}

TEST(WindowsHotkeys, APressedKeyComesAsItsSlot) {
  auto opened = HotkeySession::open();
  ASSERT_TRUE(opened) << opened.error().message();
  auto& session = **opened;
  ASSERT_EQ(session.grabCtrlShiftDigits(3), std::vector<int>{});
  // A key that never comes ends the wait all the same, and the test fails.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) session.wake();
  });
  for (const auto& [digit, slot] : {std::pair{'3', 2}, std::pair{'1', 0}}) {
    pressCtrlShift(digit);
    const auto event = session.wait();
    EXPECT_EQ(event.kind, HotkeyEvent::Kind::Key);
    EXPECT_EQ(event.slot, slot);
  }
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  guard.join();
}

// Holds the lock and reads what the second start, another process, hands over.
TEST(WindowsSingleInstance, ASecondStartInAnotherProcessHandsItsRequestToTheFirst) {
  testing::TempDir dir;
  const auto folderLock = dir / "corvane_data" / "launcher.lock";
  std::mutex mu;
  std::condition_variable cv;
  std::vector<shell::SecondInstanceData> received;
  auto first = shell::claimSingleInstance(
      "windows-test", {}, shell::WhenHeld::HandOver,
      [&](const shell::SecondInstanceData& d) {
        std::lock_guard lock(mu);
        received.push_back(d);
        cv.notify_all();
      },
      folderLock);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->lock);

  auto exe = executablePath();
  ASSERT_TRUE(exe);
  testing::ScopedEnv env;
  env.set("CORVANE_SECOND_START", core::pathToUtf8(dir.path()));
  auto second =
      ChildProcess::start({*exe, {"--gtest_filter=WindowsSingleInstance.SecondStart"}, {}, {}});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ((*second)->wait(), 0);
  EXPECT_EQ(testing::readText(dir / "second.txt"), "refused handed-over folder-held\n");
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !received.empty(); }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"--x", "ação", "中文", ""}));
  EXPECT_EQ(received[0].workingFolder, "C:\\Jogos Ação!");
}

// The other process of the test above; it does nothing when run on its own.
TEST(WindowsSingleInstance, SecondStart) {
  const char* folder = std::getenv("CORVANE_SECOND_START");
  if (folder == nullptr) GTEST_SKIP() << "run by ASecondStartInAnotherProcess...";
  const fs::path dir = core::pathFromUtf8(folder);
  std::string outcome;
  auto refused = shell::claimSingleInstance("windows-test", {}, shell::WhenHeld::Refuse, nullptr);
  if (!refused && core::is(refused.error(), shell::InstanceRunning)) outcome += "refused";
  const shell::SecondInstanceData self{{"--x", "ação", "中文", ""}, "C:\\Jogos Ação!"};
  auto handed =
      shell::claimSingleInstance("windows-test", self, shell::WhenHeld::HandOver, nullptr);
  if (handed && handed->handedOff && !handed->lock) outcome += " handed-over";
  // Another user's lock, the same game folder: refused too.
  auto other = shell::claimSingleInstance("windows-test-other-user", {}, shell::WhenHeld::Refuse,
                                          nullptr, dir / "corvane_data" / "launcher.lock");
  if (!other && core::is(other.error(), shell::InstanceRunning)) outcome += " folder-held";
  testing::writeText(dir / "second.txt", outcome + "\n");
}

TEST(WindowsStandardStreams, BytesPassAsTheyAre) {
  int fds[2];
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
  const std::string sent = "{\"id\":1}\r\n\x1a{\"id\":2}\n";
  {
    shell::InputReader reader(fds[0]);
    char buffer[64];
    // Nothing written yet: nothing read.
    EXPECT_EQ(reader.read(buffer, std::chrono::milliseconds(0)).kind,
              shell::InputReader::Chunk::Kind::Idle);
    ASSERT_EQ(_write(fds[1], sent.data(), static_cast<unsigned>(sent.size())),
              static_cast<int>(sent.size()));
    _close(fds[1]);
    std::string got;
    for (;;) {
      const auto chunk = reader.read(buffer, std::chrono::seconds(30));
      if (chunk.kind == shell::InputReader::Chunk::Kind::End) break;
      got.append(buffer, chunk.size);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(reader.read(buffer, std::chrono::seconds(0)).kind,
              shell::InputReader::Chunk::Kind::End);
  }
  _close(fds[0]);

  // A stream opened as text writes "\n" as it is once in binary mode.
  testing::TempDir dir;
  std::FILE* out = _wfopen((dir / "out.txt").c_str(), L"w");
  ASSERT_NE(out, nullptr);
  shell::useBinaryMode(out);
  std::fputs("a\nb\n", out);
  std::fclose(out);
  EXPECT_EQ(testing::readText(dir / "out.txt"), "a\nb\n");
}

}  // namespace
}  // namespace corvane::platform
