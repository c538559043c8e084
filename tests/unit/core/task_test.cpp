#include "core/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace corvane::core {
namespace {

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setTaskFailureReporter([this](std::string_view task, std::string_view what) {
      std::lock_guard lock(mu_);
      reports_.push_back(std::string(task) + ": " + std::string(what));
    });
  }
  void TearDown() override { setTaskFailureReporter(nullptr); }

  std::vector<std::string> reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> reports_;
};

TEST_F(TaskTest, ThrowingTaskIsReportedAndTheProcessGoesOn) {
  {
    Task a("preload", [] { throw std::runtime_error("falhou"); });
    Task b("poller", [] { throw 42; });
  }  // both joined here
  auto r = reports();
  std::sort(r.begin(), r.end());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], "poller: exceção desconhecida");
  EXPECT_EQ(r[1], "preload: falhou");
}

TEST_F(TaskTest, TickerTicksUntilItsContextEndsAndSurvivesAThrowingTick) {
  const Context ctx = Context::background().withCancel();
  std::atomic<int> ticks{0};
  Ticker ticker(ctx, 5ms, [&] {
    if (++ticks == 2) throw std::runtime_error("tick ruim");
  });
  while (ticks.load() < 4) std::this_thread::sleep_for(1ms);
  ctx.cancel();
  ticker.stop();  // returns: the loop saw the cancel
  const int after = ticks.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks.load(), after);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], "ticker: tick ruim");
}

}  // namespace
}  // namespace corvane::core
