// Listing the process's threads and stopping them: stopped threads really stop,
// their registers are captured, they run on after resume, and threads that
// cannot answer are reported as not suspended.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "RZCrashSuspendTestSupport.h"

namespace {

std::vector<rzcrash_thread_t> listThreads() {
    std::vector<rzcrash_thread_t> threads(1024);
    size_t count = 0;
    EXPECT_EQ(rzcrash_task_threads(rzcrash_task_self(), threads.data(), threads.size(), &count), 0u);
    threads.resize(std::min(count, threads.size()));
    return threads;
}

bool contains(const std::vector<rzcrash_thread_t>& threads, rzcrash_thread_t tid) {
    return std::find(threads.begin(), threads.end(), tid) != threads.end();
}

// A thread that counts as fast as it can until told to stop.
struct Spinner {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> count{0};
    std::atomic<rzcrash_thread_t> tid{0};
    std::atomic<bool> unblock{false};
    std::atomic<bool> unblocked{false};
    std::thread thread;
    explicit Spinner(bool blockStopSignal = false) {
        thread = std::thread([this, blockStopSignal] {
            if (blockStopSignal) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, rzcrash_suspend_signal());
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
            }
            tid = rzcrash_current_thread();
            bool blocked = blockStopSignal;
            while (!stop.load(std::memory_order_relaxed)) {
                count.fetch_add(1, std::memory_order_relaxed);
                if (blocked && unblock.load(std::memory_order_relaxed)) {
                    sigset_t set;
                    sigemptyset(&set);
                    sigaddset(&set, rzcrash_suspend_signal());
                    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                    blocked = false;
                    unblocked = true;
                }
            }
        });
        while (tid.load() == 0) std::this_thread::yield();
        while (count.load() < 1000) std::this_thread::yield();
    }
    ~Spinner() {
        stop = true;
        thread.join();
    }
};

TEST(RZCrashThreads, ListsEveryThreadOfTheProcess) {
    Spinner a, b;
    std::vector<rzcrash_thread_t> threads = listThreads();
    EXPECT_TRUE(contains(threads, rzcrash_current_thread()));
    EXPECT_TRUE(contains(threads, a.tid.load()));
    EXPECT_TRUE(contains(threads, b.tid.load()));

    rzcrash_thread_t few[1];
    size_t count = 0;
    ASSERT_EQ(rzcrash_task_threads(rzcrash_task_self(), few, 1, &count), 0u);
    EXPECT_EQ(count, threads.size()) << "the count is the number found, beyond the capacity";

    rzcrash_task bytes;
    rzcrash_task_init_bytes(&bytes, few, sizeof few);
    EXPECT_EQ(rzcrash_task_threads(&bytes, few, 1, &count), 4u);
}

TEST(RZCrashThreads, SuspendStopsThreadsAndCapturesTheirRegisters) {
    Spinner a, b;
    std::vector<rzcrash_thread_t> threads = listThreads();
    ASSERT_TRUE(rzcrashtest::suspendUntilStopped(threads.data(), threads.size(), rzcrash_current_thread(),
                                                 {a.tid.load(), b.tid.load()}));
    EXPECT_FALSE(rzcrash_threads_is_suspended(rzcrash_current_thread())) << "the caller is left out";

    uint64_t frozenA = a.count.load(), frozenB = b.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(a.count.load(), frozenA) << "a suspended thread does not run";
    EXPECT_EQ(b.count.load(), frozenB);

    rzcrash_thread_state state;
    ASSERT_EQ(rzcrash_thread_state_from_thread(&state, a.tid.load()), 0u);
    EXPECT_EQ(state.valid_regs, ~uint64_t(0));
    uint64_t sp = rzcrash_thread_state_get_reg(&state, RZCRASH_REG_SP);
    uint64_t mySp = reinterpret_cast<uintptr_t>(&state);
    EXPECT_NE(sp, 0u);
    EXPECT_GT(sp > mySp ? sp - mySp : mySp - sp, 4096u) << "the spinner's own stack, not ours";
    EXPECT_EQ(rzcrash_thread_state_from_thread(&state, rzcrash_current_thread()), 6u);

    EXPECT_EQ(rzcrash_threads_suspend(threads.data(), threads.size(), rzcrash_current_thread()), 6u)
        << "one suspension at a time";

    rzcrash_threads_resume();
    EXPECT_FALSE(rzcrash_threads_is_suspended(a.tid.load()));
    EXPECT_EQ(rzcrash_thread_state_from_thread(&state, a.tid.load()), 6u);
    while (a.count.load() == frozenA) std::this_thread::yield();
    while (b.count.load() == frozenB) std::this_thread::yield();
}

TEST(RZCrashThreads, ThreadsThatCannotAnswerAreNotSuspended) {
    Spinner deaf(true), hearing;
    rzcrash_thread_t threads[] = {deaf.tid.load(), hearing.tid.load(), 999999999};
    ASSERT_TRUE(rzcrashtest::suspendUntilStopped(threads, 3, rzcrash_current_thread(), {hearing.tid.load()}));
    EXPECT_FALSE(rzcrash_threads_is_suspended(deaf.tid.load()));
    EXPECT_FALSE(rzcrash_threads_is_suspended(999999999));
    rzcrash_thread_state state;
    EXPECT_EQ(rzcrash_thread_state_from_thread(&state, deaf.tid.load()), 6u);
    rzcrash_threads_resume();

    // The deaf thread's signal is still pending: once it can hear (the signal
    // is taken as it unblocks), it must not stop for a suspension that is over.
    deaf.unblock = true;
    while (!deaf.unblocked.load()) std::this_thread::yield();
    uint64_t before = deaf.count.load();
    while (deaf.count.load() == before) std::this_thread::yield();
}

TEST(RZCrashThreads, ThreadsAnsweringAfterTheDeadlineStayOutOfTheSuspension) {
    // A stop signal that reaches its thread only after the suspender stopped
    // waiting must not add the thread while the suspension runs: the writer
    // measures each message before writing it, and the two passes must see
    // the same stopped threads.
    Spinner late(true);
    rzcrash_thread_t threads[] = {late.tid.load()};
    ASSERT_EQ(rzcrash_threads_suspend(threads, 1, rzcrash_current_thread()), 0u);
    EXPECT_FALSE(rzcrash_threads_is_suspended(late.tid.load()));

    late.unblock = true;
    // The pending signal is either turned away (the thread gets past its
    // unblocking) or stops the thread for this suspension; wait for either.
    while (!late.unblocked.load() && !rzcrash_threads_is_suspended(late.tid.load())) std::this_thread::yield();
    EXPECT_FALSE(rzcrash_threads_is_suspended(late.tid.load()));
    rzcrash_thread_state state;
    EXPECT_EQ(rzcrash_thread_state_from_thread(&state, late.tid.load()), 6u);
    rzcrash_threads_resume();
    while (!late.unblocked.load()) std::this_thread::yield();
}

TEST(RZCrashThreads, RepeatedSuspensionsKeepWorking) {
    Spinner a;
    rzcrash_thread_t threads[] = {a.tid.load()};
    for (int round = 0; round < 20; round++) {
        ASSERT_TRUE(rzcrashtest::suspendUntilStopped(threads, 1, rzcrash_current_thread(), {a.tid.load()})) << round;
        rzcrash_threads_resume();
    }
    uint64_t seen = a.count.load();
    while (a.count.load() == seen) std::this_thread::yield();
}

}  // namespace
