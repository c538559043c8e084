#include "support/process.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/windows/win32.h"

namespace corvane::testing {

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  ProcessResult result;
  std::error_code ec;
  // The exit codes a program gets on Linux when its folder or its start fails.
  if (!options.workingFolder.empty() && !std::filesystem::is_directory(options.workingFolder, ec)) {
    result.exitCode = 126;
    return result;
  }
  // The program and everything it starts are in one job, ended together at
  // the time limit (as a process group is on Linux).
  win::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  win::PipedChild child;
  try {
    child = win::startPiped(program, args, options.workingFolder, options.env, job.get());
  } catch (const std::runtime_error& e) {
    result.exitCode = 127;
    result.err = e.what();
    return result;
  }

  // Its input is written, and its two outputs read, each on a thread of its
  // own: none of the three waits on another.
  std::thread writer([&child, input = options.input] {
    std::string_view rest = input;
    while (!rest.empty()) {
      DWORD n = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 16));
      if (!WriteFile(child.input.get(), rest.data(), size, &n, nullptr)) break;
      rest.remove_prefix(n);
    }
    child.input.reset();
  });
  std::mutex mu;
  std::condition_variable cv;
  int open = 2;
  const auto reader = [&](HANDLE from, std::string& into) {
    std::string text;
    while (win::readSome(from, text)) {
    }
    std::lock_guard lock(mu);
    into = std::move(text);
    --open;
    cv.notify_all();
  };
  std::thread outReader(reader, child.output.get(), std::ref(result.out));
  std::thread errReader(reader, child.errors.get(), std::ref(result.err));

  {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, options.timeLimit, [&] { return open == 0; })) {
      result.timedOut = true;
      lock.unlock();
      if (!job.valid() || !TerminateJobObject(job.get(), 1))
        TerminateProcess(child.process.get(), 1);
    }
  }
  outReader.join();
  errReader.join();
  writer.join();
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 0;
  if (!result.timedOut && GetExitCodeProcess(child.process.get(), &code)) {
    result.exitCode = static_cast<int>(code);
  }
  return result;
}

}  // namespace corvane::testing
