// Real crashes, one forked child per case: the child enables the reporter in
// a fresh app home and crashes; the parent checks how it died and decodes the
// log it left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/Files.h"
#include "support/TestSupport.h"

namespace {

using rzcrashtest::DecodedLog;

constexpr const char* kIdentifier = "com.example.crashtests";

// The crashing functions. Each is kept whole (no inlining) so that the
// crashed frame can be found by its offset from the executable's base.
// Leaf functions may be compiled without a frame record, and the frame-pointer
// walk then skips their caller; a call keeps this one a non-leaf.
__attribute__((noinline)) void touch() { asm volatile("" ::: "memory"); }
void (*volatile gTouch)() = touch;

volatile uintptr_t gNearNull = 0x10;
__attribute__((noinline)) void crashNullWrite() {
    gTouch();
    *reinterpret_cast<volatile int*>(gNearNull) = 1;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void crashAbort() { abort(); }

volatile int gZero = 0;
volatile int gDividend = 7;
volatile int gQuotient = 0;
__attribute__((noinline)) void crashDivideByZero() {
    gQuotient = gDividend / gZero;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void crashTrap() { __builtin_trap(); }

__attribute__((noinline)) void crashBusError() {
    // A mapping whose file shrinks under it: touching it is a bus error.
    char path[] = "/tmp/rzcrash-bus-XXXXXX";
    int fd = mkstemp(path);
    unlink(path);
    if (fd < 0 || ftruncate(fd, 4096) != 0) _exit(92);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(93);
    page[0] = 1;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int overflowStack(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return overflowStack(depth + 1) + frame[0];
}

__attribute__((noinline)) void crashStackOverflow() { gQuotient = overflowStack(0); }

__attribute__((noinline)) void throwDeckEmpty() { throw std::runtime_error("the deck is empty"); }

// noexcept keeps any catch further up (the test framework's) from seeing it.
__attribute__((noinline)) void crashUncaughtException() noexcept {
    throwDeckEmpty();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void throwNumber() { throw 42; }

__attribute__((noinline)) void crashUncaughtNonStandardException() noexcept {
    throwNumber();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void crashOnWorkerThread() {
    std::thread worker([] { crashNullWrite(); });
    worker.join();
}

// Both threads are running, past the count, before either faults: the two
// faults overlap however the threads were scheduled.
__attribute__((noinline)) void crashOnTwoThreadsAtOnce() {
    std::atomic<int> arrived{0};
    auto faultWithTheOther = [&] {
        arrived.fetch_add(1);
        while (arrived.load() < 2) {
        }
        crashNullWrite();
    };
    std::thread first(faultWithTheOther);
    std::thread second(faultWithTheOther);
    first.join();
    second.join();
}

// The frame that calls the crashing function.
__attribute__((noinline)) void runCrash(void (*crash)()) {
    crash();
    asm volatile("" ::: "memory");
}

void postCrash(siginfo_t*, ucontext_t*, void* context) {
    int fd = open(static_cast<const char*>(context), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
}

struct CrashOutcome {
    int status = 0;
    bool hasLog = false;
    platform::Bytes bytes;
    bool postCrashCalled = false;
};

// Runs one crash in a child with its own app home; `prepare` runs after enable.
CrashOutcome crashInChild(void (*crash)(), void (*prepare)(BITRZCrashReporter&) = nullptr) {
    testsupport::TempHome home;
    std::string marker = home.path() + "/post-crash-called";
    BITRZCrashReporter reporter(kIdentifier, "9", nullptr);
    CrashOutcome outcome;
    outcome.status = rzcrashtest::runInChild([&] {
        BITRZCrashReporter child(kIdentifier, "9", nullptr);
        RZCrashReporterCallbacks callbacks = {0, const_cast<char*>(marker.c_str()), postCrash};
        child.setCrashCallbacks(&callbacks);
        if (!child.enableCrashReporter()) _exit(90);
        if (prepare != nullptr) prepare(child);
        runCrash(crash);
        _exit(91);  // survived the crash
    });
    outcome.hasLog = reporter.hasPendingCrashReport();
    if (outcome.hasLog) outcome.bytes = reporter.loadPendingCrashReportData().value_or(platform::Bytes());
    outcome.postCrashCalled = platform::fileExists(marker);
    return outcome;
}

uint64_t addressOf(void (*function)()) { return uint64_t(uintptr_t(function)); }

// The frame lies in `function`, judged by its offset from the executable's base.
void expectFrameIn(const DecodedLog& log, uint64_t pc, uint64_t functionAddress, uint64_t span,
                   const char* what) {
    const auto* exe = log.imageNamed(rzcrashtest::executablePath());
    ASSERT_NE(exe, nullptr);
    ASSERT_EQ(log.imageContaining(pc), exe) << what << " lies in the executable";
    uint64_t offset = pc - exe->base_address;
    uint64_t functionOffset = functionAddress - exe->base_address;
    EXPECT_GE(offset, functionOffset) << what;
    EXPECT_LT(offset, functionOffset + span) << what;
}

// What every crash log must hold: the way the process died as its signal, one
// crashed thread with its registers ahead of frames that start at its rip,
// and the executable and libc among the images.
const Rzcrash__CrashReport__Thread* expectCrashLog(const CrashOutcome& outcome, const DecodedLog& log, int signo,
                                                  const char* name, const char* code) {
    EXPECT_TRUE(WIFSIGNALED(outcome.status)) << rzcrashtest::describeStatus(outcome.status);
    EXPECT_EQ(WTERMSIG(outcome.status), signo) << rzcrashtest::describeStatus(outcome.status);
    EXPECT_TRUE(outcome.hasLog);
    EXPECT_TRUE(outcome.postCrashCalled);
    EXPECT_TRUE(log.headerOk);
    EXPECT_TRUE(log.complete) << "every required field is present";
    if (log.report == nullptr) return nullptr;
    const Rzcrash__CrashReport* r = log.report;
    EXPECT_FALSE(r->report_info->user_requested);
    EXPECT_STREQ(r->application_info->identifier, kIdentifier);
    EXPECT_STREQ(r->signal->name, name);
    if (code != nullptr) {
        EXPECT_STREQ(r->signal->code, code);
    }
    EXPECT_NE(log.imageNamed(rzcrashtest::executablePath()), nullptr);
    EXPECT_NE(log.imageWhoseNameContains("libc.so"), nullptr);

    auto crashed = log.crashedThreads();
    EXPECT_EQ(crashed.size(), 1u);
    if (crashed.size() != 1) return nullptr;
    const Rzcrash__CrashReport__Thread* thread = crashed[0];
    EXPECT_EQ(thread->n_registers, 21u);
    EXPECT_GE(thread->n_frames, 1u);
    uint64_t rip = 0;
    EXPECT_TRUE(DecodedLog::registerValue(thread, "rip", &rip));
    if (thread->n_frames > 0) {
        EXPECT_EQ(thread->frames[0]->pc, rip);
    }
    return thread;
}

class RZCrashCallbacksCrash : public testing::Test {
protected:
    void SetUp() override { RZCRASH_SKIP_IN_SANITIZED_BUILDS(); }
};

TEST_F(RZCrashCallbacksCrash, NullWrite) {
    CrashOutcome outcome = crashInChild(crashNullWrite);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGSEGV, "SIGSEGV", "SEGV_MAPERR");
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(log.report->signal->address, 0x10u);
    ASSERT_GE(thread->n_frames, 2u);
    expectFrameIn(log, thread->frames[0]->pc, addressOf(crashNullWrite), 0x40, "the faulting instruction");
    expectFrameIn(log, thread->frames[1]->pc, uint64_t(uintptr_t(&runCrash)), 0x40, "its caller");
    uint64_t rsp = 0;
    EXPECT_TRUE(DecodedLog::registerValue(thread, "rsp", &rsp));
    EXPECT_NE(rsp, 0u);
}

TEST_F(RZCrashCallbacksCrash, Abort) {
    CrashOutcome outcome = crashInChild(crashAbort);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGABRT, "SIGABRT", "SI_TKILL");
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(log.imageContaining(thread->frames[0]->pc), log.imageWhoseNameContains("libc.so"))
        << "abort raises the signal from inside libc";
    EXPECT_EQ(log.report->exception, nullptr);
    // A signal one thread sends another carries its sender, not a fault address.
    EXPECT_EQ(log.report->signal->address, 0u);
}

TEST_F(RZCrashCallbacksCrash, IntegerDivideByZero) {
    CrashOutcome outcome = crashInChild(crashDivideByZero);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGFPE, "SIGFPE", "FPE_INTDIV");
    ASSERT_NE(thread, nullptr);
    expectFrameIn(log, thread->frames[0]->pc, addressOf(crashDivideByZero), 0x40, "the division");
    EXPECT_EQ(log.report->signal->address, thread->frames[0]->pc) << "the fault address is the instruction";
}

TEST_F(RZCrashCallbacksCrash, Trap) {
    CrashOutcome outcome = crashInChild(crashTrap);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGILL, "SIGILL", "ILL_ILLOPN");
    ASSERT_NE(thread, nullptr);
    expectFrameIn(log, thread->frames[0]->pc, addressOf(crashTrap), 0x20, "the trap");
}

TEST_F(RZCrashCallbacksCrash, BusErrorFromATruncatedMapping) {
    CrashOutcome outcome = crashInChild(crashBusError);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGBUS, "SIGBUS", "BUS_ADRERR");
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(log.report->signal->address, 0u);
    EXPECT_EQ(log.report->signal->address % 4096, 0u) << "the first byte of the lost page";
    expectFrameIn(log, thread->frames[0]->pc, addressOf(crashBusError), 0x200, "the store into the mapping");
}

TEST_F(RZCrashCallbacksCrash, StackOverflow) {
    CrashOutcome outcome = crashInChild(crashStackOverflow);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGSEGV, "SIGSEGV", nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->n_frames, size_t(RZCRASH_LOG_MAX_FRAMES)) << "the runaway recursion is cut";
    for (size_t i = 1; i < thread->n_frames; i += 97)
        expectFrameIn(log, thread->frames[i]->pc, uint64_t(uintptr_t(&overflowStack)), 0x80, "a recursion frame");
}

TEST_F(RZCrashCallbacksCrash, UncaughtCppException) {
    CrashOutcome outcome = crashInChild(crashUncaughtException);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGABRT, "SIGABRT", nullptr);
    ASSERT_NE(thread, nullptr);
    const Rzcrash__CrashReport__Exception* exception = log.report->exception;
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(exception->name, "std::runtime_error");
    EXPECT_STREQ(exception->reason, "the deck is empty");
    ASSERT_GE(exception->n_frames, 1u);
    const auto* exe = log.imageNamed(rzcrashtest::executablePath());
    ASSERT_NE(exe, nullptr);
    bool throwerSeen = false;
#if defined(__clang__)
    // Clang ends a noexcept function through a helper that has neither unwind
    // information nor a frame record: the function itself is lost there, and
    // the stack resumes in its caller.
    uint64_t thrower = uint64_t(uintptr_t(&runCrash));
#else
    uint64_t thrower = addressOf(crashUncaughtException);
#endif
    for (size_t i = 0; i < exception->n_frames; i++) {
        uint64_t pc = exception->frames[i]->pc;
        if (pc >= thrower && pc < thrower + 0x40) throwerSeen = true;
    }
    EXPECT_TRUE(throwerSeen) << "the stack where the exception was thrown";
}

