// Every kind of crash leaves a whole, readable log. One table; each case
// crashes a forked child that enabled the reporter, and the parent checks
// what was left: a log the strict reader accepts, the crashed thread written
// first (its stack pointer inside the stack of the thread that crashed), its
// first frame inside the function that faulted, every frame inside a loaded
// image, and death by the original signal.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"
#include "support/TestSupport.h"

// Each faulting function lives in a section of its own, so that the linker's
// start and stop symbols give its exact extent.
#define RZ_FAULT_FUNCTION(section_name) __attribute__((noinline, section(#section_name)))
// The linker defines __start_X and __stop_X only for a section whose name is a valid C identifier,
// so these names must match the macro's argument and stay free of dots. They are declared as
// arrays so that the bare name is the address. The stop address is one past the last byte.
extern "C" char __start_rzkind_null[], __stop_rzkind_null[];
extern "C" char __start_rzkind_overflow[], __stop_rzkind_overflow[];
extern "C" char __start_rzkind_callback[], __stop_rzkind_callback[];

namespace {

using rzcrashtest::DecodedLog;

constexpr const char* kKindsIdentifier = "com.example.crashkinds";

// Written by the child before it crashes, read by the parent afterwards.
struct SharedRecord {
    uint64_t stackLow;   // the crashing thread's stack
    // One past the highest byte, so a stack pointer inside the stack is strictly below it.
    uint64_t stackHigh;
};
// Set by the fixture before the fork and backed by a shared mapping, so what the child stores here
// is what the parent reads.
SharedRecord* gShared = nullptr;

// Records the calling thread's stack as the one that is about to crash.
void recordCrashingStack() {
    // Must run on the thread that is about to crash, because it asks for the attributes of
    // pthread_self. If the query fails, both bounds become 0 and the stack pointer checks in
    // expectWholeLog fail instead of passing by luck.
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    gShared->stackLow = uint64_t(uintptr_t(base));
    gShared->stackHigh = uint64_t(uintptr_t(base)) + size;
}

// Volatile, so the compiler cannot know the address and turn the write into something other than a
// plain store. The value lies in the first page, which is normally unmapped.
volatile uintptr_t gKindsNearNull = 0x10;

extern "C" RZ_FAULT_FUNCTION(rzkind_null) void rzkindNullWrite() {
    *reinterpret_cast<volatile int*>(gKindsNearNull) = 1;
    asm volatile("" ::: "memory");
}

// The volatile read and the addition after the inner call keep the compiler from turning the
// recursion into a loop that uses no stack. Each call takes at least 256 bytes, so a 16 KiB stack
// holds fewer than 64 of them.
extern "C" RZ_FAULT_FUNCTION(rzkind_overflow) int rzkindOverflow(int depth) {
    volatile char frame[256];
    // Touches every frame on the way down. A frame is far smaller than a page, so the recursion
    // runs into the guard area and cannot step over it.
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return rzkindOverflow(depth + 1) + frame[0];
}

// The app's own crash-time code, faulting.
extern "C" RZ_FAULT_FUNCTION(rzkind_callback) void rzkindFaultingCallbackBody() {
    *reinterpret_cast<volatile int*>(gKindsNearNull + 8) = 2;
    asm volatile("" ::: "memory");
}

// Faults at 0x10 + 8 = 0x18 before it can return. The faulting body has a section of its own, so a
// log that wrongly described this second fault would show a first frame outside the range expected
// for the original crash.
bool faultingSignalCallback(int, siginfo_t*, ucontext_t*, void*, rzcrash_signal_handler_callback*) {
    rzkindFaultingCallbackBody();
    return false;
}

void faultingPostCrashCallback(siginfo_t*, ucontext_t*, void*) { rzkindFaultingCallbackBody(); }

// Volatile, so the result of the recursion counts as used and the call cannot be dropped.
volatile int gSink = 0;

// ---- The crashes, each run in the child after enable ----------------------------------

void abortOnMainThread() {
    recordCrashingStack();
    abort();
}

// The join keeps the main thread blocked while the worker aborts. It does not return, since the
// signal ends the whole process.
void abortOnWorkerWhileMainWaits() {
    platform::startThread([] {
        recordCrashingStack();
        abort();
    }).join();
}

void overflowPlainWorker() {
    platform::startThread([] {
        recordCrashingStack();
        gSink = rzkindOverflow(0);
    }).join();
}

void overflowOnTheMainThread() {
    recordCrashingStack();
    gSink = rzkindOverflow(0);
}

void overflowOnASerialQueue() {
    platform::dispatch::SerialQueue queue("com.example.overflow");
    // The stack is recorded inside the block, so the bounds are right whichever thread the queue
    // runs it on.
    queue.sync([] {
        recordCrashingStack();
        gSink = rzkindOverflow(0);
    });
}

void* overflowSmallStackBody(void*) {
    // This thread comes straight from pthread_create, so the body sets up its own signal stack.
    // That has to come before the overflow, because a handler cannot run on a stack that is used
    // up.
    platform::installThreadSignalStack();
    recordCrashingStack();
    gSink = rzkindOverflow(0);
    return nullptr;
}

void overflowSmallStackThread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The codes 80 and 81 end the child by a normal exit, so the parent's WIFSIGNALED check fails
    // and the status tells which step went wrong.
    if (pthread_attr_setstacksize(&attr, 16 * 1024) != 0) _exit(80);
    pthread_t thread;
    if (pthread_create(&thread, &attr, overflowSmallStackBody, nullptr) != 0) _exit(81);
    pthread_join(thread, nullptr);
}

