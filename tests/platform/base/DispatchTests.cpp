// The global queue's work run on the main thread while nothing waits for a
// screen: in order, after the call that queued it, and only for the main
// thread's own work.
#include "platform/base/Dispatch.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

namespace {

// The base class supplies loop(), which the tests drain by hand, so work queued for the main
// thread runs at a point they choose.
class GlobalQueueOnMainThreadTest : public testsupport::VirtualClockTest {};

TEST_F(GlobalQueueOnMainThreadTest, MainThreadWorkRunsOnTheRunLoopInOrderAfterTheCall) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        platform::dispatch::GlobalQueueOnMainThread onMainThread;
        EXPECT_TRUE(platform::dispatch::GlobalQueueOnMainThread::isActive());
        for (int i = 0; i < 5; ++i) {
            // The number is captured by value because the closure runs after its loop turn has
            // ended. During the drain, closure 0 queues the one that pushes 5; it lands behind 1
            // to 4, so drain() must also run work added while it is running.
            platform::dispatch::asyncGlobal([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                // Work queued by queued work joins the end of the line.
                if (i == 0) platform::dispatch::asyncGlobal([&] { order.push_back(5); });
            });
        }
        EXPECT_TRUE(order.empty()) << "ran inside the call that queued it";
        loop().drain();
    }
    EXPECT_FALSE(platform::dispatch::GlobalQueueOnMainThread::isActive());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (const auto& thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(GlobalQueueOnMainThreadTest, OtherThreadsAndTheMainThreadAfterwardsUseTheWorkers) {
    std::thread::id fromOtherThread, afterScope;
    {
        platform::dispatch::GlobalQueueOnMainThread onMainThread;
        std::thread([&] {
            EXPECT_FALSE(platform::dispatch::GlobalQueueOnMainThread::isActive());
            std::latch done(1);
            platform::dispatch::asyncGlobal([&] {
                fromOtherThread = std::this_thread::get_id();
                done.count_down();
            });
            // The main thread is blocked in join() here, so work sent to its run loop would never
            // run and this wait would hang.
            done.wait();
        }).join();
    }
    std::latch done(1);
    platform::dispatch::asyncGlobal([&] {
        afterScope = std::this_thread::get_id();
        done.count_down();
    });
    // Nothing drains the loop during this wait, so it ends only if a worker ran the closure.
    done.wait();
    EXPECT_NE(fromOtherThread, std::this_thread::get_id());
    // A default id names no thread, so this shows that the closure did write its own.
    EXPECT_NE(fromOtherThread, std::thread::id());
    EXPECT_NE(afterScope, std::this_thread::get_id());
    EXPECT_EQ(loop().pendingTimerCount(), 0u);
}

TEST_F(GlobalQueueOnMainThreadTest, ScopesNest) {
    platform::dispatch::GlobalQueueOnMainThread outer;
    {
        platform::dispatch::GlobalQueueOnMainThread inner;
    }
    bool ran = false;
    // The end of the inner scope must leave the outer one in force; otherwise this goes to a
    // worker, which drain() does not wait for.
    platform::dispatch::asyncGlobal([&] { ran = true; });
    loop().drain();
    EXPECT_TRUE(ran);
}

}  // namespace
