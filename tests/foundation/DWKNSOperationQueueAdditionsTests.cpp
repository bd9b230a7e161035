/*
 * Checks the helpers that run a block on the main thread, and the two array pickers. The fixture
 * supplies a loop with a virtual clock: a block posted there waits until the test drains, runs or
 * advances the loop, so each main-thread test depends on the order of posting, checking and
 * turning. The array test needs neither and uses no fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DWKNSArrayAdditions.h"
#include "foundation/DWKNSOperationQueueAdditions.h"
#include "support/TestSupport.h"

namespace {

class MainThreadHelpers : public testsupport::VirtualClockTest {};

TEST_F(MainThreadHelpers, IsAsynchronousRunsAtOnceOnMainAndPostsElsewhere) {
    bool ran = false;
    // False means that the block already ran inside the call; true, as from the worker below,
    // means that it was posted.
    EXPECT_FALSE(DWK_performBlockOnMainThreadIsAsynchronous([&] { ran = true; }));
    EXPECT_TRUE(ran);

    std::atomic<bool> asynchronous{false};
    std::atomic<bool> ranOnMain{false};
    std::thread([&] {
        asynchronous = DWK_performBlockOnMainThreadIsAsynchronous([&] { ranOnMain = platform::isMainThread(); });
    }).join();
    EXPECT_TRUE(asynchronous);
    // The worker has ended, yet its block still waits in the main loop until drain().
    EXPECT_FALSE(ranOnMain);
    loop().drain();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(MainThreadHelpers, AndWaitReturnsOnlyAfterTheBlockRanOnMain) {
    std::atomic<bool> returned{false};
    std::atomic<bool> blockRan{false};
    std::atomic<bool> orderOk{false};
    std::thread worker([&] {
        DWK_performBlockOnMainQueueAndWait([&] { blockRan = platform::isMainThread(); });
        orderOk = blockRan.load();
        returned = true;
    });
    // The loop must turn while the worker waits for its block. Joining first would leave both
    // threads waiting for each other.
    EXPECT_TRUE(loop().runUntil([&] { return returned.load(); }, 10));
    worker.join();
    EXPECT_TRUE(orderOk);
}

TEST_F(MainThreadHelpers, AfterDelayIsAlwaysAsynchronousAndTimed) {
    std::vector<std::string> ran;
    DWK_performBlockOnMainQueue([&] { ran.push_back("zero"); }, 0);
    DWK_performBlockOnMainQueue([&] { ran.push_back("half"); }, 0.5);
    EXPECT_TRUE(ran.empty());
    advance(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"zero"}));
    // Stops just short of the 0.5 delay; the further 0.0001 reaches it.
    advance(0.4999);
    EXPECT_EQ(ran.size(), 1u);
    advance(0.0001);
    EXPECT_EQ(ran, (std::vector<std::string>{"zero", "half"}));
}

TEST(ArrayHelpers, RandomAndFirstObject) {
    std::vector<int> empty;
    EXPECT_EQ(DWK_randomObject(empty), nullptr);
    EXPECT_EQ(DWK_firstObject(empty), nullptr);

    std::vector<std::string> one{"only"};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(*DWK_randomObject(one), "only");

    std::vector<int> many{10, 11, 12, 13};
    EXPECT_EQ(*DWK_firstObject(many), 10);
    // The pick is random() modulo the count: the same seed picks the same elements.
    platform::srandom(7);
    std::vector<int> first;
    for (int i = 0; i < 8; ++i) first.push_back(*DWK_randomObject(many));
    // Seeding again replays the sequence. A draw of 6, for example, gives index 6 % 4 = 2 and the
    // element 12.
    platform::srandom(7);
    for (int i = 0; i < 8; ++i) {
        long r = platform::random();
        EXPECT_EQ(first[i], many[size_t(r) % many.size()]);
    }
}

}  // namespace
