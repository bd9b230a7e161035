// Crashes that meet the end of the process or threads that will not stop: a
// crash racing exit() on another thread is never lost, and threads that block
// every signal neither hold the crash up nor lose it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/ThreadStopSignal.h"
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

// A fault whose signal waits queued on a thread the end of the process cannot
// stop: the calling thread, which blocks every signal, queues itself the
// signal a write to gNearNull raises.
extern "C" RZ_RACE_FUNCTION void rzraceQueueFault() {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(gNearNull);
    syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), SIGSEGV, &info);
    asm volatile("" ::: "memory");
}

// Lets the queued fault reach its handler.
extern "C" RZ_RACE_FUNCTION void rzraceDeliverFault() {
    sigset_t fault;
    sigemptyset(&fault);
    sigaddset(&fault, SIGSEGV);
    pthread_sigmask(SIG_UNBLOCK, &fault, nullptr);
    asm volatile("" ::: "memory");
}

void blockEverySignal() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

int64_t monotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The wall clock, as the file system stamps a file's changes with it.
int64_t realtimeNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How a thread of these tests waits for another: asleep, never spinning. On
// a busy machine the kernel let a process whose threads spun (on sched_yield()
// or not) while another of its threads woke every tenth of a millisecond, as
// the exit's looks do, keep a processor for seconds: every other thread
// queued there, the one waited for among them, waited as long.
void pauseBriefly() {
    struct timespec pause = {0, 100000};
    nanosleep(&pause, nullptr);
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
//
// In the rows whose fault waits queued, the handler is held back before it
// begins: the fault's signal waits on the faulting thread, which blocks every
// signal (so the end of the process cannot stop it, and takes it for one that
// blocks every signal), until the exiting thread has waited at the end of the
// process for a while, far longer than any look takes; only then does it
// reach its handler. The thread that opens the gate blocks every signal too:
// the end of the process stops every thread it can. exit() is called only once
// both threads run, each with its signals blocked where it blocks them: a
// thread started and not yet scheduled when the end of the process begins is
// stopped there before its first line.

enum class Hook { None, BeforeTheGuard, PastTheGuard };

// Shared with the child: when to crash, and the handler's mark.
struct RaceSignals {
    std::atomic<bool> crashNow;
    volatile unsigned char handlerEntered;
    volatile unsigned char handlerGate;
    // Set by the exit each time it waits at the end of the process for a
    // crash it has seen.
    volatile unsigned char exitWaitMark;
    // The exiting thread was seen waiting at the end of the process.
    std::atomic<bool> exitWaited;
    // Held in delivery: the fault's signal is queued; it may go on.
    std::atomic<bool> faultQueued;
    std::atomic<bool> deliverFault;
    // The steps each thread took, for a failure to say which it did not.
    std::atomic<bool> gateRuns;  // its signals blocked
    std::atomic<bool> gateOpened;
    std::atomic<bool> faultingRuns;  // its signals blocked where the row blocks them
    std::atomic<bool> faultingSawDeliver;
    std::atomic<bool> faultDelivered;
};

// Which of the steps the child's threads took.
std::string stepsSeen(const RaceSignals& race) {
    auto step = [](const char* name, bool seen) { return std::string(seen ? "" : "NOT ") + name; };
    return "gate thread: " + step("ran with its signals blocked", race.gateRuns.load()) + ", " +
           step("saw the exit wait", race.exitWaited.load()) + ", " + step("opened the gate", race.gateOpened.load()) +
           "; faulting thread: " + step("ran", race.faultingRuns.load()) + ", " +
           step("queued the fault", race.faultQueued.load()) + ", " +
           step("saw it may deliver", race.faultingSawDeliver.load()) + ", " +
           step("delivered it", race.faultDelivered.load()) + "; crash handler: " +
           step("entered", race.handlerEntered != 0);
}

// Exit codes of a child whose thread never ran before its guard ran out.
constexpr int kGateNeverRan = 92;
constexpr int kFaultingNeverRan = 93;

// How long a queued fault is held back once the exit waits at the end.
constexpr int64_t kHeldInDeliveryNs = 50 * 1000000;

// The system call a thread of this process (or of `process`) is in; -1 when
// it is gone or runs.
long currentSystemCall(pid_t thread, pid_t process = 0) {
    const std::string path = "/proc/" + (process == 0 ? std::string("self") : std::to_string(process)) + "/task/" +
                             std::to_string(thread) + "/syscall";
    auto text = platform::readFile(path);
    if (!text || text->empty()) return -1;
    std::string line(text->begin(), text->end());
    if (line.empty() || line[0] < '0' || line[0] > '9') return -1;
    return std::stol(line);
}

bool threadIsGone(pid_t thread) { return access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) != 0; }

