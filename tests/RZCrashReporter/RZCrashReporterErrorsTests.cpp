// The core's error constructors: domain, code, description and the system
// error beneath.
#include <gtest/gtest.h>

#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"

namespace {

// The outer error keeps the reporter's own domain and code. The cause travels inside it as a whole
// error, so code 3 and the nested 5 never mix.
TEST(RZCrashReporterErrors, ErrorWithUnderlyingError) {
    platform::Error underlying("SomeDomain", 5);
    platform::Error error;
    rzcrash_set_error(&error, 3, "A RZCrashReporter instance has already been enabled", &underlying);
    EXPECT_EQ(error.domain, "RZCrashReporterErrorDomain");
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.localizedDescription(), "A RZCrashReporter instance has already been enabled");
    platform::Error beneath;
    // The nested error is copied into beneath, and the result tells whether there was one. ASSERT
    // stops here, since comparing an unfilled error would say nothing.
    ASSERT_TRUE(rzcrash_underlying_error(error, &beneath));
    EXPECT_EQ(beneath, underlying);
}

TEST(RZCrashReporterErrors, SystemErrorsKeepTheirCodes) {
    struct Case {
        bool mach;
        int32_t code;
        const char* domain;
    } cases[] = {
        {true, -308, "NSMachErrorDomain"},
        {true, 5, "NSMachErrorDomain"},
        {false, 22, "NSPOSIXErrorDomain"},
    };
    // Both setters give the outer error code 1, whatever the system reported. The number itself
    // sits one level down: -308 goes in and -308 must come out.
    for (const auto& c : cases) {
        platform::Error error;
        if (c.mach) rzcrash_set_mach_error(&error, c.code, "Failed to set the target task's mach exception ports.");
        else rzcrash_set_posix_error(&error, c.code, "Failed to register signal handler");
        EXPECT_EQ(error.domain, "RZCrashReporterErrorDomain");
        EXPECT_EQ(error.code, 1);
        platform::Error beneath;
        ASSERT_TRUE(rzcrash_underlying_error(error, &beneath));
        EXPECT_EQ(beneath.domain, c.domain);
        EXPECT_EQ(beneath.code, c.code) << "the sign stays";
        // The nested error carries only a domain and a number; the readable text belongs to the
        // outer one.
        EXPECT_TRUE(beneath.userInfo.isNull());
    }
}

TEST(RZCrashReporterErrors, ReportErrorsHaveNoUnderlyingError) {
    platform::Error error;
    rzcrash_report_set_error(&error, 2, "Could not decode crash log");
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.localizedDescription(), "Could not decode crash log");
    // A null second argument only asks whether a nested error exists.
    EXPECT_FALSE(rzcrash_underlying_error(error, nullptr));
}

// Callers that want no error details pass null, so each setter must return without writing.
TEST(RZCrashReporterErrors, NullOutParameterIsFine) {
    rzcrash_set_error(nullptr, 1, "x", nullptr);
    rzcrash_set_mach_error(nullptr, 1, "x");
    rzcrash_set_posix_error(nullptr, 1, "x");
    rzcrash_report_set_error(nullptr, 1, "x");
    SUCCEED();
}

}  // namespace
