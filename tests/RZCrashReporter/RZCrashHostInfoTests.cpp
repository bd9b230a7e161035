// The kernel version scanned from its release text.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "RZCrashReporter/Source/Setup/RZCrashHostInfo.h"
#include "platform/base/Log.h"

namespace {

// Checks the kernel version read from given release texts and from the running kernel. The table
// pairs each text with its expected numbers and whether a message is logged; the second test
// compares the major number with the one uname reports.
TEST(RZCrashHostInfo, ScansTheReleaseText) {
    struct Case {
        const char* release;
        RZCrashHostInfoVersion version;
        // True when the text does not start with three numbers: "14.5" still gives {14, 5, 0}, but
        // is logged as unexpected.
        bool complains;
    } cases[] = {
        {"13.0.0", {13, 0, 0}, false},
        {"6.1.0-18-amd64", {6, 1, 0}, false},
        {"14.5", {14, 5, 0}, true},
        {"22", {22, 0, 0}, true},
        {"no digits", {0, 0, 0}, true},
        {"", {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        platform::LogCapture capture;
        auto info = BITRZCrashHostInfo::hostInfoWithRelease(c.release);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->darwinVersion(), c.version) << c.release;
        EXPECT_EQ(capture.contains(std::string("Unexpected kern.osrelease string format: ") + c.release), c.complains)
            << c.release;
    }
}

TEST(RZCrashHostInfo, RunningKernel) {
    auto info = BITRZCrashHostInfo::currentHostInfo();
    ASSERT_NE(info, nullptr);
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(info->darwinVersion().major, std::stoull(u.release));
    EXPECT_GT(info->darwinVersion().major, 2u);
}

}  // namespace
