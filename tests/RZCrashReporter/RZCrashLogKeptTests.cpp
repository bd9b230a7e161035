// A crash leaves its log where writing it is hard: when the log of an
// earlier crash still waits to be taken over, when the writer faults on
// memory the crash damaged, when the disk is full, and when the crash is an
// uncaught exception while another thread holds the allocator's lock. Each
// case crashes a real child process; the parent reads what it left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadSignalStack.h"
#include "support/TestSupport.h"

#define RZ_KEPT_FUNCTION __attribute__((noinline, section("rzkept_fault")))
extern "C" char __start_rzkept_fault[], __stop_rzkept_fault[];

extern char** environ;

namespace {

using rzcrashtest::DecodedLog;

constexpr const char* kKeptIdentifier = "com.example.keptlogs";

volatile uintptr_t gKeptNearNull = 0x10;
// Where damaged pointers point: nowhere, and not where the first fault was.
constexpr uintptr_t kKeptDamaged = 0x28;

extern "C" RZ_KEPT_FUNCTION void rzkeptNullWrite() {
    *reinterpret_cast<volatile int*>(gKeptNearNull) = 1;
    asm volatile("" ::: "memory");
}

extern "C" RZ_KEPT_FUNCTION void rzkeptTrap() { __builtin_trap(); }

// A fault inside the C library (its strlen handed a damaged pointer).
volatile size_t gKeptLength = 0;
extern "C" RZ_KEPT_FUNCTION void rzkeptFaultInTheCLibrary() {
    gKeptLength = strlen(reinterpret_cast<const char*>(gKeptNearNull));
    asm volatile("" ::: "memory");
}

volatile int gKeptZero = 0;
volatile int gKeptQuotient = 0;
extern "C" RZ_KEPT_FUNCTION void rzkeptDivide() {
    gKeptQuotient = 7 / gKeptZero;
    asm volatile("" ::: "memory");
}

bool inKeptFaultFunctions(uint64_t pc) {
    return pc >= uint64_t(uintptr_t(__start_rzkept_fault)) && pc < uint64_t(uintptr_t(__stop_rzkept_fault));
}

int64_t keptNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The one crashed thread of a log that the strict reader takes, with its
// registers and its first frame where the crash was.
const Rzcrash__CrashReport__Thread* expectKeptCrashedThread(const DecodedLog& log) {
    EXPECT_TRUE(log.complete) << "the strict reader takes the log";
    if (log.report == nullptr) return nullptr;
    auto crashed = log.crashedThreads();
    EXPECT_EQ(crashed.size(), 1u) << "one thread is named as the crashed one";
    if (crashed.size() != 1) return nullptr;
    const auto* thread = crashed[0];
    EXPECT_GT(thread->n_registers, 0u) << "the crashed thread's registers";
    EXPECT_GE(thread->n_frames, 1u);
    if (thread->n_frames == 0) return nullptr;
    uint64_t rip = 0;
    EXPECT_TRUE(DecodedLog::registerValue(thread, "rip", &rip));
    EXPECT_EQ(thread->frames[0]->pc, rip);
    EXPECT_TRUE(inKeptFaultFunctions(thread->frames[0]->pc)) << "the crashed thread is the one that faulted";
    return thread;
}

class RZCrashLogKept : public ::testing::Test {
protected:
    void SetUp() override {
        RZCRASH_SKIP_IN_SANITIZED_BUILDS();
        while (reporter_.hasPendingCrashReport()) reporter_.purgePendingCrashReport();
    }

    // A child enables the reporter, runs `prepare`, then crashes.
    int crashAChild(void (*crash)(), const std::function<void()>& prepare = {}) {
        return rzcrashtest::runInChild([&] {
            BITRZCrashReporter child(kKeptIdentifier, "5", nullptr);
            if (!child.enableCrashReporter()) _exit(90);
            if (prepare) prepare();
            crash();
            _exit(91);
        });
    }

