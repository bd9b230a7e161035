/*
 * Drives the reporter through its public calls: where its folders lie, a pending report from
 * missing to purged, live reports of the calling or another thread, and the single enable a
 * process gets. Tests that build a reporter make a TempHome first, and those that take live
 * reports also set TMPDIR, so leftover files can be counted. Live reports are decoded and compared
 * with the threads that really run. Enabling changes signal actions and the terminate handler for
 * the whole process, so it happens in a child; CHILD_CHECK ends that child with 100 and
 * expectCleanExit reads its status in the parent.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashLogTestSupport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "support/TestSupport.h"

namespace {

using rzcrashtest::DecodedLog;
using rzcrashtest::DeepThread;
using testsupport::TempDir;
using testsupport::TempHome;

// Points TMPDIR somewhere for the object's lifetime.
class TemporaryFolder {
public:
    // The old value is copied before setenv, because the pointer from getenv may not survive the
    // change.
    explicit TemporaryFolder(const std::string& path) {
        if (const char* old = getenv("TMPDIR")) previous_ = old;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolder() {
        // An empty previous_ stands for "was not set", so a TMPDIR that was set but empty is also
        // removed at the end.
        if (previous_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", previous_.c_str(), 1);
    }

private:
    std::string previous_;
};

// A folder that cannot be opened counts as 0 entries, the same as an empty one, so a caller that
// expects 0 has to know that the folder exists.
size_t entriesIn(const std::string& path) {
    size_t count = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") count++;
        closedir(dir);
    }
    return count;
}

// The mask strips the file type and keeps the permission bits: a folder's 040755 becomes 0755. A
// path that cannot be read gives 0, which no expected mode here equals.
mode_t permissionsOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Checks inside a forked child: the first failure ends the child with its line number.
#define CHILD_CHECK(condition)                                                         \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "child check failed (line %d): %s\n", __LINE__, #condition); \
            _exit(100);                                                                \
        }                                                                              \
    } while (0)

// WEXITSTATUS means something only after a normal exit, so death by a signal is told apart first.
// The ASSERT returns from this helper alone; the calling test goes on.
void expectCleanExit(int status) {
    ASSERT_TRUE(WIFEXITED(status)) << rzcrashtest::describeStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check in the child failed (see its output)";
}

bool installedByRegistry(int signo) {
    struct sigaction action;
    sigaction(signo, nullptr, &action);
    // The flag is checked along with the pointer, because sa_sigaction is the member in use only
    // when SA_SIGINFO is set.
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == rzcrash_signal_action;
}

// Each slash of the identifier becomes an underscore, so "com.example/game/x" names one folder,
// com.example_game_x, and not three nested ones.
TEST(BITRZCrashReporter, FoldersLiveUnderTheAppsCachesWithSlashesReplaced) {
    TempHome home;
    BITRZCrashReporter reporter("com.example/game/x", "3", nullptr);
    std::string folder = home.path() + "/Library/Caches/com.razere.RZCrashReporter/com.example_game_x";
    EXPECT_EQ(reporter.crashReportDirectory(), folder);
    EXPECT_EQ(reporter.queuedCrashReportDirectory(), folder + "/queued_reports");
    EXPECT_EQ(reporter.crashReportPath(), folder + "/live_report.rzcrash");
    // A null configuration in the constructor is replaced by a default one, which can be read back
    // with both settings at 0.
    EXPECT_EQ(reporter.configuration()->signalHandlerType(), 0u);
    EXPECT_EQ(reporter.configuration()->symbolicationStrategy(), 0u);
}

TEST(BITRZCrashReporter, IdentifierAndVersionComeFromTheBundle) {
    TempHome home;
    TempDir bundleDir;
    {
        // The stream lives in a block of its own, so it is flushed and closed before the bundle
        // reads the folder.
        std::ofstream info(bundleDir.path() + "/Info.plist");
        info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\"><dict>"
                "<key>CFBundleIdentifier</key><string>com.example.expeditions</string>"
                "<key>CFBundleVersion</key><string>17</string>"
                "</dict></plist>\n";
    }
    platform::Bundle bundle(bundleDir.path());
    BITRZCrashReporter reporter(bundle, nullptr);
    EXPECT_EQ(reporter.applicationIdentifier(), "com.example.expeditions");
    EXPECT_EQ(reporter.applicationVersion(), "17");
}

TEST(BITRZCrashReporter, BundleWithoutIdentifierOrVersionFallsBackWithWarnings) {
    TempHome home;
    TempDir bundleDir;
    platform::Bundle bundle(bundleDir.path());
    // The capture has to exist before the reporter does, since both warnings are logged while the
    // constructor looks up identifier and version.
    platform::LogCapture capture;
    BITRZCrashReporter reporter(bundle, nullptr);
    // The two fallbacks differ: a missing identifier becomes the process name, while a missing
    // version stays empty.
    EXPECT_EQ(reporter.applicationIdentifier(), program_invocation_short_name);
    EXPECT_EQ(reporter.applicationVersion(), "");
    EXPECT_TRUE(capture.contains(std::string("[RZCrashReporter] Warning -- bundle identifier, using process name ") +
                                 program_invocation_short_name));
    EXPECT_TRUE(capture.contains("[RZCrashReporter] Warning -- bundle version unavailable"));
}

// Walks one report through its whole life. A missing report is an ordinary state that shows as
// ENOENT in the system's own domain, both when loading before anything was written and when
// purging a second time.
TEST(BITRZCrashReporter, PendingReportIsFoundLoadedAndPurged) {
    TempHome home;
    BITRZCrashReporter reporter("com.example.app", "1", nullptr);
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    platform::Error error;
    EXPECT_FALSE(reporter.loadPendingCrashReportData(&error).has_value());
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error.code, ENOENT);

    // Both folders must exist before the report can be written by hand below, as building a
    // reporter does not create them.
    ASSERT_TRUE(reporter.populateCrashReportDirectory());
    EXPECT_EQ(permissionsOf(reporter.crashReportDirectory()), mode_t(0755));
    EXPECT_EQ(permissionsOf(reporter.queuedCrashReportDirectory()), mode_t(0755));
    // Loading hands back the raw bytes without decoding them, so this content need not be a
    // readable log; the zero at the end must survive too.
    platform::Bytes content = {'r', 'z', 'c', 'r', 'a', 's', 'h', 1, 0x4A, 0};
    ASSERT_TRUE(platform::writeFileAtomically(reporter.crashReportPath(), content));
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    EXPECT_EQ(reporter.loadPendingCrashReportData(), content);

    EXPECT_TRUE(reporter.purgePendingCrashReport());
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
    EXPECT_EQ(error.code, ENOENT);
}

// Only the lowest two bits pass through: 4 is binary 100 and gives 0, 7 is 111 and gives 3, and a
// value with all 64 bits set gives 3 as well.
TEST(BITRZCrashReporter, SymbolicationStrategyKeepsTheLowTwoBits) {
    const std::pair<uint64_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 3}, {~0ull, 3}};
    for (auto [strategy, mapped] : cases)
        EXPECT_EQ(BITRZCrashReporter::mapToAsyncSymbolicationStrategy(strategy), mapped) << strategy;
}

// The live report's "crash" address is where it was asked for.
__attribute__((noinline)) std::optional<platform::Bytes> askForLiveReport(BITRZCrashReporter& reporter,
                                                                         platform::Error* error) {
    // This function is kept out of line so that it has an address of its own; the test then looks
    // for the reported address shortly after its start.
    return reporter.generateLiveReport(error);
}

TEST(BITRZCrashReporter, LiveReportOfTheCallingThread) {
    TempHome home;
    TempDir temporary;
    TemporaryFolder tmpdir(temporary.path());
    BITRZCrashReporter reporter("com.example.app", "5", nullptr);
    platform::Error error;
    auto data = askForLiveReport(reporter, &error);
    ASSERT_TRUE(data.has_value()) << error.description();
    // TMPDIR is a fresh folder here, so anything counted in it would have been left behind by the
    // report.
    EXPECT_EQ(entriesIn(temporary.path()), 0u) << "the temporary file is gone";

    DecodedLog log(*data);
    ASSERT_NE(log.report, nullptr);
    EXPECT_TRUE(log.complete);
    EXPECT_TRUE(log.report->report_info->user_requested);
    EXPECT_STREQ(log.report->application_info->version, "5");
    EXPECT_STREQ(log.report->signal->name, "SIGTRAP");
    EXPECT_STREQ(log.report->signal->code, "TRAP_TRACE");
    // The reported address must fall inside askForLiveReport, after its first byte and within
    // 0x100 bytes of it. If the function started at 0x1000, the accepted addresses would be 0x1001
    // to 0x10FF.
    uint64_t asked = uint64_t(uintptr_t(&askForLiveReport));
    EXPECT_GT(log.report->signal->address, asked);
    EXPECT_LT(log.report->signal->address, asked + 0x100);
    auto crashed = log.crashedThreads();
    // Even without a crash exactly one thread is marked as crashed: the one the report is about.
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0]->n_registers, 21u);
    EXPECT_GE(crashed[0]->n_frames, 2u);
}

TEST(BITRZCrashReporter, LiveReportOfAnotherThreadLeavesTheCallerOut) {
    TempHome home;
    TempDir temporary;
    TemporaryFolder tmpdir(temporary.path());
    // The second thread sits in a recursion of known depth, so its stack can be recognised in the
    // log: a depth of 5 must give at least 6 frames.
    DeepThread other(5);
    BITRZCrashReporter reporter("com.example.app", "5", nullptr);
    auto data = reporter.generateLiveReportWithThread(other.tid());
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(entriesIn(temporary.path()), 0u);

    DecodedLog log(*data);
    ASSERT_NE(log.report, nullptr);
    EXPECT_TRUE(log.complete);
    auto crashed = log.crashedThreads();
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0]->n_registers, 21u);
    EXPECT_GE(crashed[0]->n_frames, 6u) << "the other thread's recursion is walked";
    // Everyone but the caller: no thread of the log was captured by the caller's own registers.
    rzcrash_thread_t threads[RZCRASH_LOG_MAX_THREADS];
    size_t count = 0;
    // The threads are listed again after the report and compared with the log, so no thread may
    // start or end in between. With only the caller and the deep thread running, count is 2 and
    // the log must hold 1.
    rzcrash_task_threads(rzcrash_task_self(), threads, RZCRASH_LOG_MAX_THREADS, &count);
    EXPECT_EQ(log.report->n_threads, count - 1);
}

// A thread is kept off its processor past the stop's usual deadline (a
// real-time thread spins there: what a busy machine does to it by chance) and
// answers well within the stop's patience: it is waited for and its registers
// and stack are in the report, not left out. Whether the report is about that
// thread or about the caller.
TEST(BITRZCrashReporter, LiveReportWaitsForAThreadThatIsSlowToAnswer) {
    // The processors allowed at the start are kept, both to choose two of them and to give the
    // full set back after each pass.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    // With a single processor the spinning thread would also hold up the caller that makes the
    // report.
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors: one held, one for the report";
    auto onlyOn = [](int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        return set;
    };
    const cpu_set_t held = onlyOn(cpus[0]), spare = onlyOn(cpus[1]);
    auto nowNs = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    // The hold lasts four times the stop's usual timeout, turned from milliseconds into
    // nanoseconds: a timeout of 50 ms would give 200,000,000 ns.
    const int64_t holdNs = int64_t(RZCRASH_SUSPEND_TIMEOUT_MS) * 4 * 1000000;

    // The same slow thread is tried in both roles, because its registers are expected only when
    // the report is about it; in the other role its stack alone shows that it was waited for.
    for (bool aboutTheSlowThread : {true, false}) {
        SCOPED_TRACE(aboutTheSlowThread ? "the report is about the slow thread" : "the report is about the caller");
        // Real-time threads may use most of each period of the system's
        // real-time budget (0.95 s of every 1 s by default), then others run:
        // the previous row's hog used most of its period.
        if (!aboutTheSlowThread) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        TempHome home;
        TempDir temporary;
        TemporaryFolder tmpdir(temporary.path());
        BITRZCrashReporter reporter("com.example.app", "5", nullptr);
        DeepThread slow(5);
        // The slow thread is pinned to the processor that the hog will take, and the caller to the
        // other one. The slow thread is created first, so that its tid exists to be pinned.
        ASSERT_EQ(sched_setaffinity(slow.tid(), sizeof held, &held), 0);
        ASSERT_EQ(sched_setaffinity(0, sizeof spare, &spare), 0);
        // Zero means that the report has not been asked for yet, and the hog spins without a time
        // limit until this changes.
        std::atomic<int64_t> reportAskedAt{0};
        std::atomic<int> hogging{0};  // 1 spinning, -1 may not run in real time
        std::thread hog([&] {
            // It does not stop for the report itself (which would free the processor).
            sigset_t stop;
            // With the suspend signal blocked, the hog keeps spinning while the report stops the
            // other threads; stopping it would let the slow thread answer early.
            sigemptyset(&stop);
            sigaddset(&stop, rzcrash_suspend_signal());
            pthread_sigmask(SIG_BLOCK, &stop, nullptr);
            // A new thread inherits its creator's processors, here the spare one. The hog
            // therefore moves to the held processor before it spins, or it would hold up the
            // report itself.
            sched_setaffinity(0, sizeof held, &held);
            sched_param priority{};
            priority.sched_priority = 1;
            // Real-time scheduling usually needs a privilege. pthread_setschedparam returns an
            // error number instead of setting errno, so any nonzero result means refused. The -1
            // releases the waiting test, which then skips.
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) {
                hogging.store(-1);
                return;
            }
            hogging.store(1);
            // Until well past the stop's deadline, counted from the moment the
            // report was asked for (its stop begins after that).
            for (;;) {
                // Time counts only once the request is stamped, so a caller that is slow to begin
                // does not shorten the hold.
                const int64_t asked = reportAskedAt.load();
                if (asked != 0 && nowNs() - asked > holdNs) break;
            }
        });
        while (hogging.load() == 0) std::this_thread::yield();
        // Declared outside the branch because the results are checked only after the hog has
        // ended.
        std::optional<platform::Bytes> data;
        if (hogging.load() == 1) {
            // The stamp is written just before the call. Otherwise the hog would still see 0 and
            // never let go of the processor, and the report would wait for a thread that cannot
            // run.
            reportAskedAt.store(nowNs());
            data = aboutTheSlowThread ? reporter.generateLiveReportWithThread(slow.tid())
                                      : askForLiveReport(reporter, nullptr);
        }
        // Joining and restoring the processors come before every skip and assertion below. Those
        // return from the test, and destroying a thread that was not joined would end the process
        // through std::terminate.
        hog.join();
        sched_setaffinity(0, sizeof allowed, &allowed);
        if (hogging.load() != 1) GTEST_SKIP() << "this system lets no thread of the test run in real time";

        ASSERT_TRUE(data.has_value());
        DecodedLog log(*data);
        ASSERT_NE(log.report, nullptr);
        EXPECT_TRUE(log.complete);
        auto crashed = log.crashedThreads();
        ASSERT_EQ(crashed.size(), 1u);
        if (aboutTheSlowThread) {
            EXPECT_EQ(crashed[0]->n_registers, 21u) << "the slow thread's registers were taken";
            EXPECT_GE(crashed[0]->n_frames, 6u) << "the slow thread's recursion is walked";
        } else {
            // Only the crashed thread carries registers; the slow one's stack
            // shows it was stopped (the hog, which never stops, has none).
            size_t walked = 0;
            // The crashed thread, here the caller, is left out even if its own stack is deep. Of
            // the rest only the slow thread should reach 6 frames, so the count has to be exactly
            // 1.
            for (size_t i = 0; i < log.report->n_threads; i++)
                if (log.report->threads[i] != crashed[0] && log.report->threads[i]->n_frames >= 6) walked++;
            EXPECT_EQ(walked, 1u) << "the slow thread's recursion is walked";
        }
    }
}

TEST(BITRZCrashReporter, LiveReportWithoutATemporaryFolderFailsCleanly) {
    TempHome home;
    // The reporter does not create a missing temporary folder; the live report fails with it.
    TemporaryFolder tmpdir("/nonexistent-folder-for-live-reports");
    BITRZCrashReporter reporter("com.example.app", "5", nullptr);
    platform::Error error;
    EXPECT_FALSE(reporter.generateLiveReport(&error).has_value());
    // The failure has two layers: the reporter's own error with code 1, and beneath it the
    // system's ENOENT, which names the cause.
    EXPECT_EQ(error.domain, "RZCrashReporterErrorDomain");
    EXPECT_EQ(error.code, 1);
    platform::Error underlying;
    ASSERT_TRUE(rzcrash_underlying_error(error, &underlying));
    EXPECT_EQ(underlying.domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(underlying.code, ENOENT);
}

TEST(BITRZCrashReporter, LiveReportThatCannotBeWrittenWholeFailsAndLeavesNothing) {
    RZCRASH_SKIP_IN_SANITIZED_BUILDS();
    TempHome home;
    TempDir temporary;
    TemporaryFolder tmpdir(temporary.path());
    std::string folder = temporary.path();
    // The file size limit holds for a whole process, so it is set in a child, where it cannot cut
    // short what the test program itself writes. The folder's path is captured by value for that
    // child.
    expectCleanExit(rzcrashtest::runInChild([folder] {
        // Files of this process may not grow past 300 bytes: the log is cut short.
        signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so the reporter's own failure path runs.
        struct rlimit small = {300, 300};
        CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &small) == 0);
        BITRZCrashReporter reporter("com.example.app", "5", nullptr);
        platform::LogCapture capture;
        platform::Error error;
        CHILD_CHECK(!reporter.generateLiveReport(&error).has_value());
        // A log that cannot be written whole gives code 0, unlike the code 1 of a temporary file
        // that could not be created.
        CHILD_CHECK(error.domain == "RZCrashReporterErrorDomain" && error.code == 0);
        CHILD_CHECK(error.localizedDescription() == "Failed to write the crash report to disk");
        CHILD_CHECK(capture.contains("Write failed with error "));
        // The shortened file must be removed as well, though the report failed.
        CHILD_CHECK(entriesIn(folder) == 0);
    }));
}

TEST(BITRZCrashReporterEnable, SignalModeInstallsTheSixHandlersAndTheTerminateHandler) {
    RZCRASH_SKIP_IN_SANITIZED_BUILDS();
    TempHome home;
    expectCleanExit(rzcrashtest::runInChild([] {
        BITRZCrashReporter reporter("com.example.app", "1", nullptr);
        // Checked before enabling, so that the handlers found later are known to come from the
        // enable and not from the constructor.
        CHILD_CHECK(!installedByRegistry(SIGSEGV));
        platform::Error error;
        CHILD_CHECK(reporter.enableCrashReporter(&error));
        CHILD_CHECK(reporter.isEnabled());
        for (int signo : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP}) CHILD_CHECK(installedByRegistry(signo));
        // A signal outside the six keeps its action, which shows that the enable does not take
        // over every signal.
        CHILD_CHECK(!installedByRegistry(SIGUSR1));
        CHILD_CHECK(std::get_terminate() == rzcrash_uncaught_exception_handler);
        // Enabling also creates the folders, but no report file: a pending report would otherwise
        // appear after every start.
        CHILD_CHECK(platform::directoryExists(reporter.queuedCrashReportDirectory()));
        CHILD_CHECK(!reporter.hasPendingCrashReport());

        // The one enable of the process is used up, for this reporter as for any other.
        BITRZCrashReporter second("com.example.other", "1", nullptr);
        platform::Error again;
        CHILD_CHECK(!second.enableCrashReporter(&again));
        CHILD_CHECK(again.domain == "RZCrashReporterErrorDomain" && again.code == 3);
        CHILD_CHECK(again.localizedDescription() == "A RZCrashReporter instance has already been enabled");
        // Asking the same reporter again fails with code 3 too, and the handlers from the first
        // enable stay in place.
        CHILD_CHECK(!reporter.enableCrashReporter(&again) && again.code == 3);
        CHILD_CHECK(installedByRegistry(SIGSEGV));

        // Callbacks can be set only before enabling. Afterwards the call throws instead of
        // returning an error, and the message is compared letter for letter.
        bool threw = false;
        RZCrashReporterCallbacks callbacks = {0, nullptr, nullptr};
        try {
            reporter.setCrashCallbacks(&callbacks);
        } catch (const RZCrashReporterException& e) {
            threw = std::string(e.what()) == "The crash reporter has alread been enabled";
        }
        CHILD_CHECK(threw);
    }));
}

TEST(BITRZCrashReporterEnable, FailedFolderCreationStillUsesUpTheEnable) {
    RZCRASH_SKIP_IN_SANITIZED_BUILDS();
    TempHome home;
    // A file where the reporter's folder should be.
    ASSERT_TRUE(platform::createDirectory(home.path() + "/Library/Caches"));
    // A plain file takes the place of the folder, so creating anything beneath that path must fail
    // whatever rights the test runs with.
    ASSERT_TRUE(platform::writeFileAtomically(home.path() + "/Library/Caches/com.razere.RZCrashReporter",
                                              std::string_view("in the way")));
    expectCleanExit(rzcrashtest::runInChild([] {
        BITRZCrashReporter reporter("com.example.app", "1", nullptr);
        platform::Error error;
        CHILD_CHECK(!reporter.enableCrashReporter(&error));
        // The first failure passes on the system's own error. The second is code 3, which shows
        // that the enable is marked as used before the folders are made, so a caller cannot simply
        // try again.
        CHILD_CHECK(error.domain == "NSPOSIXErrorDomain");
        CHILD_CHECK(!installedByRegistry(SIGSEGV));
        CHILD_CHECK(!reporter.enableCrashReporter(&error));
        CHILD_CHECK(error.domain == "RZCrashReporterErrorDomain" && error.code == 3);
    }));
}

TEST(BITRZCrashReporterEnable, MachModeCannotEnableOnThisPlatform) {
    RZCRASH_SKIP_IN_SANITIZED_BUILDS();
    TempHome home;
    expectCleanExit(rzcrashtest::runInChild([] {
        // The configuration is handed over as a shared pointer; only its handler type differs from
        // the defaults.
        auto config = std::make_shared<BITRZCrashReporterConfig>(BITRZCrashReporterConfig::SignalHandlerTypeMach, 0);
        BITRZCrashReporter reporter("com.example.app", "1", config);
        platform::Error error;
        CHILD_CHECK(!reporter.enableCrashReporter(&error));
        CHILD_CHECK(error.domain == "RZCrashReporterErrorDomain" && error.code == 1);
        CHILD_CHECK(error.localizedDescription() == "Failed to instantiate the Mach exception server.");
        // Three errors are nested here: the reporter's code 1 with the description, another code 1
        // beneath it, and ENOTSUP at the bottom. Each level is unpacked with its own call.
        platform::Error underlying;
        CHILD_CHECK(rzcrash_underlying_error(error, &underlying));
        CHILD_CHECK(underlying.code == 1);
        platform::Error posix;
        CHILD_CHECK(rzcrash_underlying_error(underlying, &posix) && posix.code == ENOTSUP);
        // The failure comes after part of the work is done: SIGABRT already has the shared action
        // and keeps it, while SIGSEGV was never given one.
        CHILD_CHECK(installedByRegistry(SIGABRT));
        CHILD_CHECK(!installedByRegistry(SIGSEGV));
    }));
}

}  // namespace
