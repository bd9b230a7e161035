// `expeditions` with no subcommand where no display can be opened: one clear
// line that names `expeditions arena`, and a failing exit status.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// The app with the given arguments and an environment without any display.
AppRun runWithoutDisplay(std::vector<std::string> words, const std::string& home) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "HOME="})
            if (entry.rfind(name, 0) == 0) goto skip;
        environment.push_back(entry);
    skip:;
    }
    environment.push_back("HOME=" + home);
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
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.errors.append(buffer, size_t(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(pipeFds[0]);
    return run;
}

TEST(NoDisplay, TheAppSaysSoInOneLineNamingTheArenaAndFails) {
    testsupport::TempDir home;
    const std::string document = home.path() + "/GameData.vnhbugreport";
    std::ofstream(document) << "report";
    for (const auto& words : {std::vector<std::string>{}, std::vector<std::string>{document}}) {
        SCOPED_TRACE(words.empty() ? "no arguments" : "a document");
        const AppRun run = runWithoutDisplay(words, home.path());
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.status, -1) << "did not start";
        ASSERT_FALSE(run.errors.empty());
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_NE(run.errors.find("expeditions arena"), std::string::npos) << run.errors;
    }
}

}  // namespace
