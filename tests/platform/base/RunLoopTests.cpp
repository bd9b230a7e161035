/*
 * Exercises the main run loop and the queues around it: timers, delayed performs, blocks posted to
 * the main thread, results handed over by workers, serial and global queues, and one-time
 * execution. The loop tests mostly run on a virtual clock moved by advance(), so firing times can
 * be compared exactly. RunLoop::main() is one shared object, so a test that changes its clock must
 * put it back. Where a worker waits for a block on the main thread, the test has to serve or reset
 * the loop before it joins that worker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

using platform::RunLoop;
using platform::TimerRef;

namespace {

// Tests here compare now() with plain numbers such as {3, 6, 9}, so they rely on the fixture
// starting each one with the clock at 0.
class RunLoopTest : public testsupport::VirtualClockTest {};

TEST_F(RunLoopTest, TimersFireInTimeOrderThenSchedulingOrder) {
    std::vector<std::string> fired;
    // The name is copied into the callback, since the parameter is gone by the time the timer
    // fires; only the result list is shared by reference.
    auto record = [&](std::string name) { return [&fired, name](platform::Timer&) { fired.push_back(name); }; };
    loop().scheduleTimer(3.0, false, record("c"));
    loop().scheduleTimer(1.0, false, record("a1"));
    loop().scheduleTimer(1.0, false, record("a2"));
    loop().postAfter(2.0, [&] { fired.push_back("b"); });

    advance(0.999);
    EXPECT_TRUE(fired.empty());
    // Brings the clock to exactly 1.0: a timer is due once its time is reached, not only when it
    // has passed.
    advance(0.001);
    EXPECT_EQ(fired, (std::vector<std::string>{"a1", "a2"}));
    // One jump from 1 to 6 covers both remaining times. "b" at 2 must come before "c" at 3
    // although "c" was scheduled first, so blocks from postAfter() and timers share one time
    // order.
    advance(5);
    EXPECT_EQ(fired, (std::vector<std::string>{"a1", "a2", "b", "c"}));
    EXPECT_EQ(loop().pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, ClockAndDateFollowAdvance) {
    double start = loop().now();
    platform::Date date = loop().date();
    double seenAt = -1;
    loop().postAfter(2.5, [&] { seenAt = loop().now(); });
    advance(10);
    EXPECT_DOUBLE_EQ(seenAt - start, 2.5);  // callbacks see the time they were due at
    EXPECT_DOUBLE_EQ(loop().now() - start, 10);
    EXPECT_DOUBLE_EQ(loop().date().secondsSince1970 - date.secondsSince1970, 10);
    EXPECT_DOUBLE_EQ(platform::currentDate().secondsSince1970, loop().date().secondsSince1970);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsGridUntilInvalidated) {
    std::vector<double> times;
    TimerRef timer = loop().scheduleTimer(3.0, true, [&](platform::Timer& t) {
        times.push_back(loop().now());
        if (times.size() == 4) t.invalidate();
    });
    EXPECT_TRUE(timer->isValid());
    advance(10);
    EXPECT_EQ(times, (std::vector<double>{3, 6, 9}));
    // The next time is counted from the last due time, 9 + 3 = 12, and not from the clock, which
    // stands at 10 and would give 13.
    EXPECT_DOUBLE_EQ(timer->fireTime(), 12);
    // The clock goes to 110, yet only the firing at 12 is added, because the callback invalidates
    // its own timer on the fourth call.
    advance(100);
    EXPECT_EQ(times.size(), 4u);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, InvalidatedAndFiredOneShotTimersAreInvalid) {
    int fired = 0;
    auto a = loop().scheduleTimer(1, false, [&](platform::Timer&) { ++fired; });
    auto b = loop().scheduleTimer(1, false, [&](platform::Timer&) { ++fired; });
    a->invalidate();
    a->invalidate();  // twice is harmless
    advance(2);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(a->isValid());
    // Nobody invalidated this one: a timer that does not repeat becomes invalid by firing.
    EXPECT_FALSE(b->isValid());
}

TEST_F(RunLoopTest, TimerScheduledFromACallbackRunsWithinTheSameAdvance) {
    std::vector<double> times;
    loop().postAfter(1, [&] {
        times.push_back(loop().now());
        // The delay counts from the time the callback sees, 1, so this is due at 2, the very end
        // of the running advance. Timers must therefore be looked up again after each callback
        // rather than collected once at the start.
        loop().postAfter(1, [&] { times.push_back(loop().now()); });
    });
    advance(2);
    EXPECT_EQ(times, (std::vector<double>{1, 2}));
}

TEST_F(RunLoopTest, DelayedPerformsAreCancelledByTargetSelectorAndEqualArgument) {
    int t1 = 0, t2 = 0;
    std::vector<std::string> ran;
    // Targets are told apart by address alone; the two integers are never read.
    auto perform = [&](const void* target, const char* sel, platform::Value arg, std::string tag) {
        loop().performAfterDelay(target, sel, arg, 1.0, [&ran, tag] { ran.push_back(tag); });
    };
    perform(&t1, "poll:", platform::Value(true), "t1-poll-yes");
    perform(&t1, "poll:", platform::Value(false), "t1-poll-no");
    perform(&t1, "refresh", platform::Value(), "t1-refresh");
    perform(&t2, "poll:", platform::Value(true), "t2-poll-yes");
    perform(&t1, "show:", platform::Value(std::string("x")), "t1-show-x");

    // An equal (not identical) argument cancels.
    loop().cancelPreviousPerformRequests(&t1, "poll:", platform::Value(true));
    loop().cancelPreviousPerformRequests(&t1, "show:", platform::Value("x"));
    advance(1);
    // "t1-poll-no" survives because its argument differs and "t2-poll-yes" because its target
    // does; target, selector and argument must all match for a call to be dropped.
    EXPECT_EQ(ran, (std::vector<std::string>{"t1-poll-no", "t1-refresh", "t2-poll-yes"}));

    ran.clear();
    perform(&t1, "a", platform::Value(), "a");
    perform(&t1, "b", platform::Value(1), "b");
    perform(&t2, "a", platform::Value(), "other");
    // Given only a target, this drops its calls whatever their selector or argument, and leaves
    // the other target's call with the same selector "a".
    loop().cancelPreviousPerformRequests(&t1);
    advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"other"}));
}

TEST_F(RunLoopTest, MainQueueIsFifoAndAlwaysDeferred) {
    std::vector<int> order;
    platform::dispatchAsyncMain([&] {
        order.push_back(1);
        // Posted while the loop is draining, this goes behind 2 and 3, which are already queued,
        // and the same drain() still runs it.
        platform::dispatchAsyncMain([&] { order.push_back(4); });
    });
    platform::dispatchAsyncMain([&] { order.push_back(2); });
    platform::dispatchAsyncMain([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    loop().drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RunLoopTest, PostedBlocksRunBeforeDueTimers) {
    std::vector<std::string> order;
    loop().postAfter(0, [&] { order.push_back("timer"); });
    platform::dispatchAsyncMain([&] { order.push_back("block"); });
    // The timer was due first and scheduled first, but posted blocks are run before due timers are
    // looked at, even when the clock does not move.
    advance(0);
    EXPECT_EQ(order, (std::vector<std::string>{"block", "timer"}));
}

TEST_F(RunLoopTest, PerformOnMainOrPostRunsAtOnceOnlyOnTheMainThread) {
    bool ran = false;
    // The result says whether the block was posted: false here, because it has already run when
    // the call returns.
    EXPECT_FALSE(platform::performOnMainOrPost([&] { ran = true; }));
    EXPECT_TRUE(ran);

    std::atomic<bool> posted{false};
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        posted = platform::performOnMainOrPost([&] { ranOnMain = platform::isMainThread(); });
    });
    // Joining before drain() is possible because the worker only posts and does not wait. It also
    // shows that the block stays unrun until the main thread serves the loop.
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(ranOnMain);
    loop().drain();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, WorkerWaitsOnMainWhileTheMainLoopServes) {
    EXPECT_TRUE(platform::isMainThread());
    std::atomic<int> stage{0};
    std::thread::id ranOn;
    std::thread worker([&] {
        EXPECT_FALSE(platform::isMainThread());
        EXPECT_TRUE(platform::performOnMainAndWait([&] {
            ranOn = std::this_thread::get_id();
            stage = 1;
        }));
        stage = 2;  // only after the block has finished
    });
    // The loop must be served before the join: the worker is blocked until its block has run here,
    // so joining first would leave both threads waiting for each other.
    EXPECT_TRUE(loop().runUntil([&] { return stage.load() == 2; }, 10));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // On the main thread it simply runs.
    bool ran = false;
    EXPECT_TRUE(platform::performOnMainAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, AWaiterLearnsThatAResetDroppedItsBlock) {
    loop().drain();
    // The wait below takes any queued block for the worker's. With one left over, reset() could
    // come before the worker posts, and the worker would then wait for a block that nobody runs.
    ASSERT_EQ(loop().postedBlockCount(), 0u);
    std::atomic<bool> ran{false};
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = platform::performOnMainAndWait([&] { ran = true; }) ? 1 : 0; });
    // Wait (on the worker's own progress, not on time) until its block is queued.
    while (loop().postedBlockCount() == 0) std::this_thread::yield();
    // Drops the queued block without running it, but must still wake the waiter, which gets false
    // and stores 0; otherwise the join would hang.
    loop().reset();
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(platform::performOnMainAndWait([] {})) << "on the main thread it runs at once";
}

TEST_F(RunLoopTest, BackgroundResultComesBackOnMain) {
    std::atomic<bool> done{false};
    int result = 0;
    platform::dispatch::asyncGlobal([&] {
        int computed = 6 * 7;
        // The number is copied, since the worker's local variable is gone when this block runs.
        // The plain result is written and read on the main thread alone.
        platform::dispatchAsyncMain([&, computed] {
            result = computed;
            done = true;
        });
    });
    EXPECT_TRUE(loop().runUntil([&] { return done.load(); }, 10));
    EXPECT_EQ(result, 42);
}

TEST_F(RunLoopTest, SwitchingClocksDropsPendingWork) {
    int fired = 0;
    loop().postAfter(1, [&] { ++fired; });
    platform::dispatchAsyncMain([&] { ++fired; });
    // Choosing a clock clears the loop even when a virtual clock is already in use: both the timer
    // and the posted block are gone.
    loop().useVirtualClock();
    advance(5);
    EXPECT_EQ(fired, 0);
}

TEST(RunLoopRealClock, RealTimeTimerFiresAndStopEndsRun) {
    RunLoop& loop = RunLoop::main();
    loop.useRealClock();
    int fired = 0;
    loop.scheduleTimer(0.01, true, [&](platform::Timer& t) {
        if (++fired == 3) {
            t.invalidate();
            loop.stop();
        }
    });
    loop.run();
    EXPECT_EQ(fired, 3);
    // The main loop outlives this test, so it goes back to the virtual clock for whatever runs
    // next.
    loop.useVirtualClock();
}

TEST(SerialQueue, RunsBlocksInOrderOnOneThread) {
    platform::dispatch::SerialQueue queue("photos");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    int after = -1;
    // sync() takes its place behind the 50 blocks and returns after its own has run. The two
    // vectors can therefore be read below without a lock.
    queue.sync([&] { after = int(order.size()); });
    EXPECT_EQ(after, 50);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 50);
}

// An owner of a queue (a game-service session, say) whose last reference a
// block of that queue held is destroyed on the queue's own thread: the queue
// cannot join itself, so its thread finishes the queued work and ends.
TEST(SerialQueue, MayBeDestroyedByOneOfItsOwnBlocks) {
    struct Owner {
        platform::dispatch::SerialQueue queue{"owner"};
    };
    auto owner = std::make_shared<Owner>();
    // Taken now because the pointer is moved into the first block below and is empty afterwards.
    auto& queue = owner->queue;
    std::promise<void> go, laterRan;
    std::shared_future<void> started = go.get_future().share();
    queue.async([last = std::move(owner), started]() mutable {
        // Holds back the destruction until the second block is queued; without this wait the
        // reference used for that call could already refer to a destroyed queue.
        started.wait();
        last.reset();  // the last owner: ~SerialQueue on its own thread
    });
    queue.async([&laterRan] { laterRan.set_value(); });
    go.set_value();
    EXPECT_EQ(laterRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(GlobalQueue, WaitForIdleSeesAllWork) {
    std::atomic<int> count{0};
    for (int i = 0; i < 100; ++i) platform::dispatch::asyncGlobal([&] { ++count; });
    // Must return only when all 100 blocks are done, not merely started: they change a counter on
    // this stack frame.
    platform::dispatch::waitForGlobalIdle();
    EXPECT_EQ(count.load(), 100);
}

}  // namespace

namespace {

TEST(Once, RunsTheBlockOnceAndEveryCallerSeesItsEffect) {
    constexpr int kThreads = 8;
    platform::dispatch::OnceFlag flag;
    std::atomic<int> runs{0};
    int value = 0;  // written by the one run only; read by every caller after once()
    std::atomic<int> sawValue{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // Releases all eight threads together, so that they really compete for the flag and
            // some arrive while the block is still running.
            start.arrive_and_wait();
            platform::dispatch::once(flag, [&] {
                ++runs;
                value = 42;
            });
            if (value == 42) ++sawValue;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sawValue.load(), kThreads);
    platform::dispatch::once(flag, [&] { ++runs; });
    EXPECT_EQ(runs.load(), 1) << "a later call returns at once";
}

}  // namespace

namespace {

// Something whose destructor talks to the run loop, as a flow controller that
// cancels its pending polls does.
struct CancelsOnDestruction {
    // Calls back into the loop from wherever the last reference is dropped, so the loop must be in
    // a consistent state, with no lock held that this call needs, whenever it destroys a callback.
    ~CancelsOnDestruction() { platform::RunLoop::main().cancelPreviousPerformRequests(this); }
};

class RunLoopReentryTest : public testsupport::VirtualClockTest {};

TEST_F(RunLoopReentryTest, WhatCallbacksCaptureMayCallTheLoopWhenItDies) {
    int ran = 0;
    // The last owner dies with a block that ran, a timer that fired, a delayed
    // call that was cancelled, a timer that was invalidated and a reset.
    auto owner = std::make_shared<CancelsOnDestruction>();
    platform::dispatchAsyncMain([owner, &ran] { ++ran; });
    loop().postAfter(1, [owner, &ran] { ++ran; });
    loop().scheduleTimer(2, false, [owner, &ran](platform::Timer&) { ++ran; });
    // Filed under the address of the counter, not the owner, and due at 5, so it is still pending
    // after the advance to 3 and can be cancelled by hand below.
    loop().performAfterDelay(&ran, "never", platform::Value(), 5, [owner] {});
    auto repeating = loop().scheduleTimer(1, true, [owner](platform::Timer&) {});
    owner.reset();
    advance(3);
    // The posted block and the timers at 1 and 2 count one each; the repeating timer fires as well
    // but adds nothing.
    EXPECT_EQ(ran, 3);
    repeating->invalidate();
    // The object's last reference can go here, in which case its destructor calls this same
    // function while it is still at work.
    loop().cancelPreviousPerformRequests(&ran, "never", platform::Value());
    EXPECT_EQ(loop().pendingTimerCount(), 0u);

    auto last = std::make_shared<CancelsOnDestruction>();
    loop().postAfter(1, [last] {});
    platform::dispatchAsyncMain([last] {});
    last.reset();
    // One object is held by both a timer and a posted block, so its destructor runs while reset()
    // is clearing the loop.
    loop().reset();
    EXPECT_EQ(loop().pendingTimerCount(), 0u);
}

}  // namespace
