#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, WaitIdleReturnsOnceEveryJobAndTheJobsTheyQueuedHaveRun) {
  WorkerPool pool(2, 16);
  std::promise<void> gate;
  const std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.submit([&] {
    opened.wait();
    EXPECT_TRUE(pool.submit([&] { ++ran; }));  // queued by a job: waited for too
    ++ran;
  }));
  auto idle = std::async(std::launch::async, [&] {
    pool.waitIdle();
    return ran.load();
  });
  EXPECT_EQ(idle.wait_for(50ms), std::future_status::timeout) << "idle while a job waits";
  gate.set_value();
  EXPECT_EQ(idle.get(), 2);

  // An idle pool is waited for at once, and still takes work afterwards.
  pool.waitIdle();
  EXPECT_TRUE(pool.submit([&] { ++ran; }));
  pool.stop();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_FALSE(pool.submit([] {}));  // stopped: refused, and not waited for
  pool.waitIdle();
}

}  // namespace
}  // namespace corvane::shell
