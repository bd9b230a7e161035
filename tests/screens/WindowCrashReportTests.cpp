// The app's own crash, from the crash to the service: the real app in a real
// window on an X server of the test's own is crashed while its menu is up,
// with every thread it has (the graphics library's threads block every
// signal); its log lists every thread, with frames for all that can be
// stopped. Started again, the app sends the crash to a loopback stand-in of
// the service as a document an XML parser reads, and carries on with its
// menu. Pictures of both starts are written to the test's artifact folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "crash/CrashUploadXml.h"
#include "platform/base/Files.h"
#include "platform/base/ThreadStopSignal.h"
#include "screens/VNHAppDelegate.h"
#include "support/ServiceServer.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace {

constexpr int kScreenWidth = 800, kScreenHeight = 1200;

bool waitFor(const std::function<bool()>& done, double guardSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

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

class WindowCrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!xvfb.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
        std::filesystem::create_directories(VNH_TEST_ARTIFACT_DIR);
    }
    void TearDown() override {
        if (app > 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
        }
    }

    // The app as a player starts it, on the test's display, with its service
    // at the loopback stand-in and its sound into a file.
    void startApp() {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const char* name : {"VNH_SDK_SERVER_URL=", "VNH_GAME_SERVICE=", "SDL_AUDIODRIVER=", "SDL_DISKAUDIOFILE="})
                replaced = replaced || entry.rfind(name, 0) == 0;
            if (!replaced) environment.push_back(entry);
        }
        environment.push_back("VNH_SDK_SERVER_URL=" + service.baseURL());
        environment.push_back("SDL_AUDIODRIVER=disk");
        environment.push_back("SDL_DISKAUDIOFILE=" + home.path() + "/sound.raw");
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string binary = VNH_EXPEDITIONS_BINARY;
        char* argv[] = {binary.data(), nullptr};
        const std::string output = home.path() + "/app-output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&app, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
    }

    // The whole screen, written to the artifact folder as a PNG: the number
    // of its pixels that are not black (the bare X screen is black).
    size_t grabScreen(const std::string& name) {
        const std::string png = std::string(VNH_TEST_ARTIFACT_DIR) + "/" + name;
        const std::string command = "ffmpeg -nostdin -loglevel error -f x11grab -video_size " +
                                    std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + " -i " +
                                    std::getenv("DISPLAY") + " -frames:v 1 -y '" + png +
                                    "' -frames:v 1 -f rawvideo -pix_fmt gray pipe:1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return 0;
        size_t lit = 0;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            for (size_t i = 0; i < n; i++) lit += buffer[i] != 0;
        pclose(pipe);
        return lit;
    }

    // Until the app's window shows more than a bare screen.
    bool waitForTheWindow(const std::string& picture) {
        return waitFor([&] { return grabScreen(picture) > size_t(kScreenWidth * 100); }, 120);
    }

    bool waitForTheEnd(int* status) {
        return waitFor(
            [&] {
                if (waitpid(app, status, WNOHANG) != app) return false;
                app = -1;
                return true;
            },
            60);
    }

    std::vector<testsupport::RecordedRequest> crashUploads() const {
        std::vector<testsupport::RecordedRequest> uploads;
        for (const auto& request : service.requests())
            if (request.method == "POST" && request.path.find("/crashes") != std::string::npos)
                uploads.push_back(request);
        return uploads;
    }

    testsupport::XvfbServer xvfb;
    testsupport::TempHome home;
    testsupport::ServiceServer service;
    pid_t app = -1;
};

TEST_F(WindowCrashReportTest, WindowCrashOfTheAppIsSentAtItsNextStart) {
    // The service takes crash reports under either of the app's identifiers.
    for (const char* identifier : {VNHBetaAppIdentifier, VNHLiveAppIdentifier})
        service.on("POST", "/api/2/apps/" + std::string(identifier) + "/crashes", [](const testsupport::RecordedRequest&) {
            return testsupport::Reply(201, "<plist version=\"1.0\"><dict/></plist>", "text/xml");
        });

    // First start: the menu comes up, then the main thread crashes.
    startApp();
    ASSERT_TRUE(waitForTheWindow("crash-report-first-start.png")) << "the app's window did not come up";
    EXPECT_TRUE(crashUploads().empty()) << "nothing to send at a first start";
    const Threads threads = threadsOf(app);
    ASSERT_GT(threads.all, threads.stoppable) << "some threads block every signal";
    ASSERT_EQ(syscall(SYS_tgkill, app, app, SIGSEGV), 0);
    int status = 0;
    ASSERT_TRUE(waitForTheEnd(&status)) << "the crash did not end the app";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;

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
    ASSERT_TRUE(waitFor([&] { return !crashUploads().empty(); }, 120)) << "the crash was not sent";
    ASSERT_TRUE(waitForTheWindow("crash-report-after-sending.png"));
    const auto uploads = crashUploads();
    ASSERT_EQ(uploads.size(), 1u);
    const auto* part = uploads[0].part("xml");
    ASSERT_NE(part, nullptr);
    const crashtest::ParsedXml xml = crashtest::parseXml(part->content);
    ASSERT_TRUE(xml.wellFormed) << xml.error;
    const std::string& text = xml.text.at("log");
    EXPECT_NE(text.find("Exception Type:  SIGSEGV"), std::string::npos) << text;
    EXPECT_NE(text.find(" Crashed:\n"), std::string::npos) << text;
    EXPECT_TRUE(waitFor([&] { return !reporter.hasPendingCrashReport(); }, 30)) << "the log was taken over";
    EXPECT_EQ(waitpid(app, &status, WNOHANG), 0) << "the app runs on";
}

}  // namespace
