// BITCrashReportTextFormatter: a decoded crash report as the plain-text crash
// report the service expects (header, exception, application specific
// information, every thread's frames, the crashed thread's registers, the
// loaded images), and the UUIDs of the app's own images for the upload's XML.
// Its layout is fixed: labels, widths, number bases and the order of lines.
//
// Never at crash time; stateless class functions, any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/Reading/RZCrashReport.h"

class BITCrashReportTextFormatter {
public:
    // The whole text report; key: the reporter key (none or empty prints "???").
    static std::string stringValueForCrashReport(const BITRZCrashReport& report,
                                                 const std::optional<std::string>& crashReporterKey);
    // Entries {"uuid", "arch", "type"} of the app's images, by ascending base address.
    static std::vector<std::map<std::string, std::string>> arrayOfAppUUIDsForCrashReport(const BITRZCrashReport& report);
    // The selector name an argument register points at. This platform has no
    // list of loaded Mach-O images to read method names from: always none.
    static std::optional<std::string> selectorForRegisterWithName(const std::string& name,
                                                                  const BITRZCrashReportThreadInfo& thread,
                                                                  const BITRZCrashReport& report);
    static std::string bit_archNameFromImageInfo(const BITRZCrashReportBinaryImageInfo& image);
    // One frame line, line feed included.
    static std::string bit_formatStackFrame(const BITRZCrashReportStackFrameInfo& frame, uint64_t frameIndex,
                                            const BITRZCrashReport& report, bool lp64);

    // The name column: at most 36 columns (UTF-16 code units, as the service
    // counts them), shortened with "... " at a character boundary, padded
    // with spaces. Exposed for tests.
    static std::string nameColumn(const std::string& name);
    // The home folder of the formatting process as "/Users/USER".
    static std::string maskedPath(const std::string& path);
};

// -1, 0 or 1 by base address (unsigned).
int bit_compareImagesByBaseAddress(const BITRZCrashReportBinaryImageInfo& a, const BITRZCrashReportBinaryImageInfo& b);
