// The app's own crash, from the crash to the service: the real app in a real
// window on an X server of the test's own is crashed while its menu is up,
// with every thread it has (the graphics library's threads block every
// signal); its log lists every thread, with frames for all that can be
// stopped. Started again, the app sends the crash to a loopback stand-in of
// the service as a document an XML parser reads, and carries on with its
// menu; started on a full disk, it comes up all the same and keeps the log
// for a start with room. Pictures of the starts are written to the test's
// artifact folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "crash/BITCrashReportTextFormatter.h"
#include "crash/CrashUploadXml.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadStopSignal.h"
#include "screens/VNHAppDelegate.h"
#include "sdk/BITRazereHelper.h"
#include "AppProcessTest.h"

namespace {

// The threads of a process, and how many of them can be stopped (they leave
// the crash reporter's stop signal unblocked).
struct Threads {
    size_t all = 0;
    size_t stoppable = 0;
};

Threads threadsOf(pid_t pid) {
    Threads threads;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    const int stop = platform_thread_stop_signal();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            threads.all++;
            if (!((blocked >> (stop - 1)) & 1)) threads.stoppable++;
        }
    }
    return threads;
}

class WindowCrashReportTest : public screentest::AppProcessTest {
protected:
    // A crash meets the threads of SDL's GL framebuffer when the environment asks for it.
    void SetUp() override {
        xvfb.glx = true;
        AppProcessTest::SetUp();
    }

    // The logs of crashes the app left and has not sent, as text.
    static std::string pendingCrashes() {
        BITRZCrashReporter reporter(std::make_shared<BITRZCrashReporterConfig>());
        std::string text;
        for (const auto& path : reporter.pendingCrashReportPaths()) {
            platform::Error error;
            const auto data = platform::readFile(path);
            const auto report = data ? BITRZCrashReport::reportWithData(*data, &error) : nullptr;
            text += "\n" + path + ":\n" +
                    (report ? BITCrashReportTextFormatter::stringValueForCrashReport(*report, std::nullopt)
                            : "unreadable: " + error.localizedDescription());
        }
        return text;
    }

    // The app with the folder on a disk of its own that is full but for two
    // pages (the SDK's settings fit, a crash report does not): a small file
    // system mounted there in a mount namespace of the app's own. False when
    // no file system can be mounted here.
    bool startAppOnAFullDisk(const std::string& folder) {
        auto mountFullDisk = [folder] {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
                return false;
            return true;
        };
        // Whether it can be done at all, in a child that does nothing else.
        const pid_t probe = fork();
        if (probe == 0) _exit(mountFullDisk() ? 0 : 1);
        int status = 0;
        if (probe < 0 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;

        const auto l = launch();
        const std::string filler = folder + "/filler";
        static const char page[4096] = {};
        app = fork();
        if (app == 0) {
            if (!mountFullDisk()) _exit(70);
            int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) _exit(71);
            off_t written = 0;
            while (write(fd, page, sizeof page) == ssize_t(sizeof page)) written += off_t(sizeof page);
            if (ftruncate(fd, written - off_t(2 * sizeof page)) != 0) _exit(72);
            close(fd);
            int out = open(l->output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out < 0) _exit(73);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            execve(l->binary.c_str(), l->argv.data(), l->envp.data());
            _exit(74);
        }
        return app > 0;
    }

    // Crashes the app's main thread, as a fault would; the threads it had.
    Threads crashTheApp() {
        Threads threads = threadsOf(app);
        EXPECT_EQ(syscall(SYS_tgkill, app, app, SIGSEGV), 0);
        int status = 0;
        EXPECT_TRUE(waitForTheEnd(&status)) << "the crash did not end the app";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
        return threads;
    }

    // The one upload of a crash the service got, read as XML: its text report.
    std::string theUploadedReport() {
        const auto uploads = crashUploads();
        EXPECT_EQ(uploads.size(), 1u);
        if (uploads.empty()) return "";
        const auto* part = uploads[0].part("xml");
        EXPECT_NE(part, nullptr);
        if (part == nullptr) return "";
        const crashtest::ParsedXml xml = crashtest::parseXml(part->content);
        EXPECT_TRUE(xml.wellFormed) << xml.error;
        auto log = xml.text.find("log");
        return log == xml.text.end() ? "" : log->second;
    }

    void answerCrashUploads() {
        for (const char* identifier : {VNHBetaAppIdentifier, VNHLiveAppIdentifier})
            service.on("POST", "/api/2/apps/" + std::string(identifier) + "/crashes",
                       [](const testsupport::RecordedRequest&) {
                           return testsupport::Reply(201, "<plist version=\"1.0\"><dict/></plist>", "text/xml");
                       });
    }

