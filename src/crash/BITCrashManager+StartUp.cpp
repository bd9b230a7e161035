// Start-up: the reporter's once-per-process set-up, the take-over of a log
// the previous run left, and the delayed step that sends or asks.
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>

#include "crash/BITCrashManager.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"

void BITCrashManager::startManager() {
    if (crashManagerStatus_ == BITCrashManagerStatusDisabled) return;
    registerObservers();
    if (!isSetup_) setUp();
    triggerDelayedProcessing();
}

void BITCrashManager::setUp() {
    if (setupDone_) {
        isSetup_ = true;
        return;
    }
    setupDone_ = true;
    auto config = std::make_shared<BITRZCrashReporterConfig>(
        enableMachExceptionHandler_ ? BITRZCrashReporterConfig::SignalHandlerTypeMach
                                    : BITRZCrashReporterConfig::SignalHandlerTypeBSD,
        enableOnDeviceSymbolication_ ? 3 : 0);
    try {
        rzCrashReporter_ = std::make_shared<BITRZCrashReporter>(config);
    } catch (const RZCrashReporterException& exception) {
        platform::logf("[RazereSDK] WARNING: Could not enable crash reporter: %@", std::string(exception.what()));
        isSetup_ = true;
        return;
    }
    if (rzCrashReporter_->hasPendingCrashReport()) {
        didCrashInLastSession_ = true;
        handleCrashReport();
    }
    if (!isAppStoreEnvironment() && isDebuggerAttached()) {
        platform::log(
            "[RazereSDK] WARNING: Detecting crashes is NOT enabled due to running the app with a debugger attached.");
        isSetup_ = true;
        return;
    }
    std::terminate_handler before = std::get_terminate();
    if (crashCallBacks_ != nullptr) rzCrashReporter_->setCrashCallbacks(crashCallBacks_);
    platform::Error error;
    if (!rzCrashReporter_->enableCrashReporter(&error))
        platform::logf("[RazereSDK] WARNING: Could not enable crash reporter: %@", error.localizedDescription());
    std::terminate_handler after = std::get_terminate();
    if (after != nullptr && after != before) {
        exceptionHandler_ = after;
        BIT_DEBUG_LOG("-[BITCrashManager startManager]", "INFO: Exception handler successfully initialized.");
    } else {
        platform::log(
            "[RazereSDK] ERROR: Exception handler could not be set. Make sure there is no other exception handler set "
            "up!");
    }
    isSetup_ = true;
}

void BITCrashManager::handleCrashReport() {
    constexpr const char* method = "-[BITCrashManager handleCrashReport]";
    if (!rzCrashReporter_) return;
    loadSettings();
    if (!platform::fileExists(analyzerInProgressFile_)) {
        platform::writeFileAtomically(analyzerInProgressFile_, std::string_view());
        saveSettings();
        platform::Error error;
        std::optional<platform::Bytes> data = rzCrashReporter_->loadPendingCrashReportData(&error);
        const std::string name = reportNameNow();
        if (!data) {
            BIT_DEBUG_LOG(method, "ERROR: Could not load crash report: %@", error.localizedDescription());
        } else if (auto report = BITRZCrashReport::reportWithData(*data, &error); !report) {
            // A log cut short or garbled by the crash: set aside with its reason, never sent.
            BIT_DEBUG_LOG(method, "WARNING: Could not parse crash report");
            platform::logf("%s the crash log of the previous run is set aside: %@", method,
                           error.localizedDescription());
        } else {
            if (report->hasProcessInfo() && report->processInfo()->processStartTime() &&
                report->systemInfo()->timestamp())
                timeintervalCrashInLastSessionOccured_ = report->systemInfo()->timestamp()->secondsSince1970 -
                                                         report->processInfo()->processStartTime()->secondsSince1970;
            const std::string path = platform::appendPathComponent(crashesDir_, name);
            platform::writeFileAtomically(path, *data);
            addStringValueToKeychain(userNameForCrashReport(), metaKey(path, kBITCrashMetaUserName));
            addStringValueToKeychain(userEmailForCrashReport(), metaKey(path, kBITCrashMetaUserEmail));
            addStringValueToKeychain(userIDForCrashReport(), metaKey(path, kBITCrashMetaUserID));
            std::string applicationLog;
            if (auto d = delegate(); d && d->respondsToSelector(BITCrashManagerDelegate::kApplicationLogSelector))
                applicationLog = d->applicationLogForCrashManager(*this).value_or("");
            if (auto d = delegate(); d && d->respondsToSelector(BITCrashManagerDelegate::kAttachmentSelector))
                if (auto attachment = d->attachmentForCrashManager(*this)) persistAttachment(*attachment, path);
            platform::Dictionary meta{{kBITCrashMetaApplicationLog, applicationLog}};
            platform::Error writeError;
            if (!platform::writeFileAtomically(platform::format("%@.meta", path),
                                               platform::writePropertyListBinary(platform::Value(meta)), &writeError))
                BIT_DEBUG_LOG(method, "ERROR: Writing crash meta data failed. %@", writeError.localizedDescription());
        }
    }
    if (platform::fileExists(analyzerInProgressFile_)) platform::removeItem(analyzerInProgressFile_);
    saveSettings();
    rzCrashReporter_->purgePendingCrashReport();
}

bool BITCrashManager::isDebuggerAttached() const {
    static const bool attached = [] {
        std::ifstream status("/proc/self/status");
        if (!status) {
            platform::logf("[RazereSDK] ERROR: Checking for a running debugger via sysctl() failed: %s",
                           std::string(std::strerror(errno)));
            return false;
        }
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
        return false;
    }();
    return attached;
}

void BITCrashManager::triggerDelayedProcessing() {
    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequests(this, "invokeDelayedProcessing", platform::Value());
    delayedProcessingScheduled_ = true;
    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    loop.performAfterDelay(this, "invokeDelayedProcessing", platform::Value(), 0.5, [weak] {
        if (auto self = weak.lock()) static_cast<BITCrashManager&>(*self).invokeDelayedProcessing();
    });
}

void BITCrashManager::invokeDelayedProcessing() {
    constexpr const char* method = "-[BITCrashManager invokeDelayedProcessing]";
    delayedProcessingScheduled_ = false;
    if (platform::ui::Application::sharedApplication().applicationState() != platform::ui::ApplicationState::Active)
        return;
    BIT_DEBUG_LOG(method, "INFO: Start delayed CrashManager processing");
    if (exceptionHandler_ != nullptr && std::get_terminate() != exceptionHandler_)
        BIT_DEBUG_LOG(method,
                      "[RazereSDK] WARNING: Another exception handler was added. If this invokes any kind exit() after "
                      "processing the exception, which causes any subsequent error handler not to be invoked, these "
                      "crashes will NOT be reported to RazereApp!");
    if (sendingInProgress_) return;
    if (!hasPendingCrashReport()) return;
    sendingInProgress_ = true;
    if (bit_resourceBundle() != nullptr && crashManagerStatus_ != BITCrashManagerStatusSendAutomatically &&
        hasNonApprovedCrashReports())
        showCrashAlert();
    else
        sendCrashReports();
}