// Opens the handler's gate (and lets a queued fault go on) once the exit
// waits at the end of the process for the crash it has seen (its mark), or the
// exiting thread is gone; a queued fault only after a further while of
// waiting. The mark, not a look at the exiting thread's system call: its
// pauses are a tenth of a millisecond, which a look on a busy machine can miss
// until the exit's wait has run out.
void openTheGateWhenExitWaits(RaceSignals* race, pid_t exiting) {
    while (race->handlerEntered == 0 && !race->faultQueued.load()) pauseBriefly();
    const int64_t giveUp = monotonicNanoseconds() + int64_t(60) * 1000000000;
    while (monotonicNanoseconds() < giveUp) {
        if (race->exitWaitMark != 0) {
            race->exitWaited.store(true);
            break;
        }
        if (threadIsGone(exiting)) break;
        struct timespec pause = {0, 200000};
        nanosleep(&pause, nullptr);
    }
    if (race->faultQueued.load() && race->exitWaited.load()) {
        const int64_t until = monotonicNanoseconds() + kHeldInDeliveryNs;
        while (monotonicNanoseconds() < until && !threadIsGone(exiting)) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    race->handlerGate = 1;
    race->deliverFault.store(true);
    race->gateOpened.store(true);
}

// Set in the child only; what the hook does.
Hook gHook = Hook::None;
RaceSignals* gRace = nullptr;

// Until the reporter's handler was entered, or the held fault is queued (a
// guard ends a wait that a broken reporter would make endless; the run then
// fails on its outcome).
void startTheCrashAndWaitForTheHandler() {
    gRace->crashNow.store(true);
    const int64_t giveUp = monotonicNanoseconds() + int64_t(60) * 1000000000;
    while (gRace->handlerEntered == 0 && !gRace->faultQueued.load() && monotonicNanoseconds() < giveUp)
        pauseBriefly();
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
    bool faultWaitsQueued;
};

const RaceCase kRaceCases[] = {
    {"the crash begins before the exit guard", Hook::BeforeTheGuard, false, false},
    {"the crash begins before the exit guard; the exiting thread blocks every signal", Hook::BeforeTheGuard, true,
     false},
    {"the crash begins past the exit guard", Hook::PastTheGuard, false, false},
    {"the crash begins past the exit guard; the exiting thread blocks every signal", Hook::PastTheGuard, true, false},
    {"the fault waits queued before the exit guard", Hook::BeforeTheGuard, false, true},
    {"the fault waits queued past the exit guard", Hook::PastTheGuard, false, true},
    {"the fault waits queued past the exit guard; the exiting thread blocks every signal", Hook::PastTheGuard, true,
     true},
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
        race->exitWaitMark = 0;
        race->exitWaited.store(false);
        race->faultQueued.store(false);
        race->deliverFault.store(false);
        race->gateRuns.store(false);
        race->gateOpened.store(false);
        race->faultingRuns.store(false);
        race->faultingSawDeliver.store(false);
        race->faultDelivered.store(false);

        Outcome outcome = run([&] {
            gRace = race;
            rzcrash_set_crash_entry_mark(&race->handlerEntered, &race->handlerGate);
            rzcrash_set_exit_wait_mark(&race->exitWaitMark);
            const pid_t exiting = pid_t(syscall(SYS_gettid));
            std::thread([exiting] {
                blockEverySignal();
                gRace->gateRuns.store(true);
                openTheGateWhenExitWaits(gRace, exiting);
            }).detach();
            gHook = c.hook;
            const bool held = c.faultWaitsQueued;
            platform::startThread([held] {
                if (held) blockEverySignal();
                gRace->faultingRuns.store(true);
                while (!gRace->crashNow.load()) {
                    struct timespec pause = {0, 100000};
                    nanosleep(&pause, nullptr);
                }
                if (!held) {
                    rzraceNullWrite();
                    return;
                }
                rzraceQueueFault();
                gRace->faultQueued.store(true);
                while (!gRace->deliverFault.load()) pauseBriefly();
                gRace->faultingSawDeliver.store(true);
                rzraceDeliverFault();
                gRace->faultDelivered.store(true);
            }).detach();
            // Both threads under way before the exit begins (a guard ends a
            // wait for a thread that never runs; the run then fails on it).
            const int64_t giveUp = monotonicNanoseconds() + int64_t(60) * 1000000000;
            while (!(gRace->gateRuns.load() && gRace->faultingRuns.load())) {
                if (monotonicNanoseconds() > giveUp) _exit(gRace->gateRuns.load() ? kFaultingNeverRan : kGateNeverRan);
                pauseBriefly();
            }
            // Registered after the reporter's guard: runs before it.
            atexit(exitHandlerBeforeTheGuard);
            if (c.exitingThreadBlocksSignals) blockEverySignal();
            exit(0);
        });
        const bool entered = race->handlerEntered != 0;
        const bool exitWaited = race->exitWaited.load();
        const std::string steps = stepsSeen(*race);
        munmap(race, sizeof(RaceSignals));

        ASSERT_FALSE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kGateNeverRan)
            << "the gate thread never ran before exit: " << steps;
        ASSERT_FALSE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kFaultingNeverRan)
            << "the faulting thread never ran before exit: " << steps;
        ASSERT_TRUE(entered) << "the crash's handler was entered (" << rzcrashtest::describeStatus(outcome.status)
                             << "); " << steps;
        EXPECT_TRUE(exitWaited) << "the exit reached the end of the process while the crash was held; " << steps;
        EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGSEGV)
            << "the process ends by the crash's signal, not exit's status: "
            << rzcrashtest::describeStatus(outcome.status) << "; " << steps;
        EXPECT_FALSE(outcome.logLeftInTheReserve) << "a log begun and never named";
        ASSERT_TRUE(outcome.hasLog) << "the crash left its log";
        DecodedLog log(outcome.bytes);
        ASSERT_TRUE(log.complete) << "the strict reader accepts the log (" << outcome.bytes.size() << " bytes)";
        EXPECT_STREQ(log.report->signal->name, "SIGSEGV");
        EXPECT_EQ(log.report->signal->address, uint64_t(gNearNull));
        auto crashed = log.crashedThreads();
        ASSERT_EQ(crashed.size(), 1u);
        ASSERT_GE(crashed[0]->n_frames, 2u) << "the crashed thread's stack";
        // A queued fault reaches its handler inside the call that unblocks it.
        const size_t looked = c.faultWaitsQueued ? std::min<size_t>(crashed[0]->n_frames, 4) : 1;
        bool inTheFaultingCode = false;
        for (size_t i = 0; i < looked; i++) {
            const uint64_t pc = crashed[0]->frames[i]->pc;
            inTheFaultingCode |= pc >= uint64_t(uintptr_t(__start_rzrace_fault)) &&
                                 pc < uint64_t(uintptr_t(__stop_rzrace_fault));
        }
        EXPECT_TRUE(inTheFaultingCode) << "the crashed thread is the one that faulted";
    }
}

