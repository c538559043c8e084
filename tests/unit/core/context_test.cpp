#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace corvane::core {
namespace {

TEST(Context, CancelReachesEveryDescendantButNotTheParent) {
  const Context root = Context::background().withCancel();
  const Context child = root.withCancel();
  const Context grandchild = child.withTimeout(1h);
  const Context sibling = root.withCancel();

  child.cancel();
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(grandchild.done());
  EXPECT_TRUE(is(*grandchild.err(), Cancelled));
  EXPECT_FALSE(root.done());
  EXPECT_FALSE(sibling.done());

  root.cancel();
  EXPECT_TRUE(sibling.done());
  // A child of an ended context starts ended.
  EXPECT_TRUE(root.withCancel().done());
}

TEST(Context, BackgroundNeverEnds) {
  const Context bg = Context::background();
  bg.cancel();
  EXPECT_FALSE(bg.done());
  EXPECT_FALSE(bg.err().has_value());
  EXPECT_TRUE(bg.sleepFor(1ms));
}

TEST(Context, DeadlinePassesAsDeadlineExceededAndChildrenInheritIt) {
  const Context parent = Context::background().withTimeout(30ms);
  const Context child = parent.withTimeout(1h);
  ASSERT_TRUE(child.deadline().has_value());
  EXPECT_EQ(*child.deadline(), *parent.deadline());

  EXPECT_FALSE(child.sleepFor(10s));  // wakes at the inherited deadline
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(is(*child.err(), DeadlineExceeded));
  EXPECT_TRUE(is(*parent.err(), DeadlineExceeded));
}

TEST(Context, SleepWakesOnCancelFromAnotherThread) {
  const Context ctx = Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.cancel();
  });
  // Would sleep for a minute if the cancel did not wake it.
  EXPECT_FALSE(ctx.sleepFor(60s));
  canceller.join();
}

TEST(Context, OnDoneRunsOnceOnCancelAndAtOnceWhenAlreadyEnded) {
  const Context ctx = Context::background().withCancel();
  std::atomic<int> calls{0};
  auto cb = ctx.onDone([&] { ++calls; });
  {
    auto dropped = ctx.onDone([&] { calls += 100; });
  }  // unregistered before the cancel
  ctx.cancel();
  ctx.cancel();
  EXPECT_EQ(calls.load(), 1);

  auto late = ctx.onDone([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace corvane::core
