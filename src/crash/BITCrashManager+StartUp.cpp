// Start-up: the reporter's once-per-process set-up, the take-over of a log
// the previous run left, and the delayed step that sends or asks.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <utility>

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
    finishWhatThePreviousRunLeft();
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

namespace {

// How many logs and reports that could not be taken over or sent are kept aside at most.
constexpr size_t kSetAsideLimit = 10;

// The marker's first line while reports are being formatted and sent, and
// while a report set aside once is sent alone.
constexpr const char* kSendingMarker = "sending";
constexpr const char* kSendingAgainMarker = "sending again";

// A set-aside report that gets a second try carries this after its name
// (its side files after that: ".retry.meta", ".retry.data"); one kept for a
// look only, ".rzcrash".
constexpr const char* kRetrySuffix = ".retry";
constexpr const char* kKeptSuffix = ".rzcrash";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Report names are seconds since 2001: the shorter, then the lower, is the older.
bool olderName(const std::string& x, const std::string& y) {
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Moves a report's file and side files, those that exist, to another name.
bool moveReportFiles(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    for (const char* side : {".meta", ".data"}) std::rename((from + side).c_str(), (to + side).c_str());
    return true;
}

BITCrashManager::ReportDecoder& reportDecoder() {
    static BITCrashManager::ReportDecoder decoder;
    return decoder;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Whether the app crashed after the marker was written: a crash log of the
// reporter's is as new as the marker or newer.
bool crashedSince(const BITRZCrashReporter& reporter, const std::string& marker) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(marker, ec);
    if (ec) return reporter.hasPendingCrashReport();
    for (const std::string& log : reporter.pendingCrashReportPaths()) {
        const auto crashed = std::filesystem::last_write_time(log, ec);
        if (!ec && crashed >= written) return true;
    }
    return false;
}

}  // namespace

void BITCrashManager::setReportDecoderForTesting(ReportDecoder decoder) { reportDecoder() = std::move(decoder); }

std::shared_ptr<const BITRZCrashReport> BITCrashManager::decodeReport(const platform::Bytes& data,
                                                                     platform::Error* error) {
    return reportDecoder() ? reportDecoder()(data, error) : BITRZCrashReport::reportWithData(data, error);
}

std::string BITCrashManager::setAsideFolder() const {
    return rzCrashReporter_ ? platform::appendPathComponent(rzCrashReporter_->crashReportDirectory(), "set_aside")
                            : std::string();
}

// Moves a log or report out of everyone's way, into a folder of its own
// beside the reporter's logs, where nothing sends or reads it.
bool BITCrashManager::setAside(const std::string& path, const std::string& name) {
    const std::string folder = setAsideFolder();
    if (folder.empty() || !platform::createDirectory(folder)) return false;
    const std::string target = platform::appendPathComponent(folder, name + kKeptSuffix);
    if (std::rename(path.c_str(), target.c_str()) != 0) return false;
    pruneSetAside();
    return true;
}

// A report whose sending pass crashed the app goes aside with its side
// files (its keychain items stay), for one more try alone, at a later start
// when `laterStart`, else after the other reports of this one.
bool BITCrashManager::setAsideForASecondTry(const std::string& path, bool laterStart) {
    const std::string folder = setAsideFolder();
    if (folder.empty() || !platform::createDirectory(folder)) return false;
    const std::string name = fileName(path);
    if (!moveReportFiles(path, platform::appendPathComponent(folder, name + kRetrySuffix))) return false;
    if (laterStart) setAsideThisStart_.insert(name);
    pruneSetAside();
    return true;
}

// Beyond the limit the oldest set-aside items go, each with its side files.
void BITCrashManager::pruneSetAside() {
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(setAsideFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (endsWith(name, kKeptSuffix) || endsWith(name, kRetrySuffix)) kept.push_back(entry.path());
    }
    if (kept.size() <= kSetAsideLimit) return;
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return olderName(a.stem().string(), b.stem().string()); });
    for (size_t i = 0; i + kSetAsideLimit < kept.size(); i++) {
        const std::string path = kept[i].string();
        if (endsWith(path, kRetrySuffix))
            removeReport(platform::appendPathComponent(crashesDir_, kept[i].stem().string()));
        for (const char* side : {"", ".meta", ".data"}) std::filesystem::remove(path + side, ec);
    }
}

// The set-aside reports whose second try is this start's, oldest first.
std::vector<std::string> BITCrashManager::reportsForASecondTry() const {
    std::vector<std::string> waiting;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(setAsideFolder(), ec)) {
        const std::string report = entry.path().stem().string();
        if (endsWith(entry.path().filename().string(), kRetrySuffix) && !setAsideThisStart_.count(report))
            waiting.push_back(report);
    }
    std::sort(waiting.begin(), waiting.end(), olderName);
    return waiting;
}

