// Crashes that meet the end of the process or threads that will not stop: a
// crash racing exit() on another thread is never lost, and threads that block
// every signal neither hold the crash up nor lose it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"
#include "support/TestSupport.h"

#define RZ_RACE_FUNCTION __attribute__((noinline, section("rzrace_fault")))
extern "C" char __start_rzrace_fault[], __stop_rzrace_fault[];

namespace {

using rzcrashtest::DecodedLog;

constexpr const char* kIdentifier = "com.example.exitrace";

volatile uintptr_t gNearNull = 0x10;

extern "C" RZ_RACE_FUNCTION void rzraceNullWrite() {
    *reinterpret_cast<volatile int*>(gNearNull) = 1;
    asm volatile("" ::: "memory");
}

int64_t monotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether a reserve holds a log that was begun and never named.
bool holdsALog(const std::string& path) {
    auto bytes = platform::readFile(path);
    return bytes && bytes->size() >= 8 && std::memcmp(bytes->data(), "rzcrash", 7) == 0;
}

// ---- The forced race -------------------------------------------------------------------
//
// In a forked child, a thread of ours waits to crash while the main thread
// calls exit(). A hook on the way out of the process starts the crash at the
// chosen point and then lets the exiting thread go on as soon as the
// reporter's signal handler was entered (its mark, set before it does
// anything else). The handler is held right there (its gate) until the
// exiting thread has reached the very end of the process (it waits in the
// kernel) or is gone: the exit gets every chance to cut the crash off before
// the crash has taken hold of anything. The hook sits either before the
// reporter's exit guard
// (an exit handler registered after it runs first) or past it (a destructor
// of this executable, which the loader's finalisation runs after every exit
// handler registered in main's time, the guard among them). From there on
// nothing waits for anything: the exiting thread, with every signal blocked
// or not, runs through the rest of exit() towards the end of the process.

enum class Hook { None, BeforeTheGuard, PastTheGuard };

// Shared with the child: when to crash, and the handler's mark.
struct RaceSignals {
    std::atomic<bool> crashNow;
    volatile unsigned char handlerEntered;
    volatile unsigned char handlerGate;
    // The exiting thread was seen waiting at the end of the process.
    std::atomic<bool> exitWaited;
};

// The system call a thread of this process is in; -1 when it is gone or runs.
long currentSystemCall(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    auto text = platform::readFile(path);
    if (!text || text->empty()) return -1;
    std::string line(text->begin(), text->end());
    if (line.empty() || line[0] < '0' || line[0] > '9') return -1;
    return std::stol(line);
}

// Opens the handler's gate once the exiting thread sleeps in the kernel (the
// end of the process waits for the crash there) or is gone.
void openTheGateWhenExitWaits(RaceSignals* race, pid_t exiting) {
    while (race->handlerEntered == 0) sched_yield();
    const int64_t giveUp = monotonicNanoseconds() + int64_t(60) * 1000000000;
    while (monotonicNanoseconds() < giveUp) {
        if (access(("/proc/self/task/" + std::to_string(exiting)).c_str(), F_OK) != 0) break;
        const long call = currentSystemCall(exiting);
        if (call == SYS_clock_nanosleep
#ifdef SYS_nanosleep
            || call == SYS_nanosleep
#endif
        ) {
            race->exitWaited.store(true);
            break;
        }
        struct timespec pause = {0, 200000};
        nanosleep(&pause, nullptr);
    }
    race->handlerGate = 1;
}

// Set in the child only; what the hook does.
Hook gHook = Hook::None;
RaceSignals* gRace = nullptr;

// Until the reporter's handler was entered (a guard ends a wait that a broken
// reporter would make endless; the run then fails on its outcome).
void startTheCrashAndWaitForTheHandler() {
    gRace->crashNow.store(true);
    const int64_t giveUp = monotonicNanoseconds() + int64_t(60) * 1000000000;
    while (gRace->handlerEntered == 0 && monotonicNanoseconds() < giveUp) sched_yield();
}

void exitHandlerBeforeTheGuard() {
    if (gHook == Hook::BeforeTheGuard) startTheCrashAndWaitForTheHandler();
}

__attribute__((destructor)) void destructorPastTheGuard() {
    if (gHook == Hook::PastTheGuard) startTheCrashAndWaitForTheHandler();
}

struct RaceCase {
    const char* name;
    Hook hook;
    bool exitingThreadBlocksSignals;
};

const RaceCase kRaceCases[] = {
    {"the crash begins before the exit guard", Hook::BeforeTheGuard, false},
    {"the crash begins before the exit guard; the exiting thread blocks every signal", Hook::BeforeTheGuard, true},
    {"the crash begins past the exit guard", Hook::PastTheGuard, false},
    {"the crash begins past the exit guard; the exiting thread blocks every signal", Hook::PastTheGuard, true},
};

class RZCrashExitRace : public ::testing::Test {
protected:
    void SetUp() override { RZCRASH_SKIP_IN_SANITIZED_BUILDS(); }

