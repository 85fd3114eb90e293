#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "kernel/small_lock.h"

// Re-entry by the holder, refusal to others, and exclusion under contention:
// a counter bumped by many threads, each bump taken twice over (re-entry),
// must come out exact. Run under the thread sanitizer too.
TEST(SmallLockStress, ReentryAndContentionKeepCountsExact) {
    kel::SmallRecursiveLock lock;
    long counter = 0;
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                std::lock_guard<kel::SmallRecursiveLock> outer(lock);
                std::lock_guard<kel::SmallRecursiveLock> inner(lock);
                long v = counter;
                counter = v + 1;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(SmallLock, HeldByOneThreadRefusesAnotherUntilFullyReleased) {
    kel::SmallRecursiveLock lock;
    lock.lock();
    ASSERT_TRUE(lock.try_lock());   // the holder re-enters
    auto other_gets_it = [&] {
        bool got = false;
        std::thread([&] {
            got = lock.try_lock();
            if (got) lock.unlock();
        }).join();
        return got;
    };
    EXPECT_FALSE(other_gets_it());
    lock.unlock();
    EXPECT_FALSE(other_gets_it());   // still held once
    lock.unlock();
    EXPECT_TRUE(other_gets_it());
}