    std::vector<testsupport::RecordedRequest> crashUploads() const {
        std::vector<testsupport::RecordedRequest> uploads;
        for (const auto& request : service.requests())
            if (request.method == "POST" && request.path.find("/crashes") != std::string::npos)
                uploads.push_back(request);
        return uploads;
    }
};

TEST_F(WindowCrashReportTest, WindowCrashOfTheAppIsSentAtItsNextStart) {
    answerCrashUploads();

    // First start: the menu comes up, then the main thread crashes. The
    // window is drawn through SDL's GL framebuffer, as the environment may
    // ask: the GL driver's threads block every signal, so the reporter meets
    // threads it cannot stop.
    startApp({"SDL_FRAMEBUFFER_ACCELERATION=opengl"});
    ASSERT_TRUE(waitForTheWindow("crash-report-first-start.png"));
    EXPECT_TRUE(crashUploads().empty()) << "nothing to send at a first start";
    {
        // The reserve taken at the first moment of the start is the one the
        // SDK's reporter writes into later: one process, one reserve.
        BITRZCrashReporter reporter(std::make_shared<BITRZCrashReporterConfig>());
        const std::filesystem::path live(reporter.crashReportPath());
        std::vector<std::string> reserves;
        for (const auto& entry : std::filesystem::directory_iterator(live.parent_path()))
            if (entry.path().filename().string().rfind(live.filename().string() + ".partial", 0) == 0)
                reserves.push_back(entry.path().filename().string());
        EXPECT_EQ(reserves, std::vector<std::string>{"live_report.rzcrash.partial"});
    }
    const Threads threads = crashTheApp();
    ASSERT_GT(threads.all, threads.stoppable) << "some threads block every signal";

    BITRZCrashReporter reporter(std::make_shared<BITRZCrashReporterConfig>());
    ASSERT_TRUE(reporter.hasPendingCrashReport()) << "the crash left its log";
    const auto log = reporter.loadPendingCrashReportData();
    ASSERT_TRUE(log);
    platform::Error error;
    const auto report = BITRZCrashReport::reportWithData(*log, &error);
    ASSERT_NE(report, nullptr) << error.localizedDescription();
    size_t withFrames = 0, crashed = 0;
    for (const auto& thread : report->threads()) {
        withFrames += !thread->stackFrames().empty();
        crashed += thread->crashed();
    }
    EXPECT_EQ(crashed, 1u);
    EXPECT_EQ(report->threads().size(), threads.all) << "every thread is listed";
    EXPECT_GE(withFrames, threads.stoppable) << "every thread that can be stopped has its stack";

    // Second start: the crash goes to the service, and the menu stays.
    startApp();
    ASSERT_TRUE(waitFor([&] { return !crashUploads().empty(); }, 120)) << "the crash was not sent\n" << appOutput();
    ASSERT_TRUE(waitForTheWindow("crash-report-after-sending.png"));
    const std::string text = theUploadedReport();
    EXPECT_NE(text.find("Exception Type:  SIGSEGV"), std::string::npos) << text;
    EXPECT_NE(text.find(" Crashed:\n"), std::string::npos) << text;
    EXPECT_TRUE(waitFor([&] { return !reporter.hasPendingCrashReport(); }, 30)) << "the log was taken over";
    int status = 0;
    EXPECT_EQ(waitpid(app, &status, WNOHANG), 0) << "the app runs on";
}

// Crashes are caught from the first moment of a start, before the window,
// the sound or the stores, and before the libraries' initialisers: a crash
// right after the app's first code caught crashes (asked for by the test's
// switch) leaves its log, and the next start sends it.
TEST_F(WindowCrashReportTest, WindowACrashInTheFirstMomentOfAStartIsSentAtTheNextStart) {
    answerCrashUploads();
    startApp({"VNH_CRASH_AT_START=1"});
    int status = 0;
    ASSERT_TRUE(waitForTheEnd(&status)) << "the crash did not end the app";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status << "\n" << appOutput();

    BITRZCrashReporter reporter(std::make_shared<BITRZCrashReporterConfig>());
    ASSERT_TRUE(reporter.hasPendingCrashReport()) << "the crash left its log";
    platform::Error error;
    const auto report = BITRZCrashReport::reportWithData(*reporter.loadPendingCrashReportData(), &error);
    ASSERT_NE(report, nullptr) << error.localizedDescription();
    EXPECT_EQ(report->signalInfo()->name(), "SIGSEGV");
    size_t crashed = 0;
    for (const auto& thread : report->threads()) crashed += thread->crashed();
    EXPECT_EQ(crashed, 1u);

    startApp();
    ASSERT_TRUE(waitFor([&] { return !crashUploads().empty(); }, 120)) << "the crash was not sent\n" << appOutput();
    ASSERT_TRUE(waitForTheWindow("crash-at-start-sent-at-the-next-start.png"));
    const std::string text = theUploadedReport();
    EXPECT_NE(text.find("Exception Type:  SIGSEGV"), std::string::npos) << text;
    const size_t crashedAt = text.find(" Crashed:\n");
    ASSERT_NE(crashedAt, std::string::npos) << text;
    // The loader called the crashing code, not the C library's start of main.
    const std::string stack = text.substr(crashedAt, text.find("\n\n", crashedAt) - crashedAt);
    EXPECT_NE(stack.find("ld-linux"), std::string::npos) << stack;
    EXPECT_TRUE(waitFor([&] { return !reporter.hasPendingCrashReport(); }, 30)) << "the log was taken over";
}