TEST_F(RZCrashCallbacksCrash, UncaughtExceptionWithoutReasonGetsAnEmptyOne) {
    CrashOutcome outcome = crashInChild(crashUncaughtNonStandardException);
    DecodedLog log(outcome.bytes);
    ASSERT_NE(expectCrashLog(outcome, log, SIGABRT, "SIGABRT", nullptr), nullptr);
    ASSERT_NE(log.report->exception, nullptr);
    EXPECT_STREQ(log.report->exception->name, "int");
    ASSERT_NE(log.report->exception->reason, nullptr);
    EXPECT_STREQ(log.report->exception->reason, "");
}

TEST_F(RZCrashCallbacksCrash, CrashOnAWorkerThread) {
    CrashOutcome outcome = crashInChild(crashOnWorkerThread);
    DecodedLog log(outcome.bytes);
    auto* thread = expectCrashLog(outcome, log, SIGSEGV, "SIGSEGV", "SEGV_MAPERR");
    ASSERT_NE(thread, nullptr);
    expectFrameIn(log, thread->frames[0]->pc, addressOf(crashNullWrite), 0x40, "the worker's fault");
    ASSERT_GE(log.report->n_threads, 2u);
    for (size_t i = 0; i < log.report->n_threads; i++) {
        const auto* other = log.report->threads[i];
        if (other == thread) continue;
        EXPECT_GE(other->n_frames, 1u) << "the waiting main thread was stopped and walked";
    }
}

