// The tests' own locale: whoever runs them, in whatever language, they see
// the same one (support/TestSupport.h, pinLocaleEnvironment).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"

extern char** environ;

namespace {

constexpr const char* kInnerRun = "VNH_TEST_LOCALE_INNER_RUN";

// This executable run again on this one test, with a German desktop's locale
// variables; what it finds is checked in there. Its exit status.
int runThisTestWithAGermanLocale() {
    std::vector<std::string> variables = {std::string(kInnerRun) + "=1", "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8",
                                          "LC_MESSAGES=de_DE.UTF-8", "LC_COLLATE=de_DE.UTF-8", "LANGUAGE=de:en"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name != kInnerRun && name != "LANG" && name.rfind("LC_", 0) != 0 && name != "LANGUAGE")
            variables.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=TestLocale.IsTheSameWhateverTheCallersLocale";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TestLocale, IsTheSameWhateverTheCallersLocale) {
    if (std::getenv(kInnerRun)) {
        // Started by the run below: the German variables are gone.
        EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_COLLATE", "LANGUAGE"})
            EXPECT_EQ(std::getenv(name), nullptr) << name;
        EXPECT_EQ(platform::Bundle::main().firstPreferredLocalization(), "en");
        return;
    }
    EXPECT_EQ(runThisTestWithAGermanLocale(), 0) << "the run with a German locale failed (its output is above)";
}

}  // namespace