// ---- Faults held in the kernel's delivery ---------------------------------------------
//
// Between a fault and its handler's first instruction the kernel takes the
// fault's signal off the queue, sets the handler's frame up and returns to
// the thread; on a busy machine the thread may wait for a processor after any
// of these steps, and its signal then shows queued nowhere. Here the thread
// is held there for real: the test traces it, which stops it once the kernel
// has taken the signal off the queue, and, stepped into the handler, once the
// handler's frame is set up. It is let go only when the exit has stopped the
// other threads and has waited at the end of the process for a while. In the
// last row the exiting thread is held instead, at the system call that ends
// the process (after its last look), and a thread that the exit cannot stop
// (it blocks every signal but the fault's) faults then.

enum class Held { BeforeTheFrame, AfterTheFrame, TheExitAfterItsLastLook };

struct DeliveryCase {
    const char* name;
    Held held;
    bool exitingThreadBlocksSignals;
};

const DeliveryCase kDeliveryCases[] = {
    {"the fault's signal is off the queue, the handler's frame not yet set up", Held::BeforeTheFrame, false},
    {"the handler's frame is set up, its first instruction not yet run", Held::AfterTheFrame, false},
    {"the handler's frame is set up; the exiting thread blocks every signal", Held::AfterTheFrame, true},
    {"the fault comes after the exit's last look, on a thread the exit cannot stop", Held::TheExitAfterItsLastLook,
     false},
};

// Shared with the child: its threads, and when to fault and to exit.
struct DeliverySignals {
    std::atomic<pid_t> faulting;
    std::atomic<pid_t> exiting;
    std::atomic<pid_t> idle[2];
    std::atomic<bool> faultNow;
    std::atomic<bool> exitNow;
};

