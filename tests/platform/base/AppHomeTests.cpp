#include "platform/base/AppHome.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/Files.h"
#include "support/TestSupport.h"

namespace {

// Sets or clears an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous_) setenv(name_, previous_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace

TEST(AppHomeTest, FoldersLiveUnderVnhHomeAndAreCreated) {
    testsupport::TempHome home;
    EXPECT_EQ(platform::appHomeDirectory(), home.path());
    EXPECT_EQ(platform::documentsDirectory(), home.path() + "/Documents");
    EXPECT_EQ(platform::libraryDirectory(), home.path() + "/Library");
    EXPECT_EQ(platform::cachesDirectory(), home.path() + "/Library/Caches");
    EXPECT_EQ(platform::preferencesDirectory(), home.path() + "/Library/Preferences");
    for (const char* sub : {"/Documents", "/Library/Caches", "/Library/Preferences"})
        EXPECT_TRUE(platform::directoryExists(home.path() + sub)) << sub;
}

TEST(AppHomeTest, FallsBackToXdgDataHomeThenToHome) {
    testsupport::TempDir dir;
    ScopedEnv noVnh("VNH_HOME", nullptr);
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir.path() + "/xdg").c_str());
        EXPECT_EQ(platform::appHomeDirectory(), dir.path() + "/xdg/expeditions");
    }
    ScopedEnv relativeXdg("XDG_DATA_HOME", "relative/path");
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(platform::documentsDirectory(), dir.path() + "/.local/share/expeditions/Documents");
}

// One process at a time on a home: another process is told who holds it, and
// the home is free again once the holder lets go (or ends, however it ends).
TEST(AppHomeLockTest, AnotherProcessIsToldWhoHoldsTheHome) {
    testsupport::TempHome home;
    // What another process finds, as "<answer> <holder>".
    auto fromAnotherProcess = [] {
        int answer[2];
        if (pipe(answer) != 0) return std::string("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            close(answer[0]);
            platform::unlockAppHome();  // the copy of the parent's lock file it was born with
            long holder = 0;
            const platform::AppHomeLock state = platform::lockAppHome(&holder);
            const std::string out = std::to_string(int(state)) + " " + std::to_string(holder);
            _exit(write(answer[1], out.data(), out.size()) == ssize_t(out.size()) ? 0 : 1);
        }
        close(answer[1]);
        char buffer[64] = {};
        const ssize_t n = read(answer[0], buffer, sizeof buffer - 1);
        close(answer[0]);
        waitpid(child, nullptr, 0);
        return std::string(buffer, n > 0 ? size_t(n) : 0);
    };
    EXPECT_EQ(fromAnotherProcess(), std::to_string(int(platform::AppHomeLock::Taken)) + " 0");
    ASSERT_EQ(platform::lockAppHome(), platform::AppHomeLock::Taken);
    EXPECT_EQ(platform::lockAppHome(), platform::AppHomeLock::Taken);  // asked again in the same process
    EXPECT_EQ(fromAnotherProcess(),
              std::to_string(int(platform::AppHomeLock::HeldByAnother)) + " " + std::to_string(getpid()));
    {
        testsupport::TempHome other;  // another home is free all the same
        EXPECT_EQ(fromAnotherProcess(), std::to_string(int(platform::AppHomeLock::Taken)) + " 0");
    }
    platform::unlockAppHome();
    EXPECT_EQ(fromAnotherProcess(), std::to_string(int(platform::AppHomeLock::Taken)) + " 0");
}
