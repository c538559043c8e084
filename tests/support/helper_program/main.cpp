// corvane-test-helper: a small program the process tests start in place of
// system programs and shell scripts, built for Linux and for Windows.
//
//   corvane-test-helper [--out FILE] COMMAND ARGS...
//
//   sleep [MS]          waits MS milliseconds, or until it is ended
//   exit CODE           ends at once with exit code CODE
//   args ARGS...        writes each of ARGS on a line of its own, as a JSON string
//   env NAMES...        writes each variable's value as a JSON string, or null when unset
//   pid                 writes its own process id
//   stdin               reads standard input to its end, writes how many bytes came
//   spawn ARGS...       starts itself again with ARGS, writes the new process's id,
//                       then waits until it is ended
//   window TITLE [minimised]
//                       shows a top-level window titled TITLE, writes its own process
//                       id once it is on screen, and runs until the window is closed
//   foreground          writes the title of the window that has the keyboard
//   hotkeys             takes Ctrl+Shift+1 ... Ctrl+Shift+0, writes the digits it could
//                       not take (an empty line when none), and holds them until ended
//
// What a command writes goes to standard output, or with --out into FILE (a
// UTF-8 name), which appears whole at once: a test that waits for the file
// reads all of it. Exit code 0, or 2 for a command it does not know, 3 when
// FILE cannot be written, 4 for a command this system's helper cannot do.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "helper_os.h"

namespace {

using corvane::helper::envValue;

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// The helper stands alone, without the project's libraries: its own copy of
// core::pathFromUtf8.
std::filesystem::path pathFromUtf8(std::string_view text) {
  std::u8string utf8;
  for (const char c : text) utf8.push_back(static_cast<char8_t>(c));
  return std::filesystem::path(utf8);  // path-text-ok: char8_t text is UTF-8
}

// Where the output goes: standard output, or a file written beside its final
// name and renamed into place.
class Output {
 public:
  explicit Output(std::string file) : file_(std::move(file)) {}

  bool put(std::string_view text) const {
    if (file_.empty()) {
      std::cout << text << std::flush;
      return true;
    }
    const auto target = pathFromUtf8(file_);
    auto partial = target;
    partial += ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << text;
      if (!(out.flush())) return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, target, ec);
    return !ec;
  }

 private:
  std::string file_;
};

[[noreturn]] void sleepUntilEnded() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int run(std::vector<std::string> args) {
  std::string outFile;
  if (args.size() >= 2 && args[0] == "--out") {
    outFile = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return 2;
  const Output output(outFile);
  const std::string command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const auto put = [&](const std::string& text) { return output.put(text) ? 0 : 3; };

  if (command == "sleep") {
    if (rest.empty()) sleepUntilEnded();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(rest[0])));
    return 0;
  }
  if (command == "exit" && rest.size() == 1) return std::stoi(rest[0]);
  if (command == "args" || command == "env") {
    std::string text;
    for (const auto& item : rest) {
      if (command == "args") {
        text += jsonString(item);
      } else {
        const auto value = envValue(item);
        text += value ? jsonString(*value) : "null";
      }
      text += "\n";
    }
    return put(text);
  }
  if (command == "pid") return put(std::to_string(corvane::helper::ownPid()) + "\n");
  if (command == "stdin") {
    std::size_t count = 0;
    char buffer[4096];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0)
      count += static_cast<std::size_t>(std::cin.gcount());
    return put(std::to_string(count) + "\n");
  }
  if (command == "spawn") {
    const std::int64_t child = corvane::helper::startSelf(rest);
    if (child < 0) return 1;
    if (const int failed = put(std::to_string(child) + "\n"); failed != 0) return failed;
    sleepUntilEnded();
  }
  if (command == "window" && (rest.size() == 1 || (rest.size() == 2 && rest[1] == "minimised"))) {
    int status = 0;
    const bool shown = corvane::helper::showWindow(rest[0], rest.size() == 2, [&] {
      status = put(std::to_string(corvane::helper::ownPid()) + "\n");
    });
    return shown ? status : 4;
  }
  if (command == "foreground") {
    const auto title = corvane::helper::foregroundTitle();
    return title ? put(*title + "\n") : 4;
  }
  if (command == "hotkeys") {
    int status = 0;
    const bool held = corvane::helper::holdHotkeys(
        [&](const std::string& refused) { status = put(refused + "\n"); });
    return held ? status : 4;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = corvane::helper::utf8Args(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  try {
    return run(std::move(args));
  } catch (const std::exception& e) {
    std::cerr << "corvane-test-helper: " << e.what() << "\n";
    return 2;
  }
}
