// Every thread our code starts has an alternate signal stack: queue threads,
// threads made with startThread, and any thread that asks. And it takes the
// signals a crash log needs, whatever mask it inherited.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/ThreadStopSignal.h"

namespace {

// The calling thread's alternate stack, or an empty one.
stack_t currentSignalStack() {
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE)) return stack_t{};
    return stack;
}

bool hasOurSignalStack() {
    stack_t stack = currentSignalStack();
    return stack.ss_sp != nullptr && stack.ss_size == platform::kThreadSignalStackSize;
}

TEST(ThreadSignalStack, EveryKindOfOurThreadsHasOne) {
    bool serial = false;
    {
        platform::dispatch::SerialQueue queue("signal-stack");
        queue.sync([&] { serial = hasOurSignalStack(); });
    }
    EXPECT_TRUE(serial) << "serial queue thread";

    std::atomic<int> global{-1};
    platform::dispatch::asyncGlobal([&] { global = hasOurSignalStack() ? 1 : 0; });
    platform::dispatch::waitForGlobalIdle();
    EXPECT_EQ(global.load(), 1) << "global queue thread";

    bool started = false;
    platform::startThread([&] { started = hasOurSignalStack(); }).join();
    EXPECT_TRUE(started) << "startThread";

    bool plain = true;
    std::thread([&] { plain = currentSignalStack().ss_sp != nullptr; }).join();
    EXPECT_FALSE(plain) << "a thread nobody prepared has none (the check above means something)";
}

// Started from a thread that blocks every signal (as some libraries' threads
// do), a thread of ours inherits that mask; it unblocks the fatal signals and
// the crash reporter's stop signals, and leaves the rest as they were.
TEST(ThreadSignalStack, OurThreadsTakeTheSignalsACrashLogNeeds) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    sigset_t seen;
    sigemptyset(&seen);
    platform::startThread([&] { pthread_sigmask(SIG_BLOCK, nullptr, &seen); }).join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    for (int signo : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP, platform_thread_stop_signal(),
                      platform_thread_exit_freeze_signal()})
        EXPECT_FALSE(sigismember(&seen, signo)) << "signal " << signo << " is blocked";
    EXPECT_TRUE(sigismember(&seen, SIGTERM)) << "the rest of the inherited mask stays";
}

TEST(ThreadSignalStack, KeepsAStackTheThreadAlreadyHas) {
    std::thread([] {
        static char own[platform::kThreadSignalStackSize * 2];
        stack_t mine{};
        mine.ss_sp = own;
        mine.ss_size = sizeof own;
        ASSERT_EQ(sigaltstack(&mine, nullptr), 0);
        EXPECT_TRUE(platform::installThreadSignalStack());
        EXPECT_EQ(currentSignalStack().ss_sp, static_cast<void*>(own));
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }).join();
}

TEST(ThreadSignalStack, SecondCallKeepsTheFirstStack) {
    platform::startThread([] {
        void* first = currentSignalStack().ss_sp;
        EXPECT_TRUE(platform::installThreadSignalStack());
        EXPECT_EQ(currentSignalStack().ss_sp, first);
    }).join();
}

}  // namespace