    std::vector<platform::Bytes> pendingLogs() const {
        std::vector<platform::Bytes> logs;
        for (const std::string& path : reporter_.pendingCrashReportPaths())
            logs.push_back(platform::readFile(path).value_or(platform::Bytes()));
        return logs;
    }

    testsupport::TempHome home_;
    BITRZCrashReporter reporter_{kKeptIdentifier, "5", nullptr};
};

// Crashes of three runs with no start between them: each log keeps its own
// name, none is written over, and they are listed oldest first.
TEST_F(RZCrashLogKept, ACrashNeverTakesTheNameOfALogThatWaits) {
    struct Crash {
        void (*crash)();
        int signo;
        const char* name;
    };
    const Crash crashes[] = {{rzkeptNullWrite, SIGSEGV, "SIGSEGV"},
                             {rzkeptTrap, SIGILL, "SIGILL"},
                             {rzkeptDivide, SIGFPE, "SIGFPE"}};
    for (const Crash& c : crashes) {
        const int status = crashAChild(c.crash);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo) << rzcrashtest::describeStatus(status);
    }
    const auto paths = reporter_.pendingCrashReportPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], reporter_.crashReportPath()) << "the first log has the usual name";
    const auto logs = pendingLogs();
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(crashes[i].name);
        DecodedLog log(logs[i]);
        ASSERT_NE(expectKeptCrashedThread(log), nullptr);
        EXPECT_STREQ(log.report->signal->name, crashes[i].name);
    }
}

// Set by the second thread once it has cleared the entry mark that the first
// crash's entry set: a mark seen after that is the second fault's.
std::atomic<bool> gKeptMarkCleared{false};
volatile unsigned char* gKeptEntered = nullptr;

