// A crash log is outside input at the next start: whatever the bytes, the
// reader answers a report or an error, and both text reports of any report
// it answers are made without fault.
#include <cstddef>
#include <cstdint>

#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Reading/RZCrashReportTextFormatter.h"
#include "crash/BITCrashReportTextFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Error error;
    auto report = BITRZCrashReport::reportWithData(platform::Bytes(data, data + size), &error);
    if (report) {
        (void)BITCrashReportTextFormatter::stringValueForCrashReport(*report, "key");
        (void)BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(*report);
        (void)BITRZCrashReportTextFormatter(0, RZCrashStringEncodingASCII).formatReport(*report, nullptr);
    }
    return 0;
}