// Armed by the child; its destructor runs late in exit, after the exit
// handlers of ordinary statics.
std::atomic<bool> gCrashInDestructor{false};
// The parent destroys its own copy when the test program ends. The flag is set only in the child,
// so the parent's destructor returns at once.
struct LateCrasher {
    ~LateCrasher() {
        if (!gCrashInDestructor.load()) return;
        recordCrashingStack();
        rzkindNullWrite();
    }
};
// Priorities up to 100 are reserved, so 101 is the earliest a program may ask for. Destruction
// runs in reverse order of construction, which puts this object among the last to go.
__attribute__((init_priority(101))) LateCrasher gLateCrasher;

void crashInStaticDestructor() {
    gCrashInDestructor.store(true);
    // This must be exit and not _exit, which would skip the static destructors. If the destructor
    // did not crash, the child would end with status 0 and the parent would report it.
    exit(0);
}

// 599 threads that wait, then a newest one that crashes.
void crashNewestOfSixHundredThreads() {
    static std::mutex mutex;
    static std::condition_variable cond;
    static bool stop = false;
    static int waiting = 0;
    std::vector<std::thread> idle;
    for (int i = 0; i < 599; i++)
        idle.emplace_back([] {
            std::unique_lock<std::mutex> lock(mutex);
            waiting++;
            // Idle threads and the main thread wait on the same condition, so all are woken. A
            // single wake-up could go to an idle thread, whose predicate is still false, and the
            // main thread would miss the last count.
            cond.notify_all();
            cond.wait(lock, [] { return stop; });
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Each thread counts itself and starts to wait under one lock, so at 599 all of them are
        // alive and waiting. Nothing sets stop, so they stay until the signal ends the process.
        cond.wait(lock, [] { return waiting == 599; });
    }
    // Started last on purpose: expectWholeLog allows at most 512 threads in a log, so one that
    // took threads in order of creation would leave out the very thread that crashed.
    platform::startThread([] {
        recordCrashingStack();
        rzkindNullWrite();
    }).join();
}

void abortThenOwnHandlerFaults() {
    platform::Error error;
    // Registered after the reporter is enabled. The callback raises SIGSEGV while SIGABRT is being
    // handled, and the child must still die by SIGABRT.
    if (!BITRZCrashSignalHandler::sharedHandler()->registerHandlerForSignal(SIGABRT, faultingSignalCallback, nullptr,
                                                                            &error))
        _exit(82);
    recordCrashingStack();
    abort();
}

void segfaultThenOwnHandlerFaults() {
    platform::Error error;
    // Here the second fault has the same signal as the first, so the signal cannot tell them
    // apart. Only the first frame can: it must lie in rzkindNullWrite and not in the callback's
    // body.
    if (!BITRZCrashSignalHandler::sharedHandler()->registerHandlerForSignal(SIGSEGV, faultingSignalCallback, nullptr,
                                                                            &error))
        _exit(82);
    recordCrashingStack();
    rzkindNullWrite();
}

// ---- The table -------------------------------------------------------------------------

enum class FirstFrame { InAbortsLibrary, InNullWrite, InOverflow };

struct CrashKind {
    const char* name;
    void (*crash)();
    int signo;
    FirstFrame firstFrame;
    bool postCrashFaults = false;
};

const CrashKind kCrashKinds[] = {
    {"abort on the main thread", abortOnMainThread, SIGABRT, FirstFrame::InAbortsLibrary},
    {"abort on a worker while the main thread waits", abortOnWorkerWhileMainWaits, SIGABRT,
     FirstFrame::InAbortsLibrary},
    {"stack overflow on a plain worker", overflowPlainWorker, SIGSEGV, FirstFrame::InOverflow},
    {"stack overflow on a 16 KiB stack", overflowSmallStackThread, SIGSEGV, FirstFrame::InOverflow},
    {"stack overflow on the main thread", overflowOnTheMainThread, SIGSEGV, FirstFrame::InOverflow},
    {"stack overflow on a serial queue", overflowOnASerialQueue, SIGSEGV, FirstFrame::InOverflow},
    {"crash in a static destructor", crashInStaticDestructor, SIGSEGV, FirstFrame::InNullWrite},
    {"newest of 600 threads crashes", crashNewestOfSixHundredThreads, SIGSEGV, FirstFrame::InNullWrite},
    {"abort, then the app's own handler faults", abortThenOwnHandlerFaults, SIGABRT, FirstFrame::InAbortsLibrary},
    {"segfault, then the app's own handler faults the same way", segfaultThenOwnHandlerFaults, SIGSEGV,
     FirstFrame::InNullWrite},
    {"abort, then the post-crash callback faults", abortOnMainThread, SIGABRT, FirstFrame::InAbortsLibrary, true},
};

struct Outcome {
    int status = 0;
    bool hasLog = false;
    platform::Bytes bytes;
};

Outcome runCrashKind(const CrashKind& kind) {
    // This reporter is never enabled. It shares the child's identifier, so it sees the child's
    // log, and it first purges what earlier rows left, so that a log found afterwards comes from
    // this crash.
    BITRZCrashReporter reporter(kKindsIdentifier, "3", nullptr);
    while (reporter.hasPendingCrashReport()) reporter.purgePendingCrashReport();
    Outcome outcome;
    outcome.status = rzcrashtest::runInChild([&] {
        BITRZCrashReporter child(kKindsIdentifier, "3", nullptr);
        if (kind.postCrashFaults) {
            RZCrashReporterCallbacks callbacks = {0, nullptr, faultingPostCrashCallback};
            child.setCrashCallbacks(&callbacks);
        }
        if (!child.enableCrashReporter()) _exit(90);
        kind.crash();
        _exit(91);  // survived the crash
    });
    outcome.hasLog = reporter.hasPendingCrashReport();
    // A log that is pending but cannot be loaded gives empty bytes, while hasLog stays true.
    if (outcome.hasLog) outcome.bytes = reporter.loadPendingCrashReportData().value_or(platform::Bytes());
    return outcome;
}

void expectFirstFrame(const DecodedLog& log, FirstFrame where, uint64_t pc) {
    switch (where) {
        case FirstFrame::InAbortsLibrary: {
            // The child is a fork and has the parent's address layout, so addresses taken here, of
            // abort or of the section symbols, can be compared with those in the child's log.
            const auto* libc = log.imageContaining(uint64_t(uintptr_t(&abort)));
            ASSERT_NE(libc, nullptr);
            EXPECT_EQ(log.imageContaining(pc), libc) << "the abort's frame lies in its library";
            break;
        }
        case FirstFrame::InNullWrite:
            EXPECT_GE(pc, uint64_t(uintptr_t(__start_rzkind_null)));
            EXPECT_LT(pc, uint64_t(uintptr_t(__stop_rzkind_null)));
            break;
        case FirstFrame::InOverflow:
            EXPECT_GE(pc, uint64_t(uintptr_t(__start_rzkind_overflow)));
            EXPECT_LT(pc, uint64_t(uintptr_t(__stop_rzkind_overflow)));
            break;
    }
}

void expectWholeLog(const CrashKind& kind, const Outcome& outcome) {
    DecodedLog log(outcome.bytes);
    ASSERT_TRUE(log.complete) << "the strict reader accepts the log (" << outcome.bytes.size() << " bytes)";
    const Rzcrash__CrashReport* r = log.report;
    ASSERT_NE(r, nullptr);
    // Knows two signals only. A row with a third one needs a change here.
    EXPECT_STREQ(r->signal->name, kind.signo == SIGABRT ? "SIGABRT" : "SIGSEGV");
    EXPECT_LE(r->n_threads, 512u);

    auto crashed = log.crashedThreads();
    ASSERT_EQ(crashed.size(), 1u);
    ASSERT_GE(r->n_threads, 1u);
    EXPECT_EQ(r->threads[0], crashed[0]) << "the crashed thread is written first";
    const Rzcrash__CrashReport__Thread* thread = crashed[0];

    uint64_t rsp = 0;
    // The register name ties this check to x86-64.
    ASSERT_TRUE(DecodedLog::registerValue(thread, "rsp", &rsp));
    // An overflow faults just below the stack, in its guard area.
    constexpr uint64_t kGuardSlack = 64 * 1024;
    // With a stack that starts at 0x100000, a stack pointer down to 0xF0000 is accepted. A bound
    // left at 0 wraps to a huge number and fails.
    EXPECT_GE(rsp, gShared->stackLow - kGuardSlack) << "the crashed thread is the one that crashed";
    EXPECT_LT(rsp, gShared->stackHigh) << "the crashed thread is the one that crashed";

    ASSERT_GE(thread->n_frames, 1u);
    EXPECT_LE(thread->n_frames, 512u);
    expectFirstFrame(log, kind.firstFrame, thread->frames[0]->pc);
    // Checks every thread in the log, not just the crashed one, and counts first so that a bad
    // thread gives one failure and not one per frame.
    for (size_t t = 0; t < r->n_threads; t++) {
        size_t outside = 0;
        for (size_t f = 0; f < r->threads[t]->n_frames; f++)
            if (log.imageContaining(r->threads[t]->frames[f]->pc) == nullptr) outside++;
        EXPECT_EQ(outside, 0u) << "frames of thread " << t << " outside every image, of "
                               << r->threads[t]->n_frames;
    }
}

// The record is cleared for each row, so a child that dies before recording its stack cannot pass
// with the bounds of the row before.
void checkCrashKind(const CrashKind& kind) {
    *gShared = SharedRecord{};
    Outcome outcome = runCrashKind(kind);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << rzcrashtest::describeStatus(outcome.status);
    EXPECT_EQ(WTERMSIG(outcome.status), kind.signo) << "death by the original signal";
    ASSERT_TRUE(outcome.hasLog) << "a crash leaves a log";
    expectWholeLog(kind, outcome);
}

class RZCrashCrashKinds : public ::testing::Test {
protected:
    void SetUp() override {
        RZCRASH_SKIP_IN_SANITIZED_BUILDS();
        // MAP_SHARED is what carries the child's writes back. Ordinary memory would be copied at
        // the fork and the parent would see nothing.
        gShared = static_cast<SharedRecord*>(
            mmap(nullptr, sizeof(SharedRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(gShared, MAP_FAILED);
    }
    void TearDown() override {
        // TearDown also runs when SetUp was skipped or failed, so the pointer may be null or
        // MAP_FAILED here.
        if (gShared != nullptr && gShared != MAP_FAILED) munmap(gShared, sizeof(SharedRecord));
        gShared = nullptr;
    }
    testsupport::TempHome home_;
};

TEST_F(RZCrashCrashKinds, EveryKindLeavesAWholeLogAndDiesWithItsSignal) {
    for (const CrashKind& kind : kCrashKinds) {
        SCOPED_TRACE(kind.name);
        // A fatal assertion returns only from the function it is in, so one failing row does not
        // keep the later ones from running.
        checkCrashKind(kind);
    }
}

}  // namespace
