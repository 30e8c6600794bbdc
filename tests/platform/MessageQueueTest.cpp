/*
 * Checks a queue that several threads post to and one owner thread takes from. Messages go in
 * through Post or PostCounted and come out through TryGet, which does not wait, or WaitGet, which
 * waits with or without a limit. Each post takes the next serial number from 0, and Taken counts
 * the messages removed, so message n is gone once Taken is above n.
 */
#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include "tests/ThreadState.h"

#include <atomic>
#include <thread>
#include <vector>

using platform::Message;
using platform::MessageQueue;

TEST(MessageQueue, DeliversInPostOrderOnTheOwnerThread) {
  MessageQueue q;
  constexpr int kPerThread = 2000;
  std::atomic<int> wakeups{0};
  // Set before any poster starts, so no post is missed. The counter is atomic because posts come
  // from three threads at once.
  q.SetWakeup([&] { wakeups.fetch_add(1); });
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&q, t] {
      for (int i = 0; i < kPerThread; ++i) q.Post(platform::MM_WIM_DATA, t, i);
    });
  }
  // Starts at -1 so that the first message expected from each poster is 0. Order between different
  // posters is not checked.
  std::vector<intptr_t> last(3, -1);
  int received = 0;
  Message m;
  while (received < 3 * kPerThread) {
    // The limit turns a lost message into a failure instead of a test that hangs.
    ASSERT_TRUE(q.WaitGet(m, std::chrono::seconds(10)));
    EXPECT_EQ(m.message, platform::MM_WIM_DATA);
    // Each poster's messages arrive in the order it posted them.
    EXPECT_EQ(m.lParam, last[m.wParam] + 1);
    last[m.wParam] = m.lParam;
    ++received;
  }
  // Joined before the count is read, so every Post has returned and its wakeup is included.
  for (auto& p : posters) p.join();
  EXPECT_EQ(wakeups.load(), 3 * kPerThread);
  EXPECT_FALSE(q.TryGet(m));
  EXPECT_EQ(q.Pending(), 0u);
}

TEST(MessageQueue, WaitGetTimesOutOnAnEmptyQueue) {
  MessageQueue q;
  Message m;
  EXPECT_FALSE(q.WaitGet(m, std::chrono::milliseconds(5)));
  q.Post(1, 2, 3);
  EXPECT_EQ(q.Pending(), 1u);
  ASSERT_TRUE(q.TryGet(m));
  EXPECT_EQ(m.message, 1u);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(m.lParam, 3);
}

// The headless loop sleeps in WaitGet until the next message, however late:
// before the post the owner is asleep in a wait that has no timeout (the
// kernel says so), not in one that ends, and it has not returned.
TEST(MessageQueue, WaitGetWithoutATimeoutSleepsUntilAPost) {
  MessageQueue q;
  std::atomic<long> thread{0};
  std::atomic<bool> taken{false};
  Message m;
  std::thread owner([&] {
    thread = threadstate::CurrentThread();
    q.WaitGet(m);
    taken = true;
  });
  // Where the thread state cannot be read, only the delivery below is tested.
  if (threadstate::Known()) {
    ASSERT_TRUE(threadstate::WaitFor([&] { return thread.load() != 0; }));
    // Also stops when the message counts as taken, so an early return from WaitGet fails at once
    // instead of using up the wait.
    const bool asleep = threadstate::WaitFor(
        [&] { return taken.load() || threadstate::AsleepWithoutTimeout(thread.load()); });
    EXPECT_TRUE(asleep && !taken.load()) << "WaitGet returned, or waits with a timeout, before "
                                            "anything was posted";
  }
  q.Post(platform::MM_WIM_DATA, 4, 5);
  owner.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(m.message, platform::MM_WIM_DATA);
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_EQ(m.lParam, 5);
  EXPECT_EQ(q.Taken(), 1u);
  EXPECT_EQ(q.Pending(), 0u);
}

TEST(MessageQueue, SerialNumbersTellWhichMessagesTheOwnerHasTaken) {
  MessageQueue q;
  EXPECT_EQ(q.PostCounted(platform::MM_WIM_DATA, 0, 10), 0u);
  q.Post(platform::MM_WIM_DATA, 0, 11);
  // Serial 2, because the plain Post before it used up number 1.
  const uint64_t third = q.PostCounted(platform::MM_WIM_DATA, 0, 12);
  EXPECT_EQ(third, 2u);
  EXPECT_EQ(q.Taken(), 0u);
  Message m;
  ASSERT_TRUE(q.TryGet(m));
  ASSERT_TRUE(q.WaitGet(m, std::chrono::milliseconds(10)));
  EXPECT_EQ(q.Taken(), 2u);
  EXPECT_FALSE(q.Taken() > third);
  int ran = 0;
  // The callback runs only for a message that is posted and still queued. With two taken, serial 2
  // qualifies, 0 is gone and 3 does not exist yet, so ran stays at 1.
  EXPECT_TRUE(q.IfNotTaken(third, [&] { ++ran; }));
  EXPECT_FALSE(q.IfNotTaken(0, [&] { ++ran; }));          // taken already
  EXPECT_FALSE(q.IfNotTaken(third + 1, [&] { ++ran; }));  // never posted
  EXPECT_EQ(ran, 1);
  ASSERT_TRUE(q.TryGet(m));
  EXPECT_EQ(m.lParam, 12);
  EXPECT_TRUE(q.Taken() > third);
  EXPECT_FALSE(q.IfNotTaken(third, [&] { ++ran; }));
  EXPECT_FALSE(q.TryGet(m));
  EXPECT_EQ(q.Taken(), 3u);
}
