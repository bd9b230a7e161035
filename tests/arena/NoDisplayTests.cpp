// `expeditions` with no subcommand where no display can be opened (none is
// named, or nothing answers at the one named): one clear line that names
// `expeditions arena`, exit status 1, and nothing left behind: the home is not
// locked, the app does not linger.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace {

struct AppRun {
    int status = -1;
    std::string errors;
};

// Only ends a run that hangs (the fault itself): no timing is asserted.
constexpr int kGuardMilliseconds = 120000;

// The app with the given arguments, in an environment without any display
// but the one given ("NAME=value", or nothing).
AppRun runWithoutDisplay(std::vector<std::string> words, const std::string& home, const std::string& display = "") {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "HOME=", "VNH_HOME=", "XDG_DATA_HOME="})
            if (entry.rfind(name, 0) == 0) goto skip;
        environment.push_back(entry);
    skip:;
    }
    environment.push_back("HOME=" + home);
    if (!display.empty()) environment.push_back(display);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    words.insert(words.begin(), VNH_EXPEDITIONS_BINARY);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    AppRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[512];
        ssize_t n = 1;
        pollfd errors{pipeFds[0], POLLIN, 0};
        while (n > 0 && ::poll(&errors, 1, kGuardMilliseconds) == 1 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.errors.append(buffer, size_t(n));
        if (n > 0) {
            ::kill(pid, SIGKILL);
            run.errors += "[still running, killed]";
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(pipeFds[0]);
    return run;
}

TEST(NoDisplay, TheAppSaysSoInOneLineNamingTheArenaAndEnds) {
    // A display number no X server of ours takes (test servers pick the lowest
    // free ones): the X server not up yet, or a stale variable over ssh.
    const struct {
        const char* name;
        std::string display;
        const char* says;
    } environments[] = {
        {"no display named", "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"nothing answers at the display", "DISPLAY=:32747", "no display answers at DISPLAY=:32747"},
    };
    for (const auto& environment : environments) {
        for (bool withDocument : {false, true}) {
            SCOPED_TRACE(std::string(environment.name) + (withDocument ? ", a document" : ", no arguments"));
            testsupport::TempDir home;
            const std::string document = home.path() + "/GameData.vnhbugreport";
            std::ofstream(document) << "report";
            const AppRun run =
                runWithoutDisplay(withDocument ? std::vector<std::string>{document} : std::vector<std::string>{},
                                  home.path(), environment.display);
            EXPECT_EQ(run.status, 1) << run.errors;
            ASSERT_FALSE(run.errors.empty());
            EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
            EXPECT_NE(run.errors.find(environment.says), std::string::npos) << run.errors;
            EXPECT_NE(run.errors.find("expeditions arena"), std::string::npos) << run.errors;
            // The home was never taken.
            EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local/share/expeditions/Library/expeditions.lock"));
        }
    }
}

}  // namespace
