// The tests' own environment: whoever runs them, in whatever language and
// with whatever the shell holds for the app, they see the same one
// (support/TestSupport.h, pinTestEnvironment).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"

extern char** environ;

namespace {

constexpr const char* kInnerRun = "VNH_TEST_ENVIRONMENT_INNER_RUN";

// What a developer's shell may hold: a German desktop's locale, the app
// pointed at a service of his own to try it, his own pictures folder.
const std::vector<std::string> kCallersVariables = {
    "LANG=de_DE.UTF-8",   "LC_ALL=de_DE.UTF-8",
    "LC_MESSAGES=de_DE.UTF-8", "LC_COLLATE=de_DE.UTF-8",
    "LANGUAGE=de:en",     "VNH_SDK_SERVER_URL=http://127.0.0.1:1/",
    "VNH_GAME_SERVICE=http://127.0.0.1:1/", "VNH_PLAYER_NAME=dev",
    "XDG_DATA_HOME=/nonexistent", "XDG_PICTURES_DIR=/nonexistent"};

// This executable run again on this one test, with those variables; what it
// finds is checked in there. Its exit status.
int runThisTestWithTheCallersVariables() {
    std::vector<std::string> variables = kCallersVariables;
    variables.push_back(std::string(kInnerRun) + "=1");
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(kCallersVariables.begin(), kCallersVariables.end(),
                                          [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        if (!replaced && name != std::string(kInnerRun) + "=") variables.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=TestEnvironment.IsTheSameWhateverTheCallersShellHolds";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TestEnvironment, IsTheSameWhateverTheCallersShellHolds) {
    if (std::getenv(kInnerRun)) {
        // Started by the run below: the caller's variables are gone.
        EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
        for (const std::string& variable : kCallersVariables) {
            const std::string name = variable.substr(0, variable.find('='));
            if (name == "LANG") continue;
            const char* value = std::getenv(name.c_str());
            EXPECT_FALSE(value) << name << "=" << value;
        }
        EXPECT_EQ(platform::Bundle::main().firstPreferredLocalization(), "en");
        return;
    }
    EXPECT_EQ(runThisTestWithTheCallersVariables(), 0)
        << "the run with the caller's variables failed (its output is above)";
}

}  // namespace
