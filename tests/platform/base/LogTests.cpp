/*
 * Checks that LogCapture objects form a chain in which the newest live one receives the lines, and
 * that lines logged from several threads at once all arrive.
 */
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LogTest, CapturesNestAndTheInnermostReceives) {
    platform::LogCapture outer;
    platform::log("one");
    {
        platform::LogCapture inner;
        platform::logf("%s error:%@", "-[VNHGameState applyGameMove:]", platform::Value("no card"));
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"-[VNHGameState applyGameMove:] error:no card"});
        EXPECT_TRUE(inner.contains("error:no card"));
        EXPECT_FALSE(inner.contains("one"));
    }
    platform::log("two");
    // The inner capture took its line for itself, so the outer one holds just what was logged
    // before and after it.
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"one", "two"}));
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(LogTest, CapturesEndingOutOfOrderLeaveTheChainIntact) {
    platform::LogCapture outer;
    auto middle = std::make_unique<platform::LogCapture>();
    platform::LogCapture inner;
    // Ending a capture in the middle must unlink that one alone. Making its predecessor current
    // would send the next line to the outer capture.
    middle.reset();  // not the innermost
    platform::log("to inner");
    EXPECT_TRUE(inner.contains("to inner"));
    EXPECT_FALSE(outer.contains("to inner"));
}

TEST(LogTest, LinesFromOtherThreadsAreCollected) {
    platform::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) platform::logf("thread %d line %d", t, i);
        });
    for (auto& thread : threads) thread.join();
    // Four threads with 250 lines each make 1000; the order between threads is left open.
    EXPECT_EQ(capture.lines().size(), 1000u);
    EXPECT_TRUE(capture.contains("thread 3 line 249"));
}
