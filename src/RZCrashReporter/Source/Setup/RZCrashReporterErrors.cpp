// Errors of the crash reporter core: a description under the localized-
// description key and, for operating-system failures, the system's own error
// beneath it.
#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"

#include <memory>

// Fills an error slot owned by the caller, which may be null when no details are wanted. The Mach,
// POSIX and report variants all end in rzcrash_set_error, so their results share the reporter's
// domain, and rzcrash_underlying_error reads back the cause nested here.
void rzcrash_set_error(platform::Error* outError, int32_t code, const std::string& description,
                       const platform::Error* underlying) {
    if (outError == nullptr) return;
    platform::Dictionary info;
    info[platform::kLocalizedDescriptionKey] = platform::Value(description);
    // The cause is copied into shared ownership, so a caller may pass the address of a local, as
    // the two system variants below do.
    if (underlying != nullptr)
        info[RZCrashUnderlyingErrorKey] = platform::Value::object(std::make_shared<platform::Error>(*underlying));
    *outError = platform::Error(RZCrashReporterErrorDomain, code, platform::Value(std::move(info)));
}

void rzcrash_set_mach_error(platform::Error* outError, int32_t kernelReturn, const std::string& description) {
    if (outError == nullptr) return;
    platform::Error underlying(RZCrashMachErrorDomain, static_cast<long>(kernelReturn));
    rzcrash_set_error(outError, RZCrashReporterErrorOperatingSystem, description, &underlying);
}

void rzcrash_set_posix_error(platform::Error* outError, int32_t errorNumber, const std::string& description) {
    if (outError == nullptr) return;
    // The number survives only in this nested error: ENOMEM from startCatchingSignals sits beneath
    // an outer RZCrashReporterErrorOperatingSystem.
    platform::Error underlying(RZCrashPOSIXErrorDomain, static_cast<long>(errorNumber));
    rzcrash_set_error(outError, RZCrashReporterErrorOperatingSystem, description, &underlying);
}

void rzcrash_report_set_error(platform::Error* outError, int32_t code, const std::string& description) {
    rzcrash_set_error(outError, code, description, nullptr);
}

bool rzcrash_underlying_error(const platform::Error& error, platform::Error* underlying) {
    auto held = error.userInfo[RZCrashUnderlyingErrorKey].objectAs<platform::Error>();
    // On false, *underlying keeps its old value; passing null merely tests for a cause.
    if (!held) return false;
    if (underlying != nullptr) *underlying = *held;
    return true;
}
