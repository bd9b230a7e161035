// Process facts from /proc: the running process, a missing one, and prepared
// /proc trees for names, start times and tracers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

#include "RZCrashReporter/Source/Setup/RZCrashProcessInfo.h"
#include "support/TestSupport.h"

namespace {

// Checks process facts against values known from elsewhere: system calls and /proc files for the
// test process itself, then small trees written by FakeProc. FakeProc::read passes its own
// directory as the root, so the reader takes the prepared files in place of the real /proc. A null
// result means the process could not be read, while an empty optional name leaves the other facts
// usable.
TEST(RZCrashProcessInfo, CurrentProcess) {
    auto info = BITRZCrashProcessInfo::currentProcessInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->processID(), getpid());
    EXPECT_EQ(info->parentProcessID(), getppid());
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    ASSERT_TRUE(info->processName().has_value());
    EXPECT_EQ(*info->processName(), comm);
    time_t now = time(nullptr);
    EXPECT_LE(info->startTime().tv_sec, now);
    // A wrong boot time or tick conversion would usually land outside this one-day window.
    EXPECT_GT(info->startTime().tv_sec, now - 24 * 3600) << "started recently";

    std::ifstream status("/proc/self/status");
    std::string line;
    bool traced = false;
    // The expected value is read from the kernel, so the test also holds under a debugger.
    // "TracerPid:" is 10 characters long, and stoi skips the tab after it.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) traced = std::stoi(line.substr(10)) != 0;
    EXPECT_EQ(info->isTraced(), traced);
}

TEST(RZCrashProcessInfo, MissingProcess) {
    // This number lies above the highest process ID Linux can hand out.
    EXPECT_EQ(BITRZCrashProcessInfo::initWithProcessID(2147483646), nullptr);
}

// A /proc tree with one process in it.
class FakeProc {
public:
    FakeProc(const std::string& comm, const std::string& tracer, const std::string& btime = "btime 1000\n") {
        // The directory must come first, because ofstream does not create missing directories.
        mkdir((dir_.path() + "/77").c_str(), 0755);
        // The start tick is field 22, counted in clock ticks. 250 * ticks per second / 100 is 2.5
        // seconds at any tick rate divisible by 2; with boot time 1000 that gives 1002 seconds and
        // 500000 microseconds.
        std::ofstream(dir_.path() + "/77/stat")
            << "77 (" << comm << ") S 12 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 "
            << 250 * sysconf(_SC_CLK_TCK) / 100 << " 1000 100 18446744073709551615\n";
        std::ofstream(dir_.path() + "/77/status") << "Name:\tx\nTracerPid:\t" << tracer << "\nUid:\t0\n";
        std::ofstream(dir_.path() + "/stat") << "cpu  1 2 3\n" << btime << "processes 5\n";
    }
    std::shared_ptr<BITRZCrashProcessInfo> read() { return BITRZCrashProcessInfo::initWithProcessID(77, dir_.path()); }
    std::string path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

TEST(RZCrashProcessInfo, PreparedProcesses) {
    struct Case {
        std::string comm;
        std::string tracer;
        std::optional<std::string> name;
        bool traced;
    } cases[] = {
        {"game", "0", "game", false},
        {"my game (beta)", "0", "my game (beta)", false},
        {"debugged", "4242", "debugged", true},
        {"abcdefghijklmn\xC3\xA4", "0", "abcdefghijklmn\xC3\xA4", false},
        {"abcdefghijklmno\xC3\xA4", "0", "abcdefghijklmno", false},
        {"\xC3", "0", std::nullopt, false},
        {"", "0", std::nullopt, false},
    };
    // The name may itself hold spaces and parentheses. Fourteen letters plus a two-byte character
    // make 16 bytes and stay whole; fifteen plus the same character make 17 and lose that
    // character entirely, not just half of it. A lone lead byte or an empty name gives no name.
    for (const auto& c : cases) {
        FakeProc proc(c.comm, c.tracer);
        auto info = proc.read();
        ASSERT_NE(info, nullptr) << c.comm;
        EXPECT_EQ(info->processID(), 77);
        EXPECT_EQ(info->parentProcessID(), 12);
        EXPECT_EQ(info->processName(), c.name) << c.comm;
        EXPECT_EQ(info->isTraced(), c.traced) << c.comm;
        EXPECT_EQ(info->startTime().tv_sec, 1002) << "boot time plus the start tick";
        EXPECT_EQ(info->startTime().tv_usec, 500000);
    }
}

TEST(RZCrashProcessInfo, BrokenStatFile) {
    FakeProc proc("x", "0");
    // Replaces the good stat file with one that ends after the parent ID, before the start tick.
    // The temporary stream closes at the end of the statement, so the text is written before
    // read() runs.
    std::ofstream(proc.path() + "/77/stat") << "77 (x) S 12\n";
    EXPECT_EQ(proc.read(), nullptr);
    std::ofstream(proc.path() + "/77/stat") << "garbage";
    EXPECT_EQ(proc.read(), nullptr);
}

}  // namespace
