// Crashes that meet the end of the process or threads that will not stop: a
// crash racing exit() on another thread is never lost, and threads that block
// every signal neither hold the crash up nor lose it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashToolSupport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"
#include "support/TestSupport.h"

namespace {

using rzcrashtest::DecodedLog;

constexpr const char* kIdentifier = "com.example.exitrace";

volatile uintptr_t gNearNull = 0x10;
__attribute__((noinline)) void nullWrite() {
    *reinterpret_cast<volatile int*>(gNearNull) = 1;
    asm volatile("" ::: "memory");
}

int64_t monotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class RZCrashExitRace : public ::testing::Test {
protected:
    void SetUp() override { RZCRASH_SKIP_IN_SANITIZED_BUILDS(); }

    // What a child left: its wait status, the log and whether a log was begun
    // and never finished.
    struct Outcome {
        int status = 0;
        bool hasLog = false;
        bool hasPartial = false;
        platform::Bytes bytes;
    };

    template <class Body>
    Outcome run(Body body) {
        BITRZCrashReporter reporter(kIdentifier, "7", nullptr);
        reporter.purgePendingCrashReport();
        const std::string partial = reporter.crashReportPath() + RZCrashReporterPartialReportSuffix;
        unlink(partial.c_str());
        Outcome outcome;
        outcome.status = rzcrashtest::runInChild([&] {
            BITRZCrashReporter child(kIdentifier, "7", nullptr);
            if (!child.enableCrashReporter()) _exit(90);
            body();
            _exit(91);
        });
        outcome.hasLog = reporter.hasPendingCrashReport();
        if (outcome.hasLog) outcome.bytes = reporter.loadPendingCrashReportData().value_or(platform::Bytes());
        outcome.hasPartial = platform::fileExists(partial);
        return outcome;
    }

    testsupport::TempHome home_;
};

// The crash falls at a different point of exit() in each run: before it,
// while the exit handlers and destructors run, and as the process ends. Every
// run ends one of two ways: exit() ended the process before the crash began
// (status 0, nothing begun), or the crash ends it with its signal and a whole
// log. A log begun and left, or a crash that ends with status 0, is a lost
// crash. The runs are made by a small helper process: hundreds of them stay
// quick there.
TEST_F(RZCrashExitRace, ACrashRacingExitIsNeverLost) {
    constexpr int kRuns = 300;
    int status = 0;
    const std::string output = rzcrashtest::runCommand(
        std::string(VNH_CRASH_RACE_CHILD) + " " + kIdentifier + " " + std::to_string(kRuns), &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    BITRZCrashReporter reporter(kIdentifier, "1", nullptr);
    std::istringstream lines(output);
    int run = 0, childStatus = 0, partial = 0, hasLog = 0;
    int runs = 0, crashes = 0;
    while (lines >> run >> childStatus >> partial >> hasLog) {
        SCOPED_TRACE("run " + std::to_string(run));
        runs++;
        EXPECT_EQ(partial, 0) << "a log was begun and never finished";
        if (WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) {
            EXPECT_EQ(hasLog, 0) << "the crash was written, yet the process ended as if nothing happened";
            continue;
        }
        crashes++;
        EXPECT_TRUE(WIFSIGNALED(childStatus) && WTERMSIG(childStatus) == SIGSEGV)
            << rzcrashtest::describeStatus(childStatus);
        ASSERT_EQ(hasLog, 1) << "a crash leaves a log";
        auto bytes = platform::readFile(
            platform::appendPathComponent(reporter.crashReportDirectory(), "run-" + std::to_string(run) + ".rzcrash"));
        ASSERT_TRUE(bytes.has_value());
        DecodedLog log(*bytes);
        EXPECT_TRUE(log.complete) << "the strict reader accepts the log (" << bytes->size() << " bytes)";
        if (log.report != nullptr) {
            EXPECT_EQ(log.crashedThreads().size(), 1u);
        }
    }
    EXPECT_EQ(runs, kRuns) << output;
    EXPECT_GT(crashes, 0) << "the race was run at all";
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
        nullWrite();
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
