// OpenSSL's exit handler frees its state (its random generator among it)
// while other threads may still be in a call: a quit that ends the app in the
// middle of a sign-in crashed it that way. The app's processes keep the
// state until they end instead. Seen from outside, with a preloaded library
// that notes the exit handlers OpenSSL's library registers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EnvironmentWithoutDisplay.h"
#include "support/TestSupport.h"

namespace {

#ifdef VNH_EXIT_HANDLER_LOG_LIBRARY

struct ExitHandlerRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string handlers;  // one line for each exit handler OpenSSL registered
};

// The program, with the library preloaded, no display and a home of its own.
ExitHandlerRun runNotingExitHandlers(const std::vector<std::string>& words) {
    testsupport::TempDir home;
    const std::string log = home.path() + "/exit-handlers";
    std::vector<std::string> environment = arenatest::environmentWithoutDisplay(home.path());
    std::string preload = VNH_EXIT_HANDLER_LOG_LIBRARY;
    // A stress run's hold of the start, preloaded already, stays.
    const auto before = std::find_if(environment.begin(), environment.end(),
                                     [](const std::string& entry) { return entry.rfind("LD_PRELOAD=", 0) == 0; });
    if (before != environment.end()) {
        preload += ":" + before->substr(11);
        environment.erase(before);
    }
    environment.push_back("LD_PRELOAD=" + preload);
    environment.push_back("VNH_EXIT_HANDLER_LOG=" + log);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvWords = words;
    std::vector<char*> argv;
    for (auto& word : argvWords) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ExitHandlerRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    run.handlers = text.str();
    return run;
}

TEST(ExitHandlers, AProgramThatSetsOpenSslUpAsUsualRegistersItsExitHandler) {
    // Without this the app's empty list below would prove nothing.
    const auto run = runNotingExitHandlers({VNH_OPENSSL_DEFAULT_START});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.handlers.find("libcrypto"), std::string::npos) << run.handlers;
}

TEST(ExitHandlers, TheAppLeavesOpenSslsStateToTheEndOfItsProcess) {
    // A start with no display goes through every library's initialiser and
    // the app's whole start up to its window, then ends with status 1.
    const auto run = runNotingExitHandlers({VNH_EXPEDITIONS_BINARY});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.handlers, "");
}

#else

TEST(ExitHandlers, TheAppLeavesOpenSslsStateToTheEndOfItsProcess) {
    GTEST_SKIP() << "AddressSanitizer's own exit handler interception hides OpenSSL's from a preloaded library";
}

#endif

}  // namespace
