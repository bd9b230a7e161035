// Signal and code names per platform: Linux numbers on this host, Darwin's kept
// apart, and the "#<number>" fallback.
#include <gtest/gtest.h>
#include <signal.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashSignalNames.h"

namespace {

// Checks how signal numbers and signal codes turn into text, first with the host's own constants
// and then with raw numbers under a chosen platform. Case tables are walked by loops that compare
// each answer, and a null entry means that no name may come back. The last test covers the
// variants that take a caller's buffer and put a number where a name is missing.
TEST(RZCrashSignalNames, HostNamesFollowTheHostNumbers) {
    struct Case {
        int signo;
        const char* name;
    } cases[] = {
        {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
        {SIGSEGV, "SIGSEGV"}, {SIGTRAP, "SIGTRAP"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
        {SIGSYS, "SIGSYS"},   {SIGCHLD, "SIGCHLD"}, {SIGKILL, "SIGKILL"}, {SIGPIPE, "SIGPIPE"},
    };
    for (const auto& c : cases) EXPECT_STREQ(rzcrash_signal_name(c.signo), c.name) << c.signo;
    // Signal 0 and this real-time signal have no name, and the lookup answers with a null pointer,
    // so a caller must check before using the result as text.
    EXPECT_EQ(rzcrash_signal_name(0), nullptr);
    EXPECT_EQ(rzcrash_signal_name(SIGRTMIN + 1), nullptr);
}

// A number means nothing without its platform: 10 is SIGBUS on Darwin but SIGUSR1 on Linux. Number
// 32 has no name on either.
TEST(RZCrashSignalNames, PlatformsDisagreeOnNumbers) {
    struct Case {
        int signo;
        const char* darwin;
        const char* linux_;
    } cases[] = {
        {6, "SIGABRT", "SIGABRT"}, {7, "SIGEMT", "SIGBUS"},   {10, "SIGBUS", "SIGUSR1"},
        {12, "SIGSYS", "SIGUSR2"}, {29, "SIGINFO", "SIGIO"},  {30, "SIGUSR1", "SIGPWR"},
        {16, "SIGURG", "SIGSTKFLT"}, {32, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const char* darwin = rzcrash_signal_name_for_platform(RZCRASH_SIGNAL_PLATFORM_DARWIN, c.signo);
        const char* linux_ = rzcrash_signal_name_for_platform(RZCRASH_SIGNAL_PLATFORM_LINUX, c.signo);
        if (c.darwin) EXPECT_STREQ(darwin, c.darwin) << c.signo;
        else EXPECT_EQ(darwin, nullptr) << c.signo;
        if (c.linux_) EXPECT_STREQ(linux_, c.linux_) << c.signo;
        else EXPECT_EQ(linux_, nullptr) << c.signo;
    }
}

// A code is read together with its signal and platform: code 1 of signal 8 is FPE_FLTDIV on
// Darwin, while Linux uses 1 for FPE_INTDIV. Unknown codes give null, but Darwin's 6/0 is expected
// to give the text "#0" even from this lookup.
TEST(RZCrashSignalNames, CodeNames) {
    struct Case {
        rzcrash_signal_platform platform;
        int signo, code;
        const char* name;
    } cases[] = {
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGABRT, SI_TKILL, "SI_TKILL"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGSEGV, SI_KERNEL, "SI_KERNEL"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGUSR1, SI_USER, "SI_USER"},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGSEGV, 99, nullptr},
        {RZCRASH_SIGNAL_PLATFORM_LINUX, SIGUSR1, 1, nullptr},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 8, 7, "FPE_INTDIV"},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 8, 1, "FPE_FLTDIV"},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 10, 2, "BUS_ADRERR"},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 11, 0, "SEGV_NOOP"},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 6, 0, "#0"},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 5, 2, "TRAP_TRACE"},
        {RZCRASH_SIGNAL_PLATFORM_DARWIN, 7, 1, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = rzcrash_signal_code_name_for_platform(c.platform, c.signo, c.code);
        if (c.name) EXPECT_STREQ(name, c.name) << c.platform << " " << c.signo << "/" << c.code;
        else EXPECT_EQ(name, nullptr) << c.platform << " " << c.signo << "/" << c.code;
    }
}

TEST(RZCrashSignalNames, NumbersWhereNamesAreMissing) {
    // The longest int needs a '#', a minus sign, ten digits and the terminator, which makes 13.
    char buffer[13];
    EXPECT_STREQ(rzcrash_signal_name_or_number(SIGSEGV, buffer, sizeof buffer), "SIGSEGV");
    EXPECT_STREQ(rzcrash_signal_name_or_number(64, buffer, sizeof buffer), "#64");
    // Written as a subtraction because 2147483648 does not fit an int, and negating it would give
    // a wider type.
    EXPECT_STREQ(rzcrash_signal_name_or_number(-2147483647 - 1, buffer, sizeof buffer), "#-2147483648")
        << "13 bytes hold any int";
    EXPECT_STREQ(rzcrash_signal_code_name_or_number(SIGSEGV, 1, buffer, sizeof buffer), "SEGV_MAPERR");
    EXPECT_STREQ(rzcrash_signal_code_name_or_number(SIGSEGV, 77, buffer, sizeof buffer), "#77");
    // Room for three characters and the terminator, so names are cut just as numbers are: SIGSEGV
    // becomes "SIG".
    char tiny[4];
    EXPECT_STREQ(rzcrash_signal_name_or_number(12345, tiny, sizeof tiny), "#12") << "cut, still terminated";
    EXPECT_STREQ(rzcrash_signal_name_or_number(SIGSEGV, tiny, sizeof tiny), "SIG");
}

}  // namespace
