// The errors of the crash reporter core. Everything that fails while the
// process is healthy (enabling, registering signal handlers, writing a live
// report, reading a crash log back) reports one error of the domain
// "RZCrashReporterErrorDomain" through an optional out parameter.
// Set-up time only: these allocate. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Error.h"

// The domain of the crash reporter core's errors.
inline constexpr const char* RZCrashReporterErrorDomain = "RZCrashReporterErrorDomain";
// The platform domains of underlying errors.
inline constexpr const char* RZCrashMachErrorDomain = "NSMachErrorDomain";
inline constexpr const char* RZCrashPOSIXErrorDomain = "NSPOSIXErrorDomain";
// The user-info key of an underlying error; its value is an object holding a
// std::shared_ptr<platform::Error> (read it back with rzcrash_underlying_error).
inline constexpr const char* RZCrashUnderlyingErrorKey = "NSUnderlyingError";

enum RZCrashReporterError : long {
    RZCrashReporterErrorUnknown = 0,
    RZCrashReporterErrorOperatingSystem = 1,
    RZCrashReporterErrorCrashReportInvalid = 2,
    RZCrashReporterErrorResourceBusy = 3,
};

// Each does nothing when outError is null.
void rzcrash_set_error(platform::Error* outError, int32_t code, const std::string& description,
                       const platform::Error* underlying);
void rzcrash_set_mach_error(platform::Error* outError, int32_t kernelReturn, const std::string& description);
void rzcrash_set_posix_error(platform::Error* outError, int32_t errorNumber, const std::string& description);
// The crash log reader's variant: no underlying error.
void rzcrash_report_set_error(platform::Error* outError, int32_t code, const std::string& description);

// The underlying error stored by rzcrash_set_error, when there is one.
bool rzcrash_underlying_error(const platform::Error& error, platform::Error* underlying);
