#include "Startup.h"

#include "RZCrashReporter/Source/RZCrashReporter.h"
#include "RZCrashReporter/Source/RZCrashSignalHandler.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

void startCrashCapture() {
    platform::dispatch::setThreadStartHook([] {
        platform::Error error;
        if (!BITRZCrashSignalHandler::installAlternateStackForCurrentThread(&error))
            platform::logf("%s no signal stack for a queue thread: %@", "startCrashCapture", error.description());
    });
    auto reporter = BITRZCrashReporter::sharedReporter();
    if (!reporter) {
        platform::log("startCrashCapture: the crash reporter could not be made");
        return;
    }
    if (reporter->hasPendingCrashReport())
        platform::logf("%s a crash log from an earlier run is waiting at %@", "startCrashCapture",
                       reporter->crashReportPath());
    platform::Error error;
    if (!reporter->enableCrashReporter(&error))
        platform::logf("%s could not enable the crash reporter: %@", "startCrashCapture", error.description());
}