// The child: two idle threads of ours, the thread that faults, and the main
// thread, which exits.
void faultHeldInDeliveryAndExit(const DeliveryCase& c, DeliverySignals* shared, const std::string& stampPath) {
    BITRZCrashReporter child(kIdentifier, "7", nullptr);
    if (!child.enableCrashReporter()) _exit(90);
    rzcrash_set_crash_hold_stamp(open(stampPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    for (auto& idle : shared->idle)
        platform::startThread([&idle] {
            idle.store(pid_t(syscall(SYS_gettid)));
            for (;;) pause();
        }).detach();
    const bool unstoppable = c.held == Held::TheExitAfterItsLastLook;
    platform::startThread([shared, unstoppable] {
        if (unstoppable) {
            sigset_t allButTheFault;
            sigfillset(&allButTheFault);
            sigdelset(&allButTheFault, SIGSEGV);
            pthread_sigmask(SIG_SETMASK, &allButTheFault, nullptr);
        }
        shared->faulting.store(pid_t(syscall(SYS_gettid)));
        while (!shared->faultNow.load()) pauseBriefly();
        rzraceNullWrite();
    }).detach();
    shared->exiting.store(pid_t(syscall(SYS_gettid)));
    if (c.exitingThreadBlocksSignals) blockEverySignal();
    while (!shared->exitNow.load()) pauseBriefly();
    exit(0);
}

// Whether a thread of `process` blocks the signal, as its status shows.
bool blocks(pid_t process, pid_t thread, int signo) {
    auto text = platform::readFile("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/status");
    if (!text) return false;
    const std::string status(text->begin(), text->end());
    const size_t at = status.find("\nSigBlk:");
    if (at == std::string::npos) return false;
    const unsigned long long blocked = std::stoull(status.substr(at + 8), nullptr, 16);
    return (blocked >> (signo - 1)) & 1;
}

// Polls until `done` or the guard's time (a broken reporter fails the run on its outcome).
template <class Done>
bool waitUntil(Done done) {
    const int64_t giveUp = monotonicNanoseconds() + int64_t(30) * 1000000000;
    while (!done()) {
        if (monotonicNanoseconds() > giveUp) return false;
        pauseBriefly();
    }
    return true;
}

// Whether the process has ended (it waits to be reaped).
bool ended(pid_t process) {
    auto text = platform::readFile("/proc/" + std::to_string(process) + "/stat");
    if (!text) return true;
    const std::string stat(text->begin(), text->end());
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z';
}

// Reaps the child, and first a traced thread of it other than its first,
// whose end the tracer must take before the process's (a child that never
// ends is killed).
int reap(pid_t child, pid_t traced) {
    int status = 0;
    auto reaped = [&] {
        if (traced != child) waitpid(traced, nullptr, __WALL | WNOHANG);
        const pid_t got = waitpid(child, &status, __WALL | WNOHANG);
        return got == child || (got < 0 && errno == ECHILD);
    };
    if (!waitUntil(reaped)) {
        kill(child, SIGKILL);
        while (!reaped()) pauseBriefly();
    }
    return status;
}

// The traced thread's next stop (or end).
bool nextStop(pid_t thread, int* status) {
    return waitUntil([&] { return waitpid(thread, status, __WALL | WNOHANG) != 0; }) && WIFSTOPPED(*status);
}

// Runs the traced thread up to its second exit_group: the first is exit()'s
// own, which the exit guard traps; the second is where the deferred exit
// ends the process after its last look. Signals stopped on their way (the
// trap's) are passed on.
bool runToTheLastExitGroup(pid_t thread) {
    int status = 0, signo = 0, exitGroups = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(intptr_t(signo))) != 0) return false;
        signo = 0;
        if (!nextStop(thread, &status)) return false;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info {};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, thread, reinterpret_cast<void*>(sizeof info), &info) <= 0) return false;
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_exit_group && ++exitGroups == 2)
                return true;
        } else if (status >> 16 == 0) {
            signo = WSTOPSIG(status);
        }
    }
}

