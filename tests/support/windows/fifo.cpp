#include "support/fifo.h"

#include <future>
#include <thread>

namespace corvane::testing {

// Windows' named pipes are not files of a folder: nothing can be made at a
// file path that a reader opens as a FIFO.
bool makeFifo(const std::filesystem::path&) { return false; }

bool returnsWithoutAWriter(const std::filesystem::path&, const std::function<void()>& call,
                           std::chrono::milliseconds bound) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool returned = done.wait_for(bound) == std::future_status::ready;
  runner.join();
  done.get();  // what the call threw, if anything
  return returned;
}

}  // namespace corvane::testing
