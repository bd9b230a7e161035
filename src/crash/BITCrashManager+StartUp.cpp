// Start-up: the reporter's once-per-process set-up, the take-over of a log
// the previous run left, and the delayed step that sends or asks.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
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
    } else if (platform::fileExists(analyzerInProgressFile_)) {
        // A take-over that finished all but removing its marker.
        platform::removeItem(analyzerInProgressFile_);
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

namespace {

// How many logs that could not be taken over are kept aside at most.
constexpr size_t kSetAsideLimit = 10;

BITCrashManager::ReportDecoder& reportDecoder() {
    static BITCrashManager::ReportDecoder decoder;
    return decoder;
}

}  // namespace

void BITCrashManager::setReportDecoderForTesting(ReportDecoder decoder) { reportDecoder() = std::move(decoder); }

std::string BITCrashManager::setAsideFolder() const {
    return rzCrashReporter_ ? platform::appendPathComponent(rzCrashReporter_->crashReportDirectory(), "set_aside")
                            : std::string();
}

// Moves the pending log out of the reporter's way, into a folder of its own
// beside it, where nothing sends or reads it; the oldest go beyond the limit.
bool BITCrashManager::setPendingCrashReportAside(const std::string& name) {
    const std::string folder = setAsideFolder();
    if (folder.empty() || !platform::createDirectory(folder)) return false;
    const std::string target = platform::appendPathComponent(folder, name + ".rzcrash");
    if (std::rename(rzCrashReporter_->crashReportPath().c_str(), target.c_str()) != 0) return false;
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) kept.push_back(entry.path());
    if (kept.size() > kSetAsideLimit) {
        // Report names are seconds since 2001: the shortest, then the lowest, is the oldest.
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            const std::string x = a.filename().string(), y = b.filename().string();
            return x.size() != y.size() ? x.size() < y.size() : x < y;
        });
        for (size_t i = 0; i + kSetAsideLimit < kept.size(); i++) std::filesystem::remove(kept[i], ec);
    }
    return true;
}

// The take-over is guarded by the marker file, which names the report it is
// writing: found at the next start, it says that a take-over did not finish.
// Either its report was written and only the purge is missing (the log is
// purged: sent once, not twice), or it ended before that, most likely by a
// crash while reading the log; that log is set aside unread, so it cannot
// crash every start. A log is purged only once its report is safely on disk:
// with the disk full it waits for a later start.
void BITCrashManager::handleCrashReport() {
    constexpr const char* method = "-[BITCrashManager handleCrashReport]";
    if (!rzCrashReporter_) return;
    loadSettings();
    if (platform::fileExists(analyzerInProgressFile_)) {
        const std::string name = platform::readTextFile(analyzerInProgressFile_).value_or("");
        if (!name.empty() && platform::fileExists(platform::appendPathComponent(crashesDir_, name))) {
            platform::logf("%s the crash log of the previous run was taken over already; it is removed", method);
            rzCrashReporter_->purgePendingCrashReport();
        } else {
            const std::string asideName = name.empty() ? reportNameNow() : name;
            if (setPendingCrashReportAside(asideName))
                platform::logf("%s the crash log of the previous run could not be taken over last time; it is set "
                               "aside unread in %@",
                               method, setAsideFolder());
            else
                rzCrashReporter_->purgePendingCrashReport();
        }
        platform::removeItem(analyzerInProgressFile_);
        saveSettings();
        return;
    }

    const std::string name = reportNameNow();
    platform::Error error;
    if (!platform::writeFileAtomically(analyzerInProgressFile_, std::string_view(name), &error)) {
        platform::logf("%s the crash log of the previous run is kept for the next start: %@", method,
                       error.localizedDescription());
        return;
    }
    saveSettings();
    // The log goes before the marker: a take-over cut short between the two
    // leaves a marker without a log, which the next start drops.
    auto finish = [&](bool purge) {
        if (purge) rzCrashReporter_->purgePendingCrashReport();
        platform::removeItem(analyzerInProgressFile_);
        saveSettings();
    };

    std::optional<platform::Bytes> data = rzCrashReporter_->loadPendingCrashReportData(&error);
    if (!data) {
        BIT_DEBUG_LOG(method, "ERROR: Could not load crash report: %@", error.localizedDescription());
        const bool aside = setPendingCrashReportAside(name);
        if (aside) platform::logf("%s the crash log of the previous run cannot be read; it is set aside in %@", method,
                                  setAsideFolder());
        return finish(!aside);
    }
    std::shared_ptr<const BITRZCrashReport> report = reportDecoder()
                                                         ? reportDecoder()(*data, &error)
                                                         : BITRZCrashReport::reportWithData(*data, &error);
    if (!report) {
        // A log cut short or garbled by the crash: never sent, kept for a look.
        BIT_DEBUG_LOG(method, "WARNING: Could not parse crash report");
        const bool aside = setPendingCrashReportAside(name);
        platform::logf(aside ? "%s the crash log of the previous run does not decode (%@); it is set aside in %@"
                             : "%s the crash log of the previous run does not decode (%@); it is removed",
                       method, error.localizedDescription(), setAsideFolder());
        return finish(!aside);
    }
    if (report->hasProcessInfo() && report->processInfo()->processStartTime() && report->systemInfo()->timestamp())
        timeintervalCrashInLastSessionOccured_ = report->systemInfo()->timestamp()->secondsSince1970 -
                                                 report->processInfo()->processStartTime()->secondsSince1970;
    const std::string path = platform::appendPathComponent(crashesDir_, name);
    if (!platform::writeFileAtomically(path, *data, &error)) {
        platform::logf("%s the crash report cannot be written, the crash log is kept for the next start: %@", method,
                       error.localizedDescription());
        return finish(false);
    }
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
    finish(true);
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
