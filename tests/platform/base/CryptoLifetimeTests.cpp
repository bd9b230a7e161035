#include "platform/base/CryptoLifetime.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdlib>
#include <thread>

// As the app's start does, before any library's initialiser runs.
__attribute__((used, section(".preinit_array"))) void (*const kKeepCryptoStateUntilExit)() =
    platform::keepCryptoStateUntilExit;

namespace {

// Threads drawing random bytes (as a sign-in does) while the process exits,
// as when a quit ends the app in the middle of one.
[[noreturn]] void exitWhileThreadsDrawRandomBytes() {
    constexpr int kThreads = 4;
    std::atomic<int> drawing{0};
    for (int t = 0; t < kThreads; ++t)
        std::thread([&drawing] {
            unsigned char bytes[16];
            bool counted = false;
            for (;;) {
                if (RAND_bytes(bytes, sizeof bytes) != 1) std::_Exit(3);
                if (!counted) counted = true, ++drawing;
            }
        }).detach();
    while (drawing < kThreads) std::this_thread::yield();
    std::exit(0);
}

// Each death test runs in a process of its own, started afresh, as the app.
TEST(CryptoLifetimeDeathTest, ThreadsStillInOpenSslWhenTheProcessExitsDoNotCrashIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EXIT(exitWhileThreadsDrawRandomBytes(), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
