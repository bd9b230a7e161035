#include "platform/base/AppHome.h"

#include <gtest/gtest.h>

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