// The first crash's post-crash callback: its log is written, and the process
// ends only once this returns. It waits for the second fault to reach the
// handler, so that a second thread that a busy machine runs late still
// faults before the end (a guard of 20 s only stops a fault that never comes).
void holdTheEndUntilTheSecondFault(siginfo_t*, ucontext_t*, void*) {
    const int64_t giveUp = keptNanoseconds() + int64_t(20) * 1000000000;
    while (!(gKeptMarkCleared.load() && *gKeptEntered != 0) && keptNanoseconds() < giveUp) {
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
}

// A second thread faults while the first crash is written (made to: it
// faults once the first crash has taken hold, and it cannot be stopped, for
// it blocks the stop signal): it waits for the end, and the log is the first
// crash's, whole. The crash handler's entry mark, cleared once the first crash
// has taken hold, shows that the second fault reached the handler.
TEST_F(RZCrashLogKept, ASecondCrashWhileTheFirstIsWrittenWaitsForTheEnd) {
    const std::string stampPath = platform::appendPathComponent(home_.path(), "hold-stamp");
    auto* secondEntered = static_cast<volatile unsigned char*>(
        mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(secondEntered, MAP_FAILED);
    *secondEntered = 0;
    static int stamp = -1;
    gKeptEntered = secondEntered;
    const int status = crashAChild(rzkeptNullWrite, [&] {
        stamp = open(stampPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (stamp < 0) _exit(92);
        rzcrash_set_crash_hold_stamp(stamp);
        rzcrash_set_crash_entry_mark(gKeptEntered, nullptr);
        rzcrash_set_crash_callbacks(nullptr, holdTheEndUntilTheSecondFault);
        std::atomic<bool> blocking{false};
        platform::startThread([&blocking] {
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, rzcrash_suspend_signal());
            pthread_sigmask(SIG_BLOCK, &stop, nullptr);
            blocking.store(true);
            struct stat info {};
            while (fstat(stamp, &info) == 0 && info.st_size == 0) {
                struct timespec pause = {0, 100000};
                nanosleep(&pause, nullptr);
            }
            // The first crash's entry set the mark; only the second's sets it again.
            *gKeptEntered = 0;
            gKeptMarkCleared.store(true);
            rzkeptDivide();
        }).detach();
        while (!blocking.load()) sched_yield();
    });
    const bool secondDidFault = *secondEntered != 0;
    munmap(const_cast<unsigned char*>(secondEntered), 1);
    ASSERT_TRUE(secondDidFault) << "the second thread's fault reached the crash handler while the first crash was "
                                   "written";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
        << "the first crash ends the process: " << rzcrashtest::describeStatus(status);
    ASSERT_EQ(reporter_.pendingCrashReportPaths().size(), 1u) << "one log";
    DecodedLog log(*reporter_.loadPendingCrashReportData());
    const auto* thread = expectKeptCrashedThread(log);
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(log.report->signal->name, "SIGSEGV");
    const uint64_t first = uint64_t(uintptr_t(&rzkeptNullWrite));
    EXPECT_TRUE(thread->frames[0]->pc >= first && thread->frames[0]->pc < first + 0x40) << "the first crash's thread";
}

// The writer meets a second fault in memory the crash damaged: what it was
// writing then is taken back and the log goes on, so the first fault (its
// signal and address, the crashed thread's registers and frame) is always
// kept, and the log still decodes.
struct KeptDamage {
    const char* name;
    void (*damage)();
    bool crashedStackWalked;  // the damage spares the crashed thread's stack walk
};

const KeptDamage kKeptDamages[] = {
    {"an image's path",
     [] { rzcrash_image_list_next(rzcrash_shared_image_list(), nullptr)->name = reinterpret_cast<char*>(kKeptDamaged); },
     true},
    {"the links of the image list",
     [] {
         rzcrash_shared_image_list()->list->head = reinterpret_cast<rzcrash_async_list_node*>(kKeptDamaged);
     },
     false},
    {"the application's identifier",
     [] {
         rzcrash_shared_crash_context()->writer.application_info.app_identifier = reinterpret_cast<char*>(kKeptDamaged);
     },
     true},
};

TEST_F(RZCrashLogKept, TheWritersOwnFaultKeepsTheFirstFault) {
    for (const KeptDamage& d : kKeptDamages) {
        SCOPED_TRACE(d.name);
        while (reporter_.hasPendingCrashReport()) reporter_.purgePendingCrashReport();
        const int status = crashAChild(rzkeptNullWrite, d.damage);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
            << "the process ends by the first fault's signal: " << rzcrashtest::describeStatus(status);
        ASSERT_TRUE(reporter_.hasPendingCrashReport()) << "the crash left its log";
        const platform::Bytes bytes = *reporter_.loadPendingCrashReportData();
        EXPECT_NE(BITRZCrashReport::reportWithData(bytes), nullptr) << "a log the crash manager takes over and sends";
        DecodedLog log(bytes);
        const auto* thread = expectKeptCrashedThread(log);
        ASSERT_NE(thread, nullptr);
        EXPECT_STREQ(log.report->signal->name, "SIGSEGV");
        EXPECT_EQ(log.report->signal->address, uint64_t(gKeptNearNull)) << "the first fault's address";
        if (d.crashedStackWalked) {
            EXPECT_GE(thread->n_frames, 2u) << "the crashed thread's stack";
        }
    }
}

// The image the crash happened in is written first. When that write faults
// (the C library's path damaged, the crash inside it), the executable is
// named first instead, and every other image still follows: the one that
// cannot be written is not tried again, where its fault would end the images.
TEST_F(RZCrashLogKept, AnImageThatCannotBeWrittenLeavesOutOnlyItself) {
    rzcrash_image_list* images = rzcrash_shared_image_list();
    rzcrash_image_list_refresh(images);
    struct Listed {
        uint64_t address;
        std::string name;
    };
    std::vector<Listed> listed;
    for (rzcrash_image* image = rzcrash_image_list_next(images, nullptr); image != nullptr;
         image = rzcrash_image_list_next(images, image))
        listed.push_back({image->header_address, image->name});
    size_t libc = listed.size();
    for (size_t i = 0; i < listed.size() && libc == listed.size(); i++)
        if (listed[i].name.find("/libc.so") != std::string::npos) libc = i;
    ASSERT_LT(libc, listed.size()) << "the C library is listed";
    ASSERT_LT(libc + 1, listed.size()) << "images follow it, which a fault on it would lose";

    const int status = crashAChild(rzkeptFaultInTheCLibrary, [] {
        rzcrash_image_list* list = rzcrash_shared_image_list();
        for (rzcrash_image* image = rzcrash_image_list_next(list, nullptr); image != nullptr;
             image = rzcrash_image_list_next(list, image))
            if (std::strstr(image->name, "/libc.so") != nullptr) image->name = reinterpret_cast<char*>(kKeptDamaged);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << rzcrashtest::describeStatus(status);
    ASSERT_TRUE(reporter_.hasPendingCrashReport()) << "the crash left its log";
    DecodedLog log(*reporter_.loadPendingCrashReportData());
    ASSERT_TRUE(log.complete) << "the strict reader takes the log";
    ASSERT_EQ(log.crashedThreads().size(), 1u);
    ASSERT_GT(log.report->n_binary_images, 0u);
    EXPECT_EQ(log.report->binary_images[0]->base_address, listed[0].address) << "the executable comes first";
    for (size_t i = 0; i < listed.size(); i++) {
        SCOPED_TRACE(listed[i].name);
        size_t found = 0;
        for (size_t j = 0; j < log.report->n_binary_images; j++)
            found += log.report->binary_images[j]->base_address == listed[i].address;
        EXPECT_EQ(found, i == libc ? 0u : 1u);
    }
}

// Fills the disk of the reporter's folder in this process only: a small file
// system mounted there in a mount namespace of the process's own. False when
// none can be mounted here.
bool mountASmallDiskOnKept(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

// Whether not one more byte fits on the disk of the folder.
bool fillTheKeptDisk(const std::string& folder) {
    const std::string filler = platform::appendPathComponent(folder, "filler");
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const char page[4096] = {};
    while (write(fd, page, sizeof page) > 0) {
    }
    while (write(fd, page, 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

// The room of a log is taken while the disk has it: a crash on a disk that
// has filled up since the reporter was enabled still leaves its whole log.
TEST_F(RZCrashLogKept, ACrashOnAFullDiskLeavesItsLog) {
    const std::string folder = reporter_.crashReportDirectory();
    const std::string kept = platform::appendPathComponent(home_.path(), "kept.rzcrash");
    // The disk lives only in the child's mount namespace: the child crashes a
    // grandchild on it and copies what it left to where the test sees it.
    const int status = rzcrashtest::runInChild([&] {
        if (!mountASmallDiskOnKept(folder)) _exit(77);
        const int crash = crashAChild(rzkeptNullWrite, [&] {
            if (!fillTheKeptDisk(folder)) _exit(78);
        });
        if (!WIFSIGNALED(crash) || WTERMSIG(crash) != SIGSEGV) _exit(79);
        const auto paths = reporter_.pendingCrashReportPaths();
        if (paths.size() != 1) _exit(80);
        const auto bytes = platform::readFile(paths[0]);
        if (!bytes || !platform::writeFileAtomically(kept, *bytes)) _exit(81);
        _exit(0);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no file system can be mounted here";
    ASSERT_TRUE(WIFEXITED(status)) << rzcrashtest::describeStatus(status);
    ASSERT_NE(WEXITSTATUS(status), 78) << "the disk could not be filled";
    ASSERT_NE(WEXITSTATUS(status), 79) << "the crash did not end the process by its signal";
    ASSERT_NE(WEXITSTATUS(status), 80) << "the crash on a full disk left no log";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    DecodedLog log(*platform::readFile(kept));
    ASSERT_NE(expectKeptCrashedThread(log), nullptr);
    EXPECT_GT(log.report->n_binary_images, 0u) << "the whole log, to its images";
}

// ---- std::terminate while the allocator's lock is held ---------------------------------

// The crash in a child process of its own, started with the per-thread cache
// of the allocator switched off (so that any allocation waits for the lock):
// a thread holds the allocator's lock for good (malloc_stats prints under it,
// into a pipe nobody reads), and then an exception leaves a noexcept function.
[[noreturn]] void rethrowKeptThroughNoexcept() noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
    throw;
#pragma GCC diagnostic pop
}

// The child's exit status when the holder never got to write() (the test
// then fails on it instead of passing without the lock held).
constexpr int kKeptHolderNeverWrote = 93;

// Until the thread waits in write() (it holds the lock then), by raw calls
// on a path made beforehand: the caller may not allocate any more. False
// when it never did within a minute.
bool waitUntilKeptHolderWrites(const char* path) {
    const int64_t giveUp = keptNanoseconds() + int64_t(60) * 1000000000;
    while (keptNanoseconds() < giveUp) {
        char text[32] = {};
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t n = read(fd, text, sizeof text - 1);
            close(fd);
            // The line starts with the number of the system call, then a space.
            long call = 0;
            ssize_t digits = 0;
            while (digits < n && text[digits] >= '0' && text[digits] <= '9') call = call * 10 + (text[digits++] - '0');
            if (digits > 0 && digits < n && text[digits] == ' ' && call == SYS_write) return true;
        }
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

testsupport::ChildRole terminateWhileTheAllocatorIsLocked("rzcrash-terminate-while-the-allocator-is-locked", [] {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    BITRZCrashReporter reporter(kKeptIdentifier, "5", nullptr);
    if (!reporter.enableCrashReporter()) return 90;
    int out[2];
    if (pipe2(out, O_NONBLOCK) != 0) return 92;
    static const char page[4096] = {};
    while (write(out[1], page, sizeof page) > 0) {
    }
    while (write(out[1], page, 1) > 0) {
    }
    fcntl(out[1], F_SETFL, 0);
    dup2(out[1], STDERR_FILENO);

    static std::atomic<pid_t> holder{0};
    static std::atomic<bool> lockNow{false};
    platform::startThread([] {
        holder.store(pid_t(syscall(SYS_gettid)));
        while (!lockNow.load()) {
        }
        malloc_stats();
    }).detach();
    while (holder.load() == 0) sched_yield();
    const std::string syscallFile = "/proc/self/task/" + std::to_string(holder.load()) + "/syscall";
    try {
        throw std::runtime_error("the allocator is taken");
    } catch (...) {
        lockNow.store(true);
        if (!waitUntilKeptHolderWrites(syscallFile.c_str())) _exit(kKeptHolderNeverWrote);
        rethrowKeptThroughNoexcept();
    }
    return 91;
});

TEST_F(RZCrashLogKept, TerminateWhileAnotherThreadHoldsTheAllocatorsLockIsLogged) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
    environment.push_back("VNH_TEST_CHILD_ROLE=rzcrash-terminate-while-the-allocator-is-locked");
    environment.push_back("GLIBC_TUNABLES=glibc.malloc.tcache_count=0");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = rzcrashtest::executablePath();
    char* argv[] = {self.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // A guard only: the crash takes a moment; a path that allocates waits for ever.
    int status = 0;
    const int64_t giveUp = keptNanoseconds() + int64_t(120) * 1000000000;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (keptNanoseconds() > giveUp) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the path from terminate to the log waited for the allocator's lock";
        }
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kKeptHolderNeverWrote)
        << "the thread that was to hold the allocator's lock never waited in write()";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << rzcrashtest::describeStatus(status);
    ASSERT_TRUE(reporter_.hasPendingCrashReport()) << "the crash left its log";
    DecodedLog log(*reporter_.loadPendingCrashReportData());
    ASSERT_TRUE(log.complete);
    EXPECT_STREQ(log.report->signal->name, "SIGABRT");
    EXPECT_EQ(log.crashedThreads().size(), 1u);
    ASSERT_NE(log.report->exception, nullptr);
    EXPECT_STREQ(log.report->exception->name, "std::runtime_error");
    EXPECT_STREQ(log.report->exception->reason, "the allocator is taken");
    EXPECT_GT(log.report->exception->n_frames, 0u);
}

}  // namespace
