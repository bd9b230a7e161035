#include "Startup.h"

#include "RZCrashReporter/Source/RZCrashReporter.h"
#include "platform/base/Log.h"

void startCrashCapture() {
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
