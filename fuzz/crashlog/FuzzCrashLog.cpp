// A crash log is outside input at the next start: whatever the bytes, the
// reader answers a report or an error, and both text reports of any report
// it answers are made without fault. A log that does not read is taken over
// as far as it is whole: its whole-field ends lie inside it, in order, and
// each such part reads or fails like any log.
#include <cstddef>
#include <cstdint>

#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Reading/RZCrashReportTextFormatter.h"
#include "crash/BITCrashReportTextFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes bytes(data, data + size);
    platform::Error error;
    auto report = BITRZCrashReport::reportWithData(bytes, &error);
    if (report) {
        (void)BITCrashReportTextFormatter::stringValueForCrashReport(*report, "key");
        (void)BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(*report);
        (void)BITRZCrashReportTextFormatter(0, RZCrashStringEncodingASCII).formatReport(*report, nullptr);
        return 0;
    }
    const std::vector<size_t> ends = BITRZCrashReport::wholeFieldEnds(bytes);
    size_t previous = 0;
    for (size_t end : ends) {
        if (end < previous || end > size) __builtin_trap();
        previous = end;
    }
    // The longest parts first, as the take-over tries them (a few suffice).
    for (size_t i = ends.size(), tried = 0; i-- > 0 && tried < 8; tried++)
        if (BITRZCrashReport::reportWithData(platform::Bytes(bytes.begin(), bytes.begin() + long(ends[i])))) break;
    return 0;
}