TEST_F(RZCrashCallbacksCrash, TwoThreadsCrashingAtOnceLeaveOneWholeLog) {
    // A race: a few rounds make an interleaved log far more likely to show.
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        CrashOutcome outcome = crashInChild(crashOnTwoThreadsAtOnce);
        DecodedLog log(outcome.bytes);
        auto* thread = expectCrashLog(outcome, log, SIGSEGV, "SIGSEGV", "SEGV_MAPERR");
        ASSERT_NE(thread, nullptr);
        expectFrameIn(log, thread->frames[0]->pc, addressOf(crashNullWrite), 0x40, "one of the two faults");
    }
}

TEST_F(RZCrashCallbacksCrash, UnwritableLogSkipsThePostCrashCallbackAndStillEnds) {
    CrashOutcome outcome = crashInChild(crashNullWrite, [](BITRZCrashReporter& reporter) {
        // No reserve, and a folder where the log would be begun: it cannot
        // be opened for writing.
        rzcrash_crash_context* context = rzcrash_shared_crash_context();
        close(context->reserve_fd);
        context->reserve_fd = -1;
        unlink(context->partial_report_path);
        mkdir(context->partial_report_path, 0755);
        (void)reporter;
    });
    EXPECT_TRUE(WIFSIGNALED(outcome.status)) << rzcrashtest::describeStatus(outcome.status);
    EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
    EXPECT_FALSE(outcome.postCrashCalled);
    EXPECT_TRUE(outcome.bytes.empty());
}

}  // namespace
