/*
 * Checks BoundedQueue, a queue with a fixed capacity that offers blocking, trying and timed
 * pushes, pops that may be bound to a Context, and a close that ends all of them. The tests time
 * the limits, check that close wakes blocked threads, count and sum values under contention, and
 * end pops through a cancelled or expired context.
 */
#include "core/bounded_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace corvane::core {
namespace {

// The single slot is already full, so pushFor waits out the whole 50ms before refusing. Neither
// refused value is stored.
TEST(BoundedQueue, TimedPushGivesUpOnceItsLimitHasPassed) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.tryPush(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(q.pushFor(2, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_FALSE(q.tryPush(3));
  EXPECT_EQ(q.pop(), 1);
  EXPECT_FALSE(q.tryPop().has_value());  // the refused items were never taken
}

// The consumer frees the slot after about 20ms, well inside the 10s limit, so pushFor succeeds
// early.
TEST(BoundedQueue, TimedPushSucceedsWhenRoomAppearsInTime) {
  BoundedQueue<int> q(1);
  ASSERT_TRUE(q.tryPush(1));
  std::thread consumer([&] {
    std::this_thread::sleep_for(20ms);
    (void)q.pop();
  });
  EXPECT_TRUE(q.pushFor(2, 10s));
  consumer.join();
  EXPECT_EQ(q.pop(), 2);
}

// After close, pushes fail, but pops still hand out 1 and then 2 in order, and nullopt once the
// queue is drained.
TEST(BoundedQueue, CloseRefusesNewItemsButDrainsAcceptedOnes) {
  BoundedQueue<int> q(4);
  ASSERT_TRUE(q.push(1));
  ASSERT_TRUE(q.push(2));
  q.close();
  EXPECT_FALSE(q.push(3));
  EXPECT_FALSE(q.pushFor(3, 1s));  // returns at once, not after the limit
  EXPECT_EQ(q.pop(), 1);
  EXPECT_EQ(q.pop(), 2);
  EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesBlockedProducersAndConsumers) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.push(0));
  BoundedQueue<int> empty(1);
  std::thread producer([&] { EXPECT_FALSE(full.push(1)); });
  std::thread consumer([&] { EXPECT_EQ(empty.pop(), std::nullopt); });
  // The sleep lets both threads block first; close has to wake them with false and nullopt, or the
  // joins never return.
  std::this_thread::sleep_for(20ms);
  full.close();
  empty.close();
  producer.join();
  consumer.join();
}

// Four producers push the distinct values p*5000+i, 1 to 20000, while two consumers drain the
// queue. close comes only after every producer joins, so consumers stop only once all accepted
// values are popped. Equal counts and sums show that nothing was lost or duplicated.
TEST(BoundedQueue, EveryAcceptedItemReachesAConsumerUnderContention) {
  BoundedQueue<int> q(8);
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 5000;
  std::atomic<long long> acceptedSum{0};
  std::atomic<long long> poppedSum{0};
  std::atomic<int> popped{0};
  std::atomic<int> accepted{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 1; i <= kPerProducer; ++i) {
        const int v = p * kPerProducer + i;
        // Mix the three ways of pushing; a timed push may give up.
        const bool ok = (i % 3 == 0) ? q.pushFor(v, 1ms) : (i % 3 == 1) ? q.push(v) : q.tryPush(v);
        if (ok) {
          acceptedSum += v;
          ++accepted;
        }
      }
    });
  }
  std::vector<std::thread> consumers;
  for (int c = 0; c < 2; ++c) {
    consumers.emplace_back([&] {
      while (auto v = q.pop()) {
        poppedSum += *v;
        ++popped;
      }
    });
  }
  for (auto& t : threads) t.join();
  q.close();
  for (auto& t : consumers) t.join();
  EXPECT_GT(accepted.load(), 0);
  EXPECT_EQ(popped.load(), accepted.load());
  EXPECT_EQ(poppedSum.load(), acceptedSum.load());
}

// pop(ctx) returns nullopt once the context is cancelled or its timeout passes, and returns an
// item that is already waiting long before its limit.
TEST(BoundedQueue, PopWithContextReturnsWhenTheContextEnds) {
  BoundedQueue<int> q(1);
  const Context ctx = Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.cancel();
  });
  EXPECT_EQ(q.pop(ctx), std::nullopt);
  canceller.join();

  EXPECT_EQ(q.pop(Context::background().withTimeout(20ms)), std::nullopt);

  ASSERT_TRUE(q.push(5));
  EXPECT_EQ(q.pop(Context::background().withTimeout(10s)), 5);
}

}  // namespace
}  // namespace corvane::core
