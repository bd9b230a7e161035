/*
 * Keeps the state the crash manager needs between runs and finds the reports that wait to be sent.
 * The constructor works out the status and the paths; hasPendingCrashReport then fills crashFiles_
 * from the folder, and hasNonApprovedCrashReports checks that list against approvedCrashReports_.
 * Approvals from an earlier run count only after loadSettings has read them back.
 * cleanCrashReports deletes the listed reports with their companion files and keychain items, then
 * empties both collections and saves. While observers are registered, notifications lead to
 * triggerDelayedProcessing, until stopManager removes them.
 */
#include "crash/BITCrashManager.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"

namespace {

// The settings file and the take-over marker share the folder with the reports, as do each
// report's .data and .meta companions. Without these endings the scan would list them as reports
// of their own.
const char* const kSkippedSuffixes[] = {".DS_Store", ".analyzer", ".plist", ".data", ".meta"};

// The length test has to come first: with a text shorter than the suffix the unsigned subtraction
// would wrap, and compare throws when its start lies past the end.
bool hasSuffix(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The reporter is set up once per process, whatever the number of managers.
bool BITCrashManager::setupDone_ = false;

// Seconds since 2001-01-01 00:00:00 UTC, the report's name; a later second
// when a kept report has that name already, so none is overwritten.
std::string BITCrashManager::reportNameNow() const {
    constexpr double kSecondsFrom1970To2001 = 978307200.0;
    // A clock at 978307260.4 gives 60.4, rounded to the name "60"; if that file exists, the loop
    // tries "61", then "62", until a name is free.
    double seconds = std::round(platform::RunLoop::main().date().secondsSince1970 - kSecondsFrom1970To2001);
    std::string name = platform::format("%.0f", seconds);
    while (platform::fileExists(platform::appendPathComponent(crashesDir_, name)))
        name = platform::format("%.0f", ++seconds);
    return name;
}

BITCrashManager::BITCrashManager(std::string appIdentifier, bool isAppStoreEnvironment)
    : BITRazereBaseManager(std::move(appIdentifier), isAppStoreEnvironment) {
    auto& defaults = platform::UserDefaults::standard();
    crashManagerStatus_ = BITCrashManagerStatusAsk;
    // Asks whether a value is stored at all, since a stored 0 means disabled and must not be taken
    // for a first start. Without one, an old automatic-sending flag that is true becomes status 2,
    // and anything else gives status 1. The result is written back at once, so the old flag is not
    // consulted at later starts.
    if (defaults.objectForKey(kBITCrashManagerStatus).isNull()) {
        if (defaults.boolForKey(kBITCrashAutomaticallySendReports)) {
            crashManagerStatus_ = BITCrashManagerStatusSendAutomatically;
            defaults.removeObjectForKey(kBITCrashAutomaticallySendReports);
        }
        defaults.setInteger(kBITCrashManagerStatus, int64_t(crashManagerStatus_));
    } else {
        crashManagerStatus_ = uint64_t(defaults.integerForKey(kBITCrashManagerStatus));
    }
    crashesDir_ = bit_sdkSettingsFolder();
    settingsFile_ = platform::appendPathComponent(crashesDir_, "BITCrashManager.plist");
    // A marker left by an unfinished take-over stays for the take-over to see.
    analyzerInProgressFile_ = platform::appendPathComponent(crashesDir_, "BITCrashManager.analyzer");
    // This only logs; the status chosen above stays as it is here.
    if (bit_resourceBundle() == nullptr)
        platform::logf("[RazereSDK] WARNING: %@ is missing, will send reports automatically!",
                       "RazereSDKResources.bundle");
}

// The qualified name binds the call to this class's version, as virtual dispatch in a destructor
// would not reach a derived one anyway. A manager that was stopped before can go through it again,
// because unregisterObservers returns early the second time.
BITCrashManager::~BITCrashManager() { BITCrashManager::stopManager(); }

void BITCrashManager::stopManager() {
    // Observers go first, so no notification can schedule a new delayed step after the waiting
    // ones are cancelled.
    unregisterObservers();
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    // The report being sent stays in the folder and goes at the next start:
    // a pass that ends this way did not crash.
    if (urlConnection_) {
        urlConnection_->cancel();
        if (sendingInProgress_) endSendingPass();
    }
}

void BITCrashManager::installComponentFactory() {
    // Starts from the current set of factories and replaces only the crash entry, so the other
    // components keep theirs.
    auto factories = BITRazereManager::defaultComponentFactories();
    factories.crash = [](const std::string& appIdentifier, bool isStore) -> std::shared_ptr<BITRazereBaseManager> {
        // Shared ownership is required: registerObservers takes a weak pointer from the object,
        // which would be empty without an owning shared_ptr.
        return std::make_shared<BITCrashManager>(appIdentifier, isStore);
    };
    BITRazereManager::setComponentFactories(factories);
}

void BITCrashManager::resetSetupOnceForTesting() { setupDone_ = false; }

// Takes effect in memory and is stored right away, so the next manager's constructor reads the
// same status.
void BITCrashManager::setCrashManagerStatus(uint64_t status) {
    crashManagerStatus_ = status;
    platform::UserDefaults::standard().setInteger(kBITCrashManagerStatus, int64_t(status));
}

void BITCrashManager::notify(const char* selector, const std::function<void(BITCrashManagerDelegate&)>& call) {
    // The lock keeps the delegate alive for the length of the call. A delegate that is gone or
    // does not implement the selector is passed over silently.
    if (auto delegate = delegate_.lock(); delegate && delegate->respondsToSelector(selector)) call(*delegate);
}

// Uses only the file name, so "/a/b/60" with the key "BITCrashMetaUserID" gives
// "60.BITCrashMetaUserID". Storing and removing a keychain item must build the same key.
std::string BITCrashManager::metaKey(const std::string& path, const char* key) const {
    return platform::format("%@.%@", std::filesystem::path(path).filename().string(), key);
}

// --- Settings ---

void BITCrashManager::saveSettings() {
    platform::Dictionary root;
    // With no approvals the root is written empty, which replaces approvals saved earlier;
    // cleanCrashReports relies on this.
    if (!approvedCrashReports_.empty()) {
        platform::Dictionary approved;
        for (const auto& [path, value] : approvedCrashReports_) approved[path] = value;
        root[kBITCrashApprovedReports] = approved;
    }
    platform::Error error;
    if (!platform::writeFileAtomically(settingsFile_, platform::writePropertyListBinary(platform::Value(root)), &error))
        BIT_DEBUG_LOG("-[BITCrashManager saveSettings]", "ERROR: Writing settings. %@", error.localizedDescription());
}

void BITCrashManager::loadSettings() {
    if (!platform::fileExists(settingsFile_)) return;
    auto bytes = platform::readFile(settingsFile_);
    if (!bytes) {
        BIT_DEBUG_LOG("-[BITCrashManager loadSettings]", "ERROR: Reading crash manager settings.");
        return;
    }
    auto root = platform::parsePropertyList(*bytes);
    if (!root || !root->isDictionary() || !root->contains(kBITCrashApprovedReports)) return;
    const platform::Dictionary* approved = (*root)[kBITCrashApprovedReports].asDictionary();
    if (approved == nullptr) return;
    // Reached only once a valid approvals dictionary was read, so a missing, unreadable or
    // malformed file leaves the approvals in memory untouched.
    approvedCrashReports_.clear();
    for (const auto& [path, value] : *approved) approvedCrashReports_[path] = value.boolValue();
}

// --- The scan and cleaning ---

bool BITCrashManager::hasPendingCrashReport() {
    // A disabled manager returns before the scan, leaving crashFiles_ and the crash flag as they
    // were.
    if (crashManagerStatus_ == BITCrashManagerStatusDisabled) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(crashesDir_, ec)) {
        // The error-code forms keep file system errors from throwing. An error while walking ends
        // the loop, and the paths found up to then still count.
        for (auto it = std::filesystem::recursive_directory_iterator(crashesDir_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code statusError;
            // Regular files only: a folder, socket or link is never a report.
            if (!std::filesystem::is_regular_file(it->symlink_status(statusError))) continue;
            const std::string path = it->path().string();
            // On failure file_size returns the largest possible value, not zero, so the error code
            // needs its own test. Empty files are passed over.
            if (std::filesystem::file_size(it->path(), statusError) < 1 || statusError) continue;
            bool skipped = false;
            for (const char* suffix : kSkippedSuffixes) skipped = skipped || hasSuffix(path, suffix);
            if (skipped) continue;
            // A file kept after a failed upload is met again by a later scan.
            if (std::find(crashFiles_.begin(), crashFiles_.end(), path) != crashFiles_.end()) continue;
            crashFiles_.push_back(path);
        }
    }
    // The list also holds paths from earlier scans, so the answer can be true although this scan
    // added nothing.
    if (!crashFiles_.empty()) {
        BIT_DEBUG_LOG("-[BITCrashManager hasPendingCrashReport]", "INFO: %lu pending crash reports found.",
                      (unsigned long)crashFiles_.size());
        return true;
    }
    // The flag is cleared after the call, so the delegate hears of the cancelled sending once per
    // crash and didCrashInLastSession answers false from then on.
    if (didCrashInLastSession_) {
        notify(BITCrashManagerDelegate::kWillCancelSelector,
               [this](BITCrashManagerDelegate& d) { d.crashManagerWillCancelSendingCrashReport(*this); });
        didCrashInLastSession_ = false;
    }
    return false;
}

// Only the presence of the path matters, not the value stored with it. One unknown path is enough
// for true; an empty list gives false.
bool BITCrashManager::hasNonApprovedCrashReports() const {
    for (const auto& path : crashFiles_)
        if (!approvedCrashReports_.count(path)) return true;
    return false;
}

// Leaves crashFiles_ alone, because cleanCrashReports calls this while looping over that list and
// an erase here would invalidate the loop.
void BITCrashManager::removeReport(const std::string& path) {
    platform::removeItem(path);
    platform::removeItem(path + ".data");
    platform::removeItem(path + ".meta");
    removeKeyFromKeychain(metaKey(path, kBITCrashMetaUserName));
    removeKeyFromKeychain(metaKey(path, kBITCrashMetaUserEmail));
    removeKeyFromKeychain(metaKey(path, kBITCrashMetaUserID));
}

void BITCrashManager::cleanCrashReports() {
    for (const auto& path : crashFiles_) removeReport(path);
    crashFiles_.clear();
    approvedCrashReports_.clear();
    // Saving comes after the clearing, so the settings file no longer names the removed reports.
    saveSettings();
}

// --- Attachments ---

void BITCrashManager::persistAttachment(const BITCrashAttachment& attachment, const std::string& filename) {
    // The three entry names must match those attachmentForCrashReport looks up, and filename is
    // the report's full path, to which both add ".data".
    platform::Dictionary object{{"filename", attachment.filename()},
                                {"data", attachment.crashAttachmentData()},
                                {"contentType", attachment.contentType()}};
    platform::Dictionary root{{kBITCrashMetaAttachment, object}};
    platform::writeFileAtomically(filename + ".data", platform::writePropertyListBinary(platform::Value(root)));
}

std::shared_ptr<BITCrashAttachment> BITCrashManager::attachmentForCrashReport(const std::string& filename) const {
    auto bytes = platform::readFile(filename + ".data");
    if (!bytes) return nullptr;
    auto root = platform::parsePropertyList(*bytes);
    if (!root || !root->isDictionary() || !root->contains(kBITCrashMetaAttachment)) return nullptr;
    const platform::Value& object = (*root)[kBITCrashMetaAttachment];
    const std::string* name = object["filename"].asString();
    const platform::Bytes* data = object["data"].asData();
    const std::string* type = object["contentType"].asString();
    // An attachment is all or nothing: if one of the three entries is not of the expected type,
    // the caller gets null, as it does when the file cannot be read or parsed.
    if (name == nullptr || data == nullptr || type == nullptr) return nullptr;
    return std::make_shared<BITCrashAttachment>(*name, *data, *type);
}

// --- User data ---

namespace {

// Asks the sources in rising order of precedence: keychain, crash delegate, SDK delegate. A later
// one that implements its selector replaces the value even when it answers nothing: with "a" in
// the keychain, "b" from the crash delegate and no value from the SDK delegate, the result is "".
template <class AskCrash, class AskSdk>
std::string userValue(BITCrashManager& manager, const char* keychainKey, const char* crashSelector, AskCrash askCrash,
                      const char* sdkSelector, AskSdk askSdk) {
    std::string value = manager.stringValueFromKeychainForKey(std::string(keychainKey)).value_or("");
    if (auto delegate = manager.delegate(); crashSelector != nullptr && delegate &&
                                            delegate->respondsToSelector(crashSelector))
        value = askCrash(*delegate).value_or("");
    auto sdk = BITRazereManager::sharedRazereManager();
    if (auto delegate = sdk->delegate(); delegate && delegate->respondsToSelector(sdkSelector))
        value = askSdk(*delegate, *sdk).value_or("");
    return value;
}

}  // namespace

std::string BITCrashManager::userIDForCrashReport() {
    return userValue(
        *this, "BITRazereMetaUserID", nullptr, [](BITCrashManagerDelegate&) { return std::optional<std::string>(); },
        BITRazereManagerDelegate::kUserIDSelector,
        [this](BITRazereManagerDelegate& d, BITRazereManager& sdk) { return d.userIDForRazereManager(sdk, *this); });
}

std::string BITCrashManager::userNameForCrashReport() {
    return userValue(
        *this, "BITRazereMetaUserName", BITCrashManagerDelegate::kUserNameSelector,
        [this](BITCrashManagerDelegate& d) { return d.userNameForCrashManager(*this); },
        BITRazereManagerDelegate::kUserNameSelector,
        [this](BITRazereManagerDelegate& d, BITRazereManager& sdk) { return d.userNameForRazereManager(sdk, *this); });
}

std::string BITCrashManager::userEmailForCrashReport() {
    return userValue(
        *this, "BITRazereMetaUserEmail", BITCrashManagerDelegate::kUserEmailSelector,
        [this](BITCrashManagerDelegate& d) { return d.userEmailForCrashManager(*this); },
        BITRazereManagerDelegate::kUserEmailSelector,
        [this](BITRazereManagerDelegate& d, BITRazereManager& sdk) { return d.userEmailForRazereManager(sdk, *this); });
}

// --- Observers ---

void BITCrashManager::registerObservers() {
    if (observersRegistered_) return;
    observersRegistered_ = true;
    // A weak pointer keeps the notification centre from holding the manager alive; a notification
    // that arrives after its end does nothing.
    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    auto trigger = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) static_cast<BITCrashManager&>(*self).triggerDelayedProcessing();
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Here this serves as the key under which unregisterObservers removes the entries, so both
    // functions must name the same two notifications.
    center.addObserver(this, platform::ui::kApplicationDidBecomeActiveNotificationName, nullptr, trigger);
    center.addObserver(this, kBITNetworkDidBecomeReachable, nullptr, trigger);
}

void BITCrashManager::unregisterObservers() {
    if (!observersRegistered_) return;
    observersRegistered_ = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, platform::ui::kApplicationDidBecomeActiveNotificationName);
    center.removeObserver(this, kBITNetworkDidBecomeReachable);
}
