// The fixture of the tests that start the real app as a player does: the
// `expeditions` program in a process of its own, in a window on an X server of
// the test's own, in a fresh home, with its service SDK (and, where a test
// routes it, its game service) at a loopback stand-in, its sound into a file
// and its output into another. The helpers wait for its window (and keep a
// picture of the screen in the test's artifact folder) and for its end.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Files.h"
#include "support/ServiceServer.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "XWindowOfTheApp.h"

extern char** environ;

namespace screentest {

class AppProcessTest : public ::testing::Test {
protected:
    static constexpr int kScreenWidth = 800, kScreenHeight = 1200;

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

    // Asks `done` every `everySeconds` until it answers true; false when it
    // has not within `guardSeconds` (which only ends a wait that would hang).
    static bool waitFor(const std::function<bool()>& done, double guardSeconds, double everySeconds = 0.05) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return done();
            std::this_thread::sleep_for(std::chrono::duration<double>(everySeconds));
        }
        return true;
    }

    // What starting the app takes, made ahead (a forked child makes only
    // system calls): the app as a player starts it, on the test's display,
    // with its service at the loopback stand-in, its sound into a file and
    // its output into another. The extra environment comes after the rest.
    struct Launch {
        std::vector<std::string> environment;
        std::vector<char*> envp;
        std::string binary = VNH_EXPEDITIONS_BINARY;
        std::vector<std::string> arguments;
        std::vector<char*> argv;
        std::string output;
    };
    std::unique_ptr<Launch> launch(const std::vector<std::string>& extraEnvironment = {},
                                   const std::vector<std::string>& arguments = {}) const {
        auto l = std::make_unique<Launch>();
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const char* name : {"VNH_SDK_SERVER_URL=", "VNH_GAME_SERVICE=", "SDL_AUDIODRIVER=", "SDL_DISKAUDIOFILE="})
                replaced = replaced || entry.rfind(name, 0) == 0;
            if (!replaced) l->environment.push_back(entry);
        }
        l->environment.push_back("VNH_SDK_SERVER_URL=" + service.baseURL());
        l->environment.push_back("SDL_AUDIODRIVER=disk");
        l->environment.push_back("SDL_DISKAUDIOFILE=" + home.path() + "/sound.raw");
        l->environment.insert(l->environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        for (auto& entry : l->environment) l->envp.push_back(entry.data());
        l->envp.push_back(nullptr);
        l->arguments = arguments;
        l->argv = {l->binary.data()};
        for (auto& argument : l->arguments) l->argv.push_back(argument.data());
        l->argv.push_back(nullptr);
        l->output = home.path() + "/app-output.txt";
        return l;
    }
    std::string appOutput() const { return platform::readTextFile(home.path() + "/app-output.txt").value_or(""); }

    void startApp(const std::vector<std::string>& extraEnvironment = {}, const std::vector<std::string>& arguments = {}) {
        const auto l = launch(extraEnvironment, arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, l->output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&app, l->binary.c_str(), &actions, nullptr, l->argv.data(), l->envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
    }

    // Ends the app from outside, as the desktop does when the player closes it.
    void endTheApp() {
        kill(app, SIGKILL);
        int status = 0;
        waitForTheEnd(&status);
    }

    // The whole screen, written to the artifact folder as a PNG: the number
    // of its pixels that are not black (the bare X screen is black).
    size_t grabScreen(const std::string& name) {
        const std::string png = std::string(VNH_TEST_ARTIFACT_DIR) + "/" + name;
        const std::string command = "ffmpeg -nostdin -loglevel error -f x11grab -video_size " +
                                    std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + " -i " +
                                    std::getenv("DISPLAY") + " -frames:v 1 -y " + testsupport::shellQuoted(png) +
                                    " -frames:v 1 -f rawvideo -pix_fmt gray pipe:1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return 0;
        size_t lit = 0;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            for (size_t i = 0; i < n; i++) lit += buffer[i] != 0;
        pclose(pipe);
        return lit;
    }

    // Until the app's window shows more than a bare screen; when it does not,
    // what was seen: the window or not, the screen, and whether the app ended
    // meanwhile (how, and its output). The window is looked for first: the X
    // server answers that at once, while a picture of the screen starts a
    // program and has the server read the whole screen, which twice a second
    // is enough of beside a starting app.
    ::testing::AssertionResult waitForTheWindow(const std::string& picture) {
        size_t lit = 0;
        int status = 0;
        bool ended = false, window = false;
        const auto endedMeanwhile = [&] {
            ended = app > 0 && waitpid(app, &status, WNOHANG) == app;
            if (ended) app = -1;
            return ended;
        };
        XWindowWatch watch;
        window = waitFor([&] { return watch.hasWindowOf(app) || endedMeanwhile(); }, 120, 0.2) && !ended;
        const bool shown = window && waitFor(
                                         [&] {
                                             lit = grabScreen(picture);
                                             return lit > size_t(kScreenWidth * 100) || endedMeanwhile();
                                         },
                                         120, 0.5) &&
                           !ended;
        if (shown) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the app's window did not come up: ";
        if (!window) failure << "no window of the app on the display";
        else failure << "its window lit " << lit << " pixels of the screen (" << picture << ")";
        if (ended && WIFEXITED(status)) failure << "; the app exited with status " << WEXITSTATUS(status);
        if (ended && WIFSIGNALED(status)) failure << "; the app was ended by signal " << WTERMSIG(status);
        return failure << "\n" << appOutput();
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

    testsupport::XvfbServer xvfb;
    testsupport::TempHome home;
    testsupport::ServiceServer service;
    pid_t app = -1;
};

}  // namespace screentest
