#pragma once
// What the Windows halves of the test support share: UTF-8 ↔ UTF-16 for the
// wide-character API, a handle holder, Winsock's start, and the start of a
// program whose standard streams are pipes to us.

#include <windows.h>
#include <winsock2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing::win {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8.
std::string narrow(std::wstring_view wide);
// The system's text for an error code, in UTF-8.
std::string errorText(DWORD code);

// Owns a handle closed with CloseHandle; null and INVALID_HANDLE_VALUE are none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Winsock started once for the whole process (and never stopped: sockets of
// other tests may outlive any one user).
void startWinsock();

// The command line that hands `args` to a program as its C runtime's parser
// (and CommandLineToArgvW) reads them back: the program's name quoted, then
// each argument, quoted where it must be, with its backslashes and quotes
// escaped by Windows' rules.
std::wstring commandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

// A program started with pipes on its standard streams; our ends of them.
struct PipedChild {
  Handle process;
  DWORD pid = 0;
  Handle input;   // written by us, read by the program
  Handle output;  // its standard output
  Handle errors;  // its standard error
};

// Starts `program` with `args` in `workingFolder` (empty: ours), with our
// environment changed by `env` (a value sets the variable, nullopt removes it;
// names without regard to case, as Windows has them). The program inherits
// the three pipe ends and no other handle of ours, and has no console. With `job` it starts inside
// that job object, before it runs a single instruction. Throws
// std::runtime_error, naming the program, when it cannot start.
PipedChild startPiped(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workingFolder,
                      const std::map<std::string, std::optional<std::string>>& env,
                      HANDLE job = nullptr);

// Waits for what the pipe `from` brings and appends it to `into`; false once
// every writer has gone and nothing is left.
bool readSome(HANDLE from, std::string& into);

}  // namespace corvane::testing::win