// The oldest of them comes back as the only pending report; its pass runs
// under the marker of a second try. False when there is none.
bool BITCrashManager::bringBackASetAsideReport() {
    const std::vector<std::string> waiting = reportsForASecondTry();
    if (waiting.empty()) return false;
    const std::string path = platform::appendPathComponent(crashesDir_, waiting.front());
    if (!moveReportFiles(platform::appendPathComponent(setAsideFolder(), waiting.front() + kRetrySuffix), path))
        return false;
    platform::logf("-[BITCrashManager invokeDelayedProcessing] a crash report set aside at an earlier start is sent "
                   "once more, alone: %@",
                   waiting.front());
    crashFiles_ = {path};
    secondTry_ = true;
    return true;
}

// The marker says what the previous run was doing with a crash log when it
// ended: taking one over (its first line names the report being written, the
// second the log) or sending reports ("sending", then the reports; "sending
// again" for a set-aside report's second try). Found at a start, that work
// did not finish, most likely because it crashed the app: a log whose report
// was written is purged (sent once, not twice); any other log is set aside
// unread, so that whatever crashed the app crashes one start, not every
// start. The reports of a sending pass go aside only when the pass did crash
// (it left a crash log): one cut off by a kill or a power cut crashed
// nothing, and its reports are sent again. A report set aside that way is
// tried once more, alone and after every other report, at a later start (the
// crash may have been the server's or the moment's, not the report's); only
// when that pass takes the app down too is it never sent.
void BITCrashManager::finishWhatThePreviousRunLeft() {
    constexpr const char* method = "-[BITCrashManager handleCrashReport]";
    if (!rzCrashReporter_ || !platform::fileExists(analyzerInProgressFile_)) return;
    const std::vector<std::string> marker = lines(platform::readTextFile(analyzerInProgressFile_).value_or(""));
    const bool sending = !marker.empty() && marker[0] == kSendingMarker;
    const bool sendingAgain = !marker.empty() && marker[0] == kSendingAgainMarker;
    if ((sending || sendingAgain) && !crashedSince(*rzCrashReporter_, analyzerInProgressFile_)) {
        platform::logf("%s the previous run ended while it sent crash reports, without a crash; they are sent again",
                       method);
        // A second try stays one: alone, after the others.
        for (size_t i = 1; sendingAgain && i < marker.size(); i++) {
            const std::string path = platform::appendPathComponent(crashesDir_, marker[i]);
            if (platform::fileExists(path)) setAsideForASecondTry(path, false);
        }
    } else if (sending) {
        size_t aside = 0;
        for (size_t i = 1; i < marker.size(); i++) {
            const std::string path = platform::appendPathComponent(crashesDir_, marker[i]);
            if (!platform::fileExists(path)) continue;
            if (setAsideForASecondTry(path, true))
                aside++;
            else
                removeReport(path);
        }
        if (aside > 0)
            platform::logf("%s the previous run ended while it sent %ld crash reports; they are set aside unsent in "
                           "%@, to be tried once more alone at a later start",
                           method, long(aside), setAsideFolder());
    } else if (sendingAgain) {
        for (size_t i = 1; i < marker.size(); i++) {
            const std::string path = platform::appendPathComponent(crashesDir_, marker[i]);
            if (!platform::fileExists(path)) continue;
            const bool kept = setAside(path, fileName(path));
            removeReport(path);
            platform::logf(kept ? "%s a set-aside crash report ended the previous run a second time; it is never sent, "
                                  "and kept in %@"
                                : "%s a set-aside crash report ended the previous run a second time; it is removed",
                           method, setAsideFolder());
        }
    } else {
        const std::string name = marker.empty() ? std::string() : marker[0];
        const std::string logPath =
            marker.size() > 1 ? platform::appendPathComponent(rzCrashReporter_->crashReportDirectory(), marker[1])
                              : rzCrashReporter_->crashReportPath();
        if (platform::fileExists(logPath)) {
            if (!name.empty() && platform::fileExists(platform::appendPathComponent(crashesDir_, name))) {
                platform::logf("%s the crash log of the previous run was taken over already; it is removed", method);
                platform::removeItem(logPath);
            } else if (setAside(logPath, name.empty() ? reportNameNow() : name)) {
                platform::logf("%s the crash log of the previous run could not be taken over last time; it is set "
                               "aside unread in %@",
                               method, setAsideFolder());
            } else {
                platform::removeItem(logPath);
            }
        }
    }
    platform::removeItem(analyzerInProgressFile_);
    loadSettings();
    saveSettings();
}

// Every log that waits is taken over in turn, oldest first; a full disk stops
// the turn (the rest waits for a start with room).
void BITCrashManager::handleCrashReport() {
    if (!rzCrashReporter_) return;
    loadSettings();
    for (const std::string& log : rzCrashReporter_->pendingCrashReportPaths())
        if (!takeOverCrashLog(log)) break;
}