    // What a child left: its wait status, the log and whether a log was begun
    // and never named.
    struct Outcome {
        int status = 0;
        bool hasLog = false;
        bool logLeftInTheReserve = false;
        platform::Bytes bytes;
    };

    template <class Body>
    Outcome run(Body body) {
        BITRZCrashReporter reporter(kIdentifier, "7", nullptr);
        while (reporter.hasPendingCrashReport()) reporter.purgePendingCrashReport();
        Outcome outcome;
        outcome.status = rzcrashtest::runInChild([&] {
            BITRZCrashReporter child(kIdentifier, "7", nullptr);
            if (!child.enableCrashReporter()) _exit(90);
            body();
            _exit(91);
        });
        outcome.hasLog = reporter.hasPendingCrashReport();
        if (outcome.hasLog) outcome.bytes = reporter.loadPendingCrashReportData().value_or(platform::Bytes());
        outcome.logLeftInTheReserve = holdsALog(reporter.crashReportPath() + RZCrashReporterPartialReportSuffix);
        return outcome;
    }

    testsupport::TempHome home_;
};

// Each interleaving is made to happen, not hoped for; the mark proves the
// crash's handler was entered. Every run must end by the crash's signal with a whole log
// that names the thread that crashed: exit's status 0, no log, or a log left
// in the reserve is a lost crash.
TEST_F(RZCrashExitRace, ACrashRacingExitIsNeverLost) {
    for (const RaceCase& c : kRaceCases) {
        SCOPED_TRACE(c.name);
        auto* race = static_cast<RaceSignals*>(
            mmap(nullptr, sizeof(RaceSignals), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(race, MAP_FAILED);
        race->crashNow.store(false);
        race->handlerEntered = 0;
        race->handlerGate = 0;
        race->exitWaited.store(false);

        Outcome outcome = run([&] {
            gRace = race;
            rzcrash_set_crash_entry_mark(&race->handlerEntered, &race->handlerGate);
            const pid_t exiting = pid_t(syscall(SYS_gettid));
            std::thread([exiting] { openTheGateWhenExitWaits(gRace, exiting); }).detach();
            gHook = c.hook;
            platform::startThread([] {
                while (!gRace->crashNow.load()) {
                    struct timespec pause = {0, 100000};
                    nanosleep(&pause, nullptr);
                }
                rzraceNullWrite();
            }).detach();
            // Registered after the reporter's guard: runs before it.
            atexit(exitHandlerBeforeTheGuard);
            if (c.exitingThreadBlocksSignals) {
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
            }
            exit(0);
        });
        const bool entered = race->handlerEntered != 0;
        const bool exitWaited = race->exitWaited.load();
        munmap(race, sizeof(RaceSignals));

        ASSERT_TRUE(entered) << "the crash's handler was entered (" << rzcrashtest::describeStatus(outcome.status)
                             << ")";
        EXPECT_TRUE(exitWaited) << "the exit reached the end of the process while the crash was held";
        EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGSEGV)
            << "the process ends by the crash's signal, not exit's status: "
            << rzcrashtest::describeStatus(outcome.status);
        EXPECT_FALSE(outcome.logLeftInTheReserve) << "a log begun and never named";
        ASSERT_TRUE(outcome.hasLog) << "the crash left its log";
        DecodedLog log(outcome.bytes);
        ASSERT_TRUE(log.complete) << "the strict reader accepts the log (" << outcome.bytes.size() << " bytes)";
        EXPECT_STREQ(log.report->signal->name, "SIGSEGV");
        auto crashed = log.crashedThreads();
        ASSERT_EQ(crashed.size(), 1u);
        ASSERT_GE(crashed[0]->n_frames, 2u) << "the crashed thread's stack";
        EXPECT_GE(crashed[0]->frames[0]->pc, uint64_t(uintptr_t(__start_rzrace_fault)))
            << "the crashed thread is the one that faulted";
        EXPECT_LT(crashed[0]->frames[0]->pc, uint64_t(uintptr_t(__stop_rzrace_fault)));
    }
}

// exit() defers to crashes by trapping the end of the process; without a
// crash, the process still ends at once with exit's own status, from any
// thread, whether it blocks every signal or not, and every exit handler ran.
TEST_F(RZCrashExitRace, WithoutACrashExitEndsTheProcessWithItsStatus) {
    struct ExitCase {
        const char* name;
        int status;
        bool onAThreadOfOurs;
        bool blocksSignals;
    };
    const ExitCase cases[] = {
        {"exit(0) on the main thread", 0, false, false},
        {"exit(7) on the main thread, every signal blocked", 7, false, true},
        {"exit(3) on a thread of ours while the main thread waits", 3, true, false},
        {"exit(5) on a thread of ours that blocks every signal", 5, true, true},
    };
    const std::string markPath = platform::appendPathComponent(home_.path(), "exit-handler-ran");
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(markPath.c_str());
        static std::string mark;
        mark = markPath;
        Outcome outcome = run([&c] {
            atexit([] { close(open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); });
            auto end = [&c] {
                if (c.blocksSignals) {
                    sigset_t all;
                    sigfillset(&all);
                    pthread_sigmask(SIG_BLOCK, &all, nullptr);
                }
                exit(c.status);
            };
            if (c.onAThreadOfOurs) {
                platform::startThread(end).detach();
                for (;;) pause();
            }
            end();
        });
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == c.status)
            << rzcrashtest::describeStatus(outcome.status);
        EXPECT_EQ(access(markPath.c_str(), F_OK), 0) << "the exit handlers ran";
        EXPECT_FALSE(outcome.hasLog) << "no crash, no log";
    }
}