TEST_F(RZCrashExitRace, AFaultHeldInTheKernelsDeliveryIsNeverLost) {
    const int freezeSignal = platform_thread_exit_freeze_signal();
    auto* shared = static_cast<DeliverySignals*>(
        mmap(nullptr, sizeof(DeliverySignals), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    BITRZCrashReporter reporter(kIdentifier, "7", nullptr);
    const std::string stampPath = platform::appendPathComponent(home_.path(), "hold-stamp");
    for (const DeliveryCase& c : kDeliveryCases) {
        SCOPED_TRACE(c.name);
        new (shared) DeliverySignals{};
        while (reporter.hasPendingCrashReport()) reporter.purgePendingCrashReport();
        unlink(stampPath.c_str());
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            faultHeldInDeliveryAndExit(c, shared, stampPath);
            _exit(91);
        }
        ASSERT_TRUE(waitUntil([&] {
            return shared->faulting.load() && shared->exiting.load() && shared->idle[0].load() &&
                   shared->idle[1].load();
        }));
        const pid_t faulting = shared->faulting.load(), exiting = shared->exiting.load();
        const pid_t traced = c.held == Held::TheExitAfterItsLastLook ? exiting : faulting;
        if (ptrace(PTRACE_SEIZE, traced, nullptr, reinterpret_cast<void*>(intptr_t(PTRACE_O_TRACESYSGOOD))) != 0) {
            const int error = errno;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            GTEST_SKIP() << "this system does not let the test trace its child: " << std::strerror(error);
        }
        auto othersStopped = [&] {
            return blocks(child, shared->idle[0], freezeSignal) && blocks(child, shared->idle[1], freezeSignal);
        };
        bool heldThere = false, exitWaited = false, stopped = false;
        int status = 0;
        if (c.held != Held::TheExitAfterItsLastLook) {
            shared->faultNow.store(true);
            heldThere = nextStop(faulting, &status) && WSTOPSIG(status) == SIGSEGV;
            if (heldThere && c.held == Held::AfterTheFrame) {
                // The handler's frame is set up when its mask, which holds the
                // freeze signal, is the thread's.
                heldThere =
                    ptrace(PTRACE_SINGLESTEP, faulting, nullptr, reinterpret_cast<void*>(intptr_t(SIGSEGV))) == 0 &&
                    nextStop(faulting, &status) && WSTOPSIG(status) == SIGTRAP && blocks(child, faulting, freezeSignal);
            }
            shared->exitNow.store(true);
            stopped = waitUntil([&] { return othersStopped() || ended(child); }) && othersStopped();
            exitWaited = stopped && waitUntil([&] {
                             const long call = currentSystemCall(exiting, child);
                             return call == SYS_futex || call == SYS_clock_nanosleep ||
#ifdef SYS_nanosleep
                                    call == SYS_nanosleep ||
#endif
                                    ended(child);
                         });
            // Far longer than any look takes.
            struct timespec hold = {0, kHeldInDeliveryNs};
            nanosleep(&hold, nullptr);
            exitWaited = exitWaited && !ended(child);
            ptrace(PTRACE_DETACH, faulting, nullptr,
                   reinterpret_cast<void*>(intptr_t(c.held == Held::BeforeTheFrame ? SIGSEGV : 0)));
        } else {
            heldThere = ptrace(PTRACE_INTERRUPT, exiting, nullptr, nullptr) == 0 && nextStop(exiting, &status);
            shared->exitNow.store(true);
            heldThere = heldThere && runToTheLastExitGroup(exiting);
            stopped = othersStopped();
            shared->faultNow.store(true);
            // The crash takes hold while the exit waits at its very end. Once
            // it has, the crash may end the process before this thread looks
            // again: the stamp, written only while the process is held, is
            // what tells.
            const auto tookHold = [&] {
                struct stat stamp {};
                return stat(stampPath.c_str(), &stamp) == 0 && stamp.st_size > 0;
            };
            exitWaited = waitUntil([&] { return tookHold() || ended(child); }) && tookHold();
            ptrace(PTRACE_DETACH, exiting, nullptr, nullptr);
        }
        status = reap(child, traced);

        EXPECT_TRUE(heldThere) << "the thread was held where the row holds it";
        EXPECT_TRUE(stopped) << "the exit stopped the threads of ours that wait";
        EXPECT_TRUE(exitWaited) << "the exit waited at the end of the process, the process still there when the crash took hold";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
            << "the process ends by the crash's signal, not exit's status: " << rzcrashtest::describeStatus(status);
        ASSERT_TRUE(reporter.hasPendingCrashReport()) << "the crash left its log";
        const platform::Bytes bytes = reporter.loadPendingCrashReportData().value_or(platform::Bytes());
        DecodedLog log(bytes);
        ASSERT_TRUE(log.complete) << "the strict reader accepts the log (" << bytes.size() << " bytes)";
        auto crashed = log.crashedThreads();
        ASSERT_EQ(crashed.size(), 1u);
        ASSERT_GE(crashed[0]->n_frames, 1u);
        const uint64_t pc = crashed[0]->frames[0]->pc;
        EXPECT_TRUE(pc >= uint64_t(uintptr_t(__start_rzrace_fault)) && pc < uint64_t(uintptr_t(__stop_rzrace_fault)))
            << "the crashed thread is the one that faulted";
        // The crash stops the frozen threads as any other: their stacks are in
        // the log, and the exiting thread's where it could be stopped.
        ASSERT_EQ(log.report->n_threads, 4u);
        size_t walked = 0;
        for (size_t i = 0; i < log.report->n_threads; i++) walked += log.report->threads[i]->n_frames > 0;
        const bool exitingWalked = c.held != Held::TheExitAfterItsLastLook && !c.exitingThreadBlocksSignals;
        EXPECT_EQ(walked, exitingWalked ? 4u : 3u);
    }
    munmap(shared, sizeof(DeliverySignals));
}

// exit() defers to crashes by trapping the end of the process; without a
// crash, the process still ends at once with exit's own status, from any
// thread, whether it blocks every signal or not, and every exit handler ran.
//
// The end of the process first stops every other thread. A thread that
// blocks every signal (as a GL driver's threads do) cannot be stopped and is
// not waited for; one that blocks only the signal that stops it, and runs, is
// waited for no longer than the stop's patience, and the exit keeps its
// status then too.
TEST_F(RZCrashExitRace, WithoutACrashExitEndsTheProcessWithItsStatus) {
    enum class Other { None, BlocksEverySignalAndWaits, BlocksEverySignalAndRuns, Runs, BlocksTheFreezeAndRuns };
    struct ExitCase {
        const char* name;
        int status;
        bool onAThreadOfOurs;
        bool blocksSignals;
        Other other;
    };
    const ExitCase cases[] = {
        {"exit(0) on the main thread", 0, false, false, Other::None},
        {"exit(7) on the main thread, every signal blocked", 7, false, true, Other::None},
        {"exit(3) on a thread of ours while the main thread waits", 3, true, false, Other::None},
        {"exit(5) on a thread of ours that blocks every signal", 5, true, true, Other::None},
        {"exit(9) beside a thread that blocks every signal and waits", 9, false, false,
         Other::BlocksEverySignalAndWaits},
        {"exit(11) beside a thread that blocks every signal and runs", 11, false, false,
         Other::BlocksEverySignalAndRuns},
        {"exit(12) on a thread of ours beside a thread that runs", 12, true, false, Other::Runs},
        {"exit(13) beside a thread that blocks only the stopping signal and runs", 13, false, false,
         Other::BlocksTheFreezeAndRuns},
    };
    const std::string markPath = platform::appendPathComponent(home_.path(), "exit-handler-ran");
    // When exit() was called, and when the exit ended the process (right
    // before its last system call).
    struct ExitTimes {
        std::atomic<int64_t> began;
        volatile int64_t ended;
    };
    auto* times = static_cast<ExitTimes*>(
        mmap(nullptr, sizeof(ExitTimes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(times, MAP_FAILED);
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(markPath.c_str());
        times->began.store(0);
        times->ended = 0;
        static std::string mark;
        mark = markPath;
        Outcome outcome = run([&c, times] {
            rzcrash_set_exit_end_stamp(&times->ended);
            atexit([] { close(open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); });
            if (c.other != Other::None) {
                std::atomic<bool> started{false};
                std::thread([&started, other = c.other] {
                    sigset_t blocked;
                    sigemptyset(&blocked);
                    if (other == Other::BlocksTheFreezeAndRuns) sigaddset(&blocked, platform_thread_exit_freeze_signal());
                    if (other == Other::BlocksEverySignalAndWaits || other == Other::BlocksEverySignalAndRuns)
                        sigfillset(&blocked);
                    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                    started.store(true);
                    if (other == Other::BlocksEverySignalAndWaits)
                        for (;;) pause();
                    for (;;) asm volatile("" ::: "memory");
                }).detach();
                while (!started.load()) pauseBriefly();
            }
            auto end = [&c, times] {
                if (c.blocksSignals) blockEverySignal();
                times->began.store(monotonicNanoseconds());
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
        if (times->ended == 0) {
            ADD_FAILURE() << "the process did not end by the deferred exit";
            continue;
        }
        // Waiting out the stop's patience is for a thread that can be stopped
        // and does not answer; a guard against one waited for much longer.
        // Timed from exit() to the exit's last system call, in the child: how
        // long the process then takes to go and the test to hear of it is the
        // machine's, not the exit's (seconds apart on a busy one).
        const int64_t took = times->ended - times->began.load();
        const int64_t patience = int64_t(RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS) * 1000000;
        if (c.other == Other::BlocksTheFreezeAndRuns)
            EXPECT_LT(took, 3 * patience) << "ended " << took / 1000000 << " ms after exit()";
        else
            EXPECT_LT(took, patience) << "ended " << took / 1000000 << " ms after exit()";
    }
    munmap(times, sizeof(ExitTimes));
}

// ---- Programs started while exit() runs -------------------------------------------------
//
// Past the exit guard every thread of the process traps the end of the
// process. A program started from there (by an exit handler, a library's
// destructor or another thread) inherits what the kernel gives every child,
// yet ends as it would anywhere else: with its own status.

enum class Start { ForkAndExec, System, ForkOnly };
// Where it is started from, while the exiting thread is past the guard.
enum class From { ADestructor, AnExitHandler, AnotherThread };

struct ProgramCase {
    const char* name;
    Start start;
    From from;
    int status;
};

// Shared with the child: the started program's wait status, and whether the
// exit guard's trap was in place when it started.
struct ProgramSignals {
    std::atomic<int> status;
    std::atomic<bool> trapInPlace;
};

const ProgramCase* gProgramCase = nullptr;
ProgramSignals* gProgramSignals = nullptr;

bool exitGuardTrapInPlace() {
    auto text = platform::readFile("/proc/self/status");
    if (!text) return false;
    const std::string status(text->begin(), text->end());
    return status.find("\nSeccomp:\t2") != std::string::npos;
}

int startProgram(const ProgramCase& c) {
    const std::string script = "exit " + std::to_string(c.status);
    if (c.start == Start::System) return system(script.c_str());
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (c.start == Start::ForkOnly) exit(c.status);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

void startAProgramPastTheGuard(From from) {
    if (gProgramCase == nullptr || (gProgramCase->from == From::AnExitHandler) != (from == From::AnExitHandler))
        return;
    gProgramSignals->trapInPlace.store(exitGuardTrapInPlace());
    const ProgramCase& c = *gProgramCase;
    if (c.from == From::AnotherThread)
        std::thread([&c] { gProgramSignals->status.store(startProgram(c)); }).join();
    else
        gProgramSignals->status.store(startProgram(c));
}

__attribute__((destructor)) void startAProgramPastTheGuardFromADestructor() {
    startAProgramPastTheGuard(From::ADestructor);
}

// An exit handler registered before the guard's (as a library's initialiser
// registers one) runs after it: registered from the executable's first code.
void registerAnExitHandlerBeforeTheGuard(int, char**, char**) {
    atexit([] { startAProgramPastTheGuard(From::AnExitHandler); });
}
__attribute__((used, section(".preinit_array"))) void (*const kRegisterAnExitHandler)(int, char**, char**) =
    registerAnExitHandlerBeforeTheGuard;

TEST_F(RZCrashExitRace, AProgramStartedPastTheExitGuardEndsWithItsOwnStatus) {
    const ProgramCase cases[] = {
        {"fork and exec from a destructor", Start::ForkAndExec, From::ADestructor, 7},
        {"system() from a destructor", Start::System, From::ADestructor, 9},
        {"fork and exec from an exit handler", Start::ForkAndExec, From::AnExitHandler, 13},
        {"system() from an exit handler", Start::System, From::AnExitHandler, 14},
        {"fork and exec from another thread", Start::ForkAndExec, From::AnotherThread, 11},
        {"system() from another thread", Start::System, From::AnotherThread, 12},
        {"fork without exec from a destructor", Start::ForkOnly, From::ADestructor, 5},
    };
    auto* signals = static_cast<ProgramSignals*>(
        mmap(nullptr, sizeof(ProgramSignals), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(signals, MAP_FAILED);
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        signals->status.store(-1);
        signals->trapInPlace.store(false);
        Outcome outcome = run([&c, signals] {
            gProgramCase = &c;
            gProgramSignals = signals;
            exit(3);
        });
        EXPECT_TRUE(signals->trapInPlace.load()) << "the program started while the exit guard's trap was in place";
        const int status = signals->status.load();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status)
            << "the program ends with its own status: " << rzcrashtest::describeStatus(status);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 3)
            << "the process that started it too: " << rzcrashtest::describeStatus(outcome.status);
        EXPECT_FALSE(outcome.hasLog);
    }
    munmap(signals, sizeof(ProgramSignals));
}

// ---- A crash that never ends the process -----------------------------------------------
//
// A crash handler may never end the process: a handler before ours, handed
// the signal by a callback of the chain, jumps out of it (siglongjmp) and
// lets the program run on; or the application's post-crash callback never
// returns. Whatever waits for such a crash (the deferred exit, an exit on
// another thread, an exiting thread the crash holds) waits until the crash's
// deadline, and exit() then ends the process with its own status, also past
// the hold the crash placed. Before, each of these waited for ever.

// Shared with the child: the crash got where the case takes it (the jump
// out, or the post-crash callback).
struct StuckCrashSignals {
    std::atomic<bool> reached;
};

thread_local sigjmp_buf* tJumpBack = nullptr;

void jumpBack(int, siginfo_t*, void*) { siglongjmp(*tJumpBack, 1); }

// A callback of the chain that hands the signal on, to the handler before ours.
bool passOn(int signo, siginfo_t* info, ucontext_t* uap, void*, rzcrash_signal_handler_callback* next) {
    return rzcrash_signal_callback_next(next, signo, info, uap);
}

void hangAfterTheLog(siginfo_t*, ucontext_t*, void* context) {
    static_cast<StuckCrashSignals*>(context)->reached.store(true);
    for (;;) pause();
}

// Set in the child only: the exit under way starts the crash and waits until it is stuck.
StuckCrashSignals* gCrashFromExit = nullptr;
std::atomic<bool> gCrashNow{false};

__attribute__((destructor)) void crashWhileExitingAndWaitUntilItIsStuck() {
    if (gCrashFromExit == nullptr) return;
    gCrashNow.store(true);
    const int64_t giveUp = monotonicNanoseconds() + int64_t(60) * 1000000000;
    while (!gCrashFromExit->reached.load() && monotonicNanoseconds() < giveUp) pauseBriefly();
}

enum class StuckCrash { AHandlerJumpsOut, ThePostCrashCallbackNeverReturns };
enum class ExitOn { TheThreadThatJumped, AnotherThread, AThreadTheCrashHolds };

struct StuckCrashCase {
    const char* name;
    StuckCrash crash;
    ExitOn exitOn;
};

const StuckCrashCase kStuckCrashCases[] = {
    {"a handler before ours jumps out of the crash; the deferred exit waits for it", StuckCrash::AHandlerJumpsOut,
     ExitOn::TheThreadThatJumped},
    {"the post-crash callback never returns; exit on another thread waits for the crash",
     StuckCrash::ThePostCrashCallbackNeverReturns, ExitOn::AnotherThread},
    {"the post-crash callback never returns; the exit begun before the crash is held",
     StuckCrash::ThePostCrashCallbackNeverReturns, ExitOn::AThreadTheCrashHolds},
};

// The child's part: a crash that gets stuck, and an exit with `status`.
void crashGetStuckAndExit(const StuckCrashCase& c, StuckCrashSignals* signals, int status,
                          const std::string& identifier) {
    if (c.crash == StuckCrash::AHandlerJumpsOut) {
        struct sigaction action {};
        action.sa_sigaction = jumpBack;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        if (!BITRZCrashSignalHandler::sharedHandler()->registerHandlerForSignal(SIGUSR1, passOn, nullptr, nullptr))
            _exit(90);
        sigjmp_buf back;
        tJumpBack = &back;
        if (sigsetjmp(back, 1) == 0)
            raise(SIGUSR1);
        else
            signals->reached.store(true);
        exit(status);
    }
    // Lives as long as the child.
    auto* reporter = new BITRZCrashReporter(identifier, "7", nullptr);
    static RZCrashReporterCallbacks callbacks = {0, nullptr, hangAfterTheLog};
    callbacks.context = signals;
    reporter->setCrashCallbacks(&callbacks);
    if (!reporter->enableCrashReporter()) _exit(90);
    if (c.exitOn == ExitOn::AnotherThread) {
        platform::startThread(rzraceNullWrite).detach();
        while (!signals->reached.load()) pauseBriefly();
        exit(status);
    }
    platform::startThread([] {
        while (!gCrashNow.load()) pauseBriefly();
        rzraceNullWrite();
    }).detach();
    gCrashFromExit = signals;
    exit(status);
}

TEST_F(RZCrashExitRace, ACrashThatNeverEndsTheProcessHoldsExitNoLongerThanItsDeadline) {
    constexpr size_t kCases = sizeof kStuckCrashCases / sizeof kStuckCrashCases[0];
    auto* signals = static_cast<StuckCrashSignals*>(mmap(nullptr, sizeof(StuckCrashSignals) * kCases,
                                                         PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(signals, MAP_FAILED);
    // Each case waits out a deadline: they run side by side, each in a folder of its own.
    pid_t children[kCases];
    std::vector<std::unique_ptr<BITRZCrashReporter>> reporters;
    for (size_t i = 0; i < kCases; i++) {
        signals[i].reached.store(false);
        const std::string identifier = "com.example.stuckcrash-" + std::to_string(i);
        reporters.push_back(std::make_unique<BITRZCrashReporter>(identifier, "7", nullptr));
        while (reporters[i]->hasPendingCrashReport()) reporters[i]->purgePendingCrashReport();
        fflush(nullptr);
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            crashGetStuckAndExit(kStuckCrashCases[i], &signals[i], int(10 + i), identifier);
            _exit(91);
        }
    }
    // A guard only: each child ends at its crash's deadline; one that waits for ever is killed.
    int statuses[kCases];
    bool gaveUp[kCases] = {};
    const int64_t giveUp = monotonicNanoseconds() + int64_t(RZCRASH_CRASH_DEADLINE_MS) * 1000000 * 6;
    for (size_t i = 0; i < kCases; i++) {
        while (waitpid(children[i], &statuses[i], WNOHANG) == 0) {
            if (monotonicNanoseconds() > giveUp) {
                kill(children[i], SIGKILL);
                waitpid(children[i], &statuses[i], 0);
                gaveUp[i] = true;
                break;
            }
            struct timespec pause = {0, 10000000};
            nanosleep(&pause, nullptr);
        }
    }
    for (size_t i = 0; i < kCases; i++) {
        const StuckCrashCase& c = kStuckCrashCases[i];
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(gaveUp[i]) << "the exit waited for the crash for ever";
        EXPECT_TRUE(signals[i].reached.load()) << "the crash got stuck as the case makes it";
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == int(10 + i))
            << "the process ends with exit's status: " << rzcrashtest::describeStatus(statuses[i]);
        EXPECT_EQ(reporters[i]->hasPendingCrashReport(), c.crash == StuckCrash::ThePostCrashCallbackNeverReturns)
            << "the crash's log was written before it got stuck";
    }
    munmap(signals, sizeof(StuckCrashSignals) * kCases);
}

// Threads of libraries may block every signal, the one that stops threads
// while the log is written among them. They are listed without frames, and
// the crash does not wait for each of them in turn. A thread of ours started
// from such a thread inherits its mask, yet can be stopped and walked.
TEST_F(RZCrashExitRace, ThreadsThatBlockEverySignalAreListedWithoutHoldingTheCrashUp) {
    // Many, so that waiting for each in turn is far apart from waiting once.
    constexpr int kDeafThreads = 50;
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
        while (ready.load() < kDeafThreads + 1) pauseBriefly();
        shared->store(realtimeNanoseconds());
        rzraceNullWrite();
    });
    // Timed from the crash to the log's last write (its time of change), in
    // the child: how long the process then takes to go and the test to read
    // the log is the machine's, not the crash's.
    const int64_t crashed = shared->load();
    munmap(shared, sizeof(std::atomic<int64_t>));
    struct stat written {};
    ASSERT_EQ(stat(BITRZCrashReporter(kIdentifier, "7", nullptr).crashReportPath().c_str(), &written), 0);
    const int64_t elapsed = int64_t(written.st_mtim.tv_sec) * 1000000000 + written.st_mtim.tv_nsec - crashed;

    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << rzcrashtest::describeStatus(outcome.status);
    ASSERT_TRUE(outcome.hasLog);
    DecodedLog log(outcome.bytes);
    ASSERT_TRUE(log.complete);
    ASSERT_EQ(log.report->n_threads, size_t(kDeafThreads + 2)) << "every thread is listed";
    size_t walked = 0, bare = 0;
    for (size_t i = 0; i < log.report->n_threads; i++) (log.report->threads[i]->n_frames > 0 ? walked : bare)++;
    EXPECT_EQ(walked, 2u) << "the crashed thread and the thread of ours";
    EXPECT_EQ(bare, size_t(kDeafThreads)) << "the threads that block every signal";
    // Waiting for each deaf thread in turn would take them all together 50
    // times the suspension's deadline (10 s); once for all, a fiftieth of
    // that. Half of it is room enough for a loaded machine's crash.
    const int64_t eachInTurn = int64_t(kDeafThreads) * RZCRASH_SUSPEND_TIMEOUT_MS * 1000000;
    EXPECT_LT(elapsed, eachInTurn / 2) << "crash handled in " << elapsed / 1000000 << " ms";
}

}  // namespace