// The table started from the command line waits a while for the last crash's
// report to go out before it opens its game; a quit signal meanwhile ends that
// wait and the start, however long the service takes.
TEST_F(WindowCrashReportTest, WindowAQuitSignalWhileTheTableWaitsForTheLastCrashsReportEndsIt) {
    startApp({"VNH_CRASH_AT_START=1"});
    int status = 0;
    ASSERT_TRUE(waitForTheEnd(&status)) << "the crash did not end the app";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;

    for (const char* identifier : {VNHBetaAppIdentifier, VNHLiveAppIdentifier})
        service.stallOn("POST", "/api/2/apps/" + std::string(identifier) + "/crashes");
    // The service never answers while the app runs: left alone, the table
    // waits for it 20 s, from before it sends the report, then goes on.
    constexpr double kTheTablesWait = 20.0;
    startApp({}, {"play"});
    ASSERT_TRUE(waitFor([&] { return service.stalledRequestCount() > 0; }, 120))
        << "the table did not send the crash\n" << appOutput();
    // Measured from when the report reached the service: the table's wait
    // began a moment before (it was sending it), and how long the start took
    // before, or the test to notice, does not count (a busy machine stretches those).
    std::optional<std::chrono::steady_clock::time_point> sentAt;
    for (const auto& request : service.requests())
        if (request.path.find("/crashes") != std::string::npos && !sentAt) sentAt = request.arrived;
    ASSERT_TRUE(sentAt) << "no crash upload among the requests";
    const auto sent = *sentAt;
    ASSERT_EQ(kill(app, SIGTERM), 0);
    const auto asked = std::chrono::steady_clock::now();
    const bool ended = waitFor([&] {
        if (waitpid(app, &status, WNOHANG) != app) return false;
        app = -1;
        return true;
    }, 60);
    const auto seconds = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    const double sinceSent = seconds(sent), sinceAsked = seconds(asked);
    service.releaseStalls();
    ASSERT_TRUE(ended) << "the start waited on for the service\n" << appOutput();
    // Ended before its wait could have run out by itself: the signal ended
    // it. (Run out by itself, it would end 20 s after it began, less the
    // moment it took to send the report: a few seconds are left for that.)
    EXPECT_LT(sinceSent, kTheTablesWait - 5) << "ended " << sinceAsked << " s after the signal, " << sinceSent
                                         << " s after the report reached the service\n" << appOutput();
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
        << "status " << status << "\n" << appOutput() << "\nthe crash logs left:" << pendingCrashes();
}

// Started again on a full disk, the app comes up as ever and keeps the log of
// its crash; the start after that, with room, sends it.
TEST_F(WindowCrashReportTest, WindowCrashOnAFullDiskWaitsForTheNextStart) {
    answerCrashUploads();
    startApp();
    ASSERT_TRUE(waitForTheWindow("crash-report-before-full-disk.png"));
    crashTheApp();
    BITRZCrashReporter reporter(std::make_shared<BITRZCrashReporterConfig>());
    const auto log = reporter.loadPendingCrashReportData();
    ASSERT_TRUE(log) << "the crash left its log";

    const std::string sdkFolder = platform::appendPathComponent(platform::cachesDirectory(), kBITSDKFolderName);
    ASSERT_TRUE(platform::fileExists(sdkFolder)) << "made by the first start";
    if (!startAppOnAFullDisk(sdkFolder)) GTEST_SKIP() << "no file system can be mounted here";
    ASSERT_TRUE(waitFor([&] { return appOutput().find("the crash report cannot be written") != std::string::npos; }, 120))
        << appOutput();
    ASSERT_TRUE(waitForTheWindow("crash-report-full-disk.png")) << "the app comes up on a full disk";
    EXPECT_EQ(reporter.loadPendingCrashReportData(), log) << "the log waits, whole";
    endTheApp();
    EXPECT_TRUE(crashUploads().empty());

    startApp();
    ASSERT_TRUE(waitFor([&] { return !crashUploads().empty(); }, 120)) << "the crash was not sent\n" << appOutput();
    EXPECT_NE(theUploadedReport().find("Exception Type:  SIGSEGV"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return !reporter.hasPendingCrashReport(); }, 30));
}

}  // namespace
