#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

TEST(Context, ACauseIsReadBackWhileTheWorkUnderItSeesACancel) {
  static constexpr ErrorKind Paused{"pausado"};
  struct Case {
    const char* name;
    // Ends `work` (a child of `run`) one way or another; answers the context
    // whose cause is looked at.
    std::function<Context(const Context& run, const Context& work)> end;
    const ErrorKind* cause;
    const ErrorKind* err;
  };
  const Case cases[] = {
      {"a plain cancel",
       [](const Context&, const Context& w) {
         w.cancel();
         return w;
       },
       &Cancelled, &Cancelled},
      {"a cancel with a cause",
       [](const Context&, const Context& w) {
         w.cancel(Error(Paused));
         return w;
       },
       &Paused, &Cancelled},
      {"the parent's cause",
       [](const Context& r, const Context& w) {
         r.cancel(Error(Paused));
         return w;
       },
       &Paused, &Cancelled},
      {"the first cause stays",
       [](const Context& r, const Context& w) {
         w.cancel(Error(Paused));
         r.cancel();
         w.cancel(Error("outra"));
         return w;
       },
       &Paused, &Cancelled},
      {"a child made after the cause",
       [](const Context& r, const Context&) {
         r.cancel(Error(Paused));
         return r.withCancel();
       },
       &Paused, &Cancelled},
      {"a deadline",
       [](const Context&, const Context& w) {
         EXPECT_FALSE(w.sleepFor(1h));
         return w;
       },
       &DeadlineExceeded, &DeadlineExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Context run = Context::background().withCancel();
    const Context work = run.withTimeout(20ms);
    EXPECT_FALSE(work.cause().has_value());  // nothing before it ends
    const Context ended = c.end(run, work);
    ASSERT_TRUE(ended.cause().has_value());
    EXPECT_EQ(ended.cause()->kind(), c.cause);
    EXPECT_EQ(ended.err()->kind(), c.err);  // what the work under it sees
  }

  const Context bg = Context::background();
  bg.cancel(Error(Paused));
  EXPECT_FALSE(bg.done());
  EXPECT_FALSE(bg.cause().has_value());
}

}  // namespace
}  // namespace corvane::core
