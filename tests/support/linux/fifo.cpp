#include "support/fifo.h"

#include "core/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvane::testing {

bool makeFifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo " + core::pathToUtf8(path) + ": " + std::strerror(errno));
  return true;
}

bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds bound) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool returned = done.wait_for(bound) == std::future_status::ready;
  // A writer that comes and goes lets a reader blocked in its open go on to
  // an empty read. Without a reader waiting the open fails at once (ENXIO),
  // so this never waits itself.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  done.get();  // what the call threw, if anything
  return returned;
}

}  // namespace corvane::testing
