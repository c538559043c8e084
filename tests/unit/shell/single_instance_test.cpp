/*
 * Tests claimSingleInstance, which lets one process per id hold a lock while later claims either
 * hand their arguments over or are refused. The holder gets a SecondInstanceData through its
 * callback. A claim with WhenHeld::HandOver returns with handedOff set and no lock. A claim with
 * WhenHeld::Refuse gets an error instead. A separate per-folder lock file refuses any second start
 * on the same game folder, even when the per-user ids differ.
 */
#include "shell/single_instance.h"
#include "core/path_text.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::shell {
namespace {

class SingleInstance : public ::testing::Test {
 protected:
  // Pointing XDG_RUNTIME_DIR at a fresh temporary folder puts each test's lock and socket files
  // there, such as corvane-test-id.sock in the second test, so they cannot meet another test's
  // files or a real launcher's.
  void SetUp() override { env_.set("XDG_RUNTIME_DIR", core::pathToUtf8(runtime_.path())); }
  testing::TempDir runtime_;
  testing::ScopedEnv env_;
};

TEST_F(SingleInstance, LaterClaimsHandTheirArgumentsToTheHolder) {
  std::mutex mu;
  std::condition_variable cv;
  // The test waits on cv for received instead of reading it right after the second claim, because
  // the holder's callback may run on another thread; mu guards received for that reason.
  std::vector<SecondInstanceData> received;
  auto first =
      claimSingleInstance("test-id", {}, WhenHeld::HandOver, [&](const SecondInstanceData& d) {
        std::lock_guard lock(mu);
        received.push_back(d);
        cv.notify_all();
      });
  // The first claim must own the lock and must not count as handed off.
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(first->lock);
  EXPECT_FALSE(first->handedOff);

  // One argument is non-ASCII, so the check below also covers the text surviving the handover
  // unchanged.
  const SecondInstanceData self{{"--x", "ação"}, "/some/folder"};
  // A handing-over claim never becomes the holder, so it passes no callback.
  auto second = claimSingleInstance("test-id", self, WhenHeld::HandOver, nullptr);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_TRUE(second->handedOff);
  EXPECT_FALSE(second->lock);
  {
    std::unique_lock lock(mu);
    // The predicate form waits up to 10 s. It also covers a notify sent before the wait begins,
    // and spurious wake-ups.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0].args, self.args);
    EXPECT_EQ(received[0].workingFolder, "/some/folder");
  }

  // With Refuse, a held id fails; the message is compared literally.
  auto refused = claimSingleInstance("test-id", {}, WhenHeld::Refuse, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "outra instância do launcher está em execução");

  // Another id is another lock.
  auto other = claimSingleInstance("other-id", {}, WhenHeld::Refuse, nullptr);
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->lock);
}

TEST_F(SingleInstance, ReleasedLockCanBeTakenAgainDespiteTheLeftoverSocket) {
  {
    // first is destroyed at the closing brace, which releases the lock before the leftover socket
    // file is written.
    auto first = claimSingleInstance("test-id", {}, WhenHeld::Refuse, nullptr);
    ASSERT_TRUE(first.has_value());
  }
  // A crashed holder leaves its socket file behind; the lock itself is free.
  testing::writeText(runtime_ / "corvane-test-id.sock", "");
  // The stale socket file must not block a new claim once the lock itself is free.
  auto again = claimSingleInstance("test-id", {}, WhenHeld::Refuse, nullptr);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_TRUE(again->lock);
}

// Two launchers whose per-user locks differ (two users, two runtime folders)
// still never work on one game folder at once.
TEST_F(SingleInstance, AFolderHeldByAnotherLauncherRefusesTheStartWhateverItsOwnLock) {
  testing::TempDir game;
  const auto folderLock = game / "corvane_data" / "launcher.lock";
  auto first = claimSingleInstance("user-a", {}, WhenHeld::Refuse, nullptr, folderLock);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // Both modes fail the same way: no handover happens across different ids. The check uses the
  // InstanceRunning kind, not the message text.
  for (const WhenHeld when : {WhenHeld::Refuse, WhenHeld::HandOver}) {
    auto second = claimSingleInstance("user-b", {}, when, nullptr, folderLock);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(core::is(second.error(), InstanceRunning)) << second.error().message();
  }
  // The refused start took nothing: its own lock is free for the next try.
  first->lock.reset();
  // Once user-a's lock is reset, the folder lock is free, so user-b can now take it.
  auto later = claimSingleInstance("user-b", {}, WhenHeld::Refuse, nullptr, folderLock);
  ASSERT_TRUE(later.has_value()) << later.error().message();
  EXPECT_TRUE(later->lock);
  // Another game folder is another lock.
  testing::TempDir other;
  // A lock path in a different folder is independent of folderLock, so user-c starts even while
  // user-b holds it.
  auto elsewhere =
      claimSingleInstance("user-c", {}, WhenHeld::Refuse, nullptr, other / "launcher.lock");
  EXPECT_TRUE(elsewhere.has_value());
}

}  // namespace
}  // namespace corvane::shell