// Threads of libraries may block every signal, the one that stops threads
// while the log is written among them. They are listed without frames, and
// the crash does not wait for each of them in turn. A thread of ours started
// from such a thread inherits its mask, yet can be stopped and walked.
TEST_F(RZCrashExitRace, ThreadsThatBlockEverySignalAreListedWithoutHoldingTheCrashUp) {
    constexpr int kDeafThreads = 20;
    auto* shared = static_cast<std::atomic<int64_t>*>(
        mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    shared->store(0);

    Outcome outcome = run([shared] {
        std::atomic<int> ready{0};
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        // Started while every signal is blocked: they inherit the mask, as
        // the threads of a library that blocks signals around its starts.
        for (int i = 0; i < kDeafThreads; i++)
            std::thread([&ready] {
                ready.fetch_add(1);
                for (;;) pause();
            }).detach();
        platform::startThread([&ready] {
            ready.fetch_add(1);
            for (;;) pause();
        }).detach();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        while (ready.load() < kDeafThreads + 1) std::this_thread::yield();
        shared->store(monotonicNanoseconds());
        rzraceNullWrite();
    });
    const int64_t elapsed = monotonicNanoseconds() - shared->load();
    munmap(shared, sizeof(std::atomic<int64_t>));

    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << rzcrashtest::describeStatus(outcome.status);
    ASSERT_TRUE(outcome.hasLog);
    DecodedLog log(outcome.bytes);
    ASSERT_TRUE(log.complete);
    ASSERT_EQ(log.report->n_threads, size_t(kDeafThreads + 2)) << "every thread is listed";
    size_t walked = 0, bare = 0;
    for (size_t i = 0; i < log.report->n_threads; i++) (log.report->threads[i]->n_frames > 0 ? walked : bare)++;
    EXPECT_EQ(walked, 2u) << "the crashed thread and the thread of ours";
    EXPECT_EQ(bare, size_t(kDeafThreads)) << "the threads that block every signal";
    // Waiting for each deaf thread in turn would take them all together
    // 20 times the suspension's deadline (4 s); once for all, a tenth of that.
    EXPECT_LT(elapsed, int64_t(kDeafThreads) * 200 * 1000000 / 2) << "crash handled in " << elapsed / 1000000 << " ms";
}

}  // namespace
