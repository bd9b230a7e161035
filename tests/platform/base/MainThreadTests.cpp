/*
 * Checks that VNH_ASSERT_MAIN_THREAD aborts off the main thread in debug builds and does nothing
 * when NDEBUG is set.
 */
#include "platform/base/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

void mainThreadOnlyEntry() { VNH_ASSERT_MAIN_THREAD(); }

TEST(MainThreadTests, TheMainThreadPasses) { mainThreadOnlyEntry(); }

#ifndef NDEBUG
TEST(MainThreadDeathTest, AnotherThreadAbortsNamingTheEntryPoint) {
    // This style runs the test program afresh for the child, which suits a statement that starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other(mainThreadOnlyEntry);
            other.join();
        },
        "mainThreadOnlyEntry called off the main thread");
}
#else
TEST(MainThreadTests, ReleaseBuildsCheckNothing) {
    std::thread other(mainThreadOnlyEntry);
    other.join();
}
#endif

}  // namespace