// One log's take-over, guarded by the marker, which names the report it
// writes and the log: see finishWhatThePreviousRunLeft. A log is purged only
// once its report is safely on disk. A log cut short (the writer met a second
// fault, or the process was killed while it wrote) is taken over as far as it
// is whole: the first fault is written first. False when the disk is full.
bool BITCrashManager::takeOverCrashLog(const std::string& logPath) {
    constexpr const char* method = "-[BITCrashManager handleCrashReport]";
    const std::string name = reportNameNow();
    platform::Error error;
    if (!platform::writeFileAtomically(analyzerInProgressFile_, name + "\n" + fileName(logPath), &error)) {
        platform::logf("%s the crash log of the previous run is kept for the next start: %@", method,
                       error.localizedDescription());
        return false;
    }
    saveSettings();
    // The log goes before the marker: a take-over cut short between the two
    // leaves a marker without a log, which the next start drops.
    auto finish = [&](bool purge) {
        if (purge) platform::removeItem(logPath);
        platform::removeItem(analyzerInProgressFile_);
        saveSettings();
    };

    std::optional<platform::Bytes> data = platform::readFile(logPath, &error);
    if (!data) {
        BIT_DEBUG_LOG(method, "ERROR: Could not load crash report: %@", error.localizedDescription());
        const bool aside = setAside(logPath, name);
        if (aside) platform::logf("%s the crash log of the previous run cannot be read; it is set aside in %@", method,
                                  setAsideFolder());
        finish(!aside);
        return true;
    }
    std::shared_ptr<const BITRZCrashReport> report = decodeReport(*data, &error);
    if (!report) {
        const std::vector<size_t> ends = BITRZCrashReport::wholeFieldEnds(*data);
        for (auto end = ends.rbegin(); end != ends.rend() && !report; ++end) {
            if (*end >= data->size()) continue;
            platform::Bytes whole(data->begin(), data->begin() + long(*end));
            if ((report = decodeReport(whole, nullptr))) {
                platform::logf("%s the crash log of the previous run was cut short; what is whole of it (%ld of %ld "
                               "bytes) is taken over",
                               method, long(whole.size()), long(data->size()));
                data = std::move(whole);
            }
        }
    }
    if (!report) {
        // A log garbled by the crash: never sent, kept for a look.
        BIT_DEBUG_LOG(method, "WARNING: Could not parse crash report");
        const bool aside = setAside(logPath, name);
        platform::logf(aside ? "%s the crash log of the previous run does not decode (%@); it is set aside in %@"
                             : "%s the crash log of the previous run does not decode (%@); it is removed",
                       method, error.localizedDescription(), setAsideFolder());
        finish(!aside);
        return true;
    }
    if (report->hasProcessInfo() && report->processInfo()->processStartTime() && report->systemInfo()->timestamp())
        timeintervalCrashInLastSessionOccured_ = report->systemInfo()->timestamp()->secondsSince1970 -
                                                 report->processInfo()->processStartTime()->secondsSince1970;
    const std::string path = platform::appendPathComponent(crashesDir_, name);
    if (!platform::writeFileAtomically(path, *data, &error)) {
        platform::logf("%s the crash report cannot be written, the crash log is kept for the next start: %@", method,
                       error.localizedDescription());
        finish(false);
        return false;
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
    return true;
}

// The sending pass runs under the marker too: a report whose formatting or
// sending crashes the app is set aside at the next start, not tried at every
// start. Without room for the marker the pass waits for a later start.
bool BITCrashManager::beginSendingPass() {
    std::string marker = secondTry_ ? kSendingAgainMarker : kSendingMarker;
    for (const std::string& path : crashFiles_) {
        marker.push_back('\n');
        marker.append(std::filesystem::path(path).lexically_relative(crashesDir_).string());
    }
    platform::Error error;
    if (platform::writeFileAtomically(analyzerInProgressFile_, marker, &error)) return true;
    BIT_DEBUG_LOG("-[BITCrashManager sendCrashReports]", "ERROR: Crash reports wait for a start with room: %@",
                  error.localizedDescription());
    return false;
}

// A second try that did not get its report through goes aside again, for a
// later start.
void BITCrashManager::endSendingPass() {
    sendingInProgress_ = false;
    platform::removeItem(analyzerInProgressFile_);
    if (!std::exchange(secondTry_, false)) return;
    for (const std::string& path : crashFiles_)
        if (platform::fileExists(path)) setAsideForASecondTry(path, true);
    std::erase_if(crashFiles_, [](const std::string& path) { return !platform::fileExists(path); });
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
    secondTry_ = false;
    if (!hasPendingCrashReport() && !bringBackASetAsideReport()) return;
    sendingInProgress_ = true;
    if (bit_resourceBundle() != nullptr && crashManagerStatus_ != BITCrashManagerStatusSendAutomatically &&
        hasNonApprovedCrashReports())
        showCrashAlert();
    else
        sendCrashReports();
}
