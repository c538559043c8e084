/*
 * Runs a program with the "--headless" argument through win::startPiped and keeps its process and
 * pipe handles in a Child behind child_. write, receive, closeInput, exitBy and kill all go
 * through child_, so start must be called before any of them.
 */
#include "support/headless.h"

#include <algorithm>

#include "support/windows/win32.h"

namespace corvane::testing {

struct HeadlessLauncher::Child {
  win::PipedChild piped;
};

// Defined here, where Child is a complete type, so the header can hold child_ without Child's
// definition.
void HeadlessLauncher::ChildDeleter::operator()(Child* child) const { delete child; }

void HeadlessLauncher::start(const std::filesystem::path& exe,
                             const std::filesystem::path& workingFolder,
                             const std::map<std::string, std::optional<std::string>>& env) {
  child_.reset(new Child{win::startPiped(exe, {"--headless"}, workingFolder, env)});
  pid_ = static_cast<int>(child_->piped.pid);
}

bool HeadlessLauncher::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    // Writes in pieces of at most 64 KiB (1 << 16), so the size always fits in a DWORD.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!WriteFile(child_->piped.input.get(), bytes.data(), size, &n, nullptr)) return false;
    // WriteFile may take fewer than size bytes; the rest goes in the next round.
    bytes.remove_prefix(n);
  }
  return true;
}

bool HeadlessLauncher::receive(Stream stream, std::string& into) {
  return win::readSome(
      stream == Stream::Out ? child_->piped.output.get() : child_->piped.errors.get(), into);
}

// Closing our write end is what the child reads as the end of its input.
void HeadlessLauncher::closeInput() { child_->piped.input.reset(); }

std::optional<int> HeadlessLauncher::exitBy(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed gives a wait of 0, which only checks whether the process has already
  // ended.
  const DWORD wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  // nullopt means the process was still running at the deadline or the wait failed; -1 below means
  // it ended but its code could not be read.
  if (WaitForSingleObject(child_->piped.process.get(), wait) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(child_->piped.process.get(), &code)) return -1;
  return static_cast<int>(code);
}

void HeadlessLauncher::kill() {
  TerminateProcess(child_->piped.process.get(), 1);
  // Waiting here means the process is gone by the time kill returns.
  WaitForSingleObject(child_->piped.process.get(), INFINITE);
}

}  // namespace corvane::testing
