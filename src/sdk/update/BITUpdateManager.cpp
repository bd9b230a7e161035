/*
 * Asks a server for the list of available builds, decides whether one of them is newer than the
 * running build, and offers it through an alert or an update screen. checkForUpdateShowFeedback
 * sends the request, its handlers collect the answer, and handleFinish turns that into
 * appVersions_, saves it and calls checkUpdateAvailable. The list is kept newest first, and
 * several decisions read it from the front until they meet the running build. Cached versions, the
 * last check time and the installation date live in the user defaults, while the usage time has
 * its own file. The constructor loads this state, and startManager must follow once a shared_ptr
 * owns the manager.
 */
#include "sdk/update/BITUpdateManager.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>

#include "platform/base/AppHome.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Utf8.h"
#include "platform/ui/Application.h"
#include "sdk/BITRazereBaseViewController.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/update/BITUpdateViewController.h"

using namespace platform;
using platform::ui::AlertView;
using platform::ui::Application;

namespace {

// These names are the storage format. Renaming one makes data saved by existing installations
// unreachable.
constexpr const char* kDateOfLastCheck = "BITUpdateDateOfLastCheck";
constexpr const char* kArrayOfLastCheck = "BITUpdateArrayOfLastCheck";
constexpr const char* kInstalledUUID = "BITUpdateInstalledUUID";
constexpr const char* kInstalledVersionID = "BITUpdateInstalledVersionID";
constexpr const char* kCurrentCompanyName = "BITUpdateCurrentCompanyName";
constexpr const char* kUsageTimeForUUID = "BITUpdateUsageTimeForUUID";
constexpr const char* kDateOfVersionInstallation = "BITUpdateDateOfVersionInstallation";
// This is the key inside the usage file, not one in the user defaults.
constexpr const char* kUsageTimeOfCurrentVersion = "BITUpdateUsageTimeOfCurrentVersion";
// Seconds between 1970 and 2001, the reference date of the stored installation date.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// The factory is allocated once and not destroyed, so it stays usable while other static objects
// are torn down. An empty function means the built-in screen.
BITUpdateManager::ScreenFactory& screenFactory() {
    static auto* factory = new BITUpdateManager::ScreenFactory();
    return *factory;
}

// The end of the process after a hand-over: the app's orderly quit (its
// screens go, its data is saved), ending with the status.
void quitWithStatus(int status) { platform::ui::Application::sharedApplication().requestQuit(status); }

// Held in one place for the whole process so that setProcessExit can replace it.
std::function<void(int)>& processExit() {
    static auto* exitFunction = new std::function<void(int)>(quitWithStatus);
    return *exitFunction;
}

// The system's version: the distribution's VERSION_ID, else the kernel release.
// Copies out of the user defaults, type-checked.
std::optional<std::string> storedString(const char* key) {
    Value v = UserDefaults::standard().objectForKey(key);
    if (auto s = v.asString()) return *s;
    return std::nullopt;
}

std::optional<Date> storedDate(const char* key) {
    Value v = UserDefaults::standard().objectForKey(key);
    if (auto d = v.asDate()) return *d;
    return std::nullopt;
}

std::string systemVersion() {
    if (auto text = readTextFile("/etc/os-release")) {
        size_t at = text->find("VERSION_ID=");
        if (at != std::string::npos) {
            // The 11 is the length of "VERSION_ID=". If no newline follows, the huge count is
            // clamped by substr to the end of the text. A quoted value such as "22.04" has 7
            // characters, and taking 5 from position 1 leaves 22.04.
            std::string value = text->substr(at + 11, text->find('\n', at) - at - 11);
            if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
            if (!value.empty()) return value;
        }
    }
    struct utsname name {};
    return uname(&name) == 0 ? name.release : "";
}

}  // namespace

// Each field is taken only if it has the expected type; otherwise it keeps its default. A body
// that is not a JSON dictionary gives an answer without versions, which handleFinish treats like
// an empty list.
BITUpdateCheckAnswer BITUpdateCheckAnswerFromJSON(const Bytes& body) {
    BITUpdateCheckAnswer answer;
    auto json = parseJson(body);
    if (!json || !json->isDictionary()) return answer;
    if (auto versions = (*json)["versions"].asArray()) answer.versions = *versions;
    if (auto company = (*json)["company"].asString()) answer.company = *company;
    if (auto tracker = (*json)["tracker"].asDictionary()) answer.tracker = *tracker;
    return answer;
}

// --- Set-up ---

BITUpdateManager::BITUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment)
    : BITUpdateManager(appIdentifier, isAppStoreEnvironment, nullptr) {}

BITUpdateManager::BITUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment,
                                   std::shared_ptr<const Bundle> bundle)
    : BITRazereBaseManager(appIdentifier, isAppStoreEnvironment), bundle_(std::move(bundle)) {
    // The main bundle is not owned here, so the shared pointer gets a deleter that does nothing.
    if (!bundle_) bundle_ = std::shared_ptr<const Bundle>(&Bundle::main(), [](const Bundle*) {});
    // The version and the UUID must be set before the cache and usage data are loaded below,
    // because both loads compare stored values with them.
    currentAppVersion_ = infoString("CFBundleVersion").value_or("");
    uuid_ = executableUUID();

    if (auto stored = storedDate(kDateOfLastCheck))
        setLastCheck(*stored);
    // With no stored date the distant past is used, which makes a daily check due at once.
    if (!lastCheck_) setLastCheck(kBITDistantPast);

    if (!bit_resourceBundle())
        log(format("[RazereSDK] WARNING: %@ is missing, make sure it is added!", "RazereSDKResources.bundle"));

    updateDir_ = appendPathComponent(appendPathComponent(libraryDirectory(), "Application Support"), kBITSDKFolderName);
    // The mode is set only on a folder created just now; an existing one keeps its permissions.
    if (!directoryExists(updateDir_) && createDirectory(updateDir_)) chmod(updateDir_.c_str(), 0755);
    usageDataFile_ = appendPathComponent(updateDir_, "BITUpdateManager.plist");

    loadAppCache();
    loadAppVersionUsageData();
    startUsage();

    // These observers capture a raw pointer, since shared_from_this does not work inside a
    // constructor. They are registered under this, and stopManager removes them, at the latest
    // from the destructor.
    auto& center = NotificationCenter::defaultCenter();
    auto stop = [this](const Notification&) { stopUsage(); };
    center.addObserver(this, ui::kApplicationWillTerminateNotification, nullptr, stop);
    center.addObserver(this, ui::kApplicationWillResignActiveNotificationName, nullptr, stop);
    // A new measurement starts with each activation, so that every active
    // interval counts once.
    center.addObserver(this, ui::kApplicationDidBecomeActiveNotificationName, nullptr,
                       [this](const Notification&) { startUsage(); });
}

// The call is qualified because virtual dispatch in a destructor no longer reaches derived
// classes.
BITUpdateManager::~BITUpdateManager() { BITUpdateManager::stopManager(); }

// Besides the update observers this removes the usage observers registered by the constructor, so
// time is no longer measured on activation after a stop. It can run more than once, as it does
// when the destructor follows an explicit call.
void BITUpdateManager::stopManager() {
    unregisterObservers();
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelPreviousPerformRequests(this);
    if (urlConnection_) urlConnection_->cancel();
}

// Needs a shared_ptr that already owns the manager, so it can't be used in the constructor or
// destructor.
std::shared_ptr<BITUpdateManager> BITUpdateManager::self() {
    return std::static_pointer_cast<BITUpdateManager>(shared_from_this());
}

std::optional<std::string> BITUpdateManager::infoString(const std::string& key) const {
    Value v = bundle_->objectForInfoDictionaryKey(key);
    if (auto s = v.asString()) return *s;
    return std::nullopt;
}

// An equal date is not written again, which spares the constructor from storing the value twice.
void BITUpdateManager::setLastCheck(const Date& date) {
    if (lastCheck_ && *lastCheck_ == date) return;
    lastCheck_ = date;
    UserDefaults::standard().setObject(kDateOfLastCheck, date);
    UserDefaults::standard().synchronize();
}

// --- Usage time ---

void BITUpdateManager::loadAppVersionUsageData() {
    currentAppVersionUsageTime_ = 0;
    auto& defaults = UserDefaults::standard();
    auto storedUUID = storedString(kUsageTimeForUUID);
    // The same executable continues its stored total. If the file is missing, damaged or holds a
    // negative or non-finite number, the total stays 0 but the installation date is kept.
    if (storedUUID && *storedUUID == uuid_) {
        auto bytes = readFile(usageDataFile_);
        if (!bytes) return;
        auto archive = parsePropertyList(*bytes);
        if (!archive) return;
        const Value& usage = (*archive)[kUsageTimeOfCurrentVersion];
        if (usage.type() == Value::Type::Real || usage.type() == Value::Type::Integer) {
            double seconds = usage.doubleValue();
            if (std::isfinite(seconds) && seconds >= 0) currentAppVersionUsageTime_ = seconds;
        }
        return;
    }
    // Another executable is running than the one last measured, so date, owner and total start
    // afresh. The date is stored relative to 2001: a current time of 1700000000 becomes 721692800,
    // and installationDateString adds the difference back.
    defaults.setDouble(kDateOfVersionInstallation, currentDate().secondsSince1970 - kSecondsFrom1970To2001);
    defaults.setObject(kUsageTimeForUUID, uuid_);
    storeUsageTimeForCurrentVersion(0.0);
}

// A running measurement is left alone, so the activation observer and didBecomeActiveActions may
// both call this without losing time.
void BITUpdateManager::startUsage() {
    if (!usageStartTimestamp_) usageStartTimestamp_ = currentDate();
}

void BITUpdateManager::stopUsage() {
    if (!usageStartTimestamp_) return;
    double elapsed = currentDate().secondsSince1970 - usageStartTimestamp_->secondsSince1970;
    // Clearing the start makes a second stop do nothing, so resigning active and then terminating
    // counts the interval once.
    usageStartTimestamp_.reset();
    // If the clock was set back during the interval, the elapsed time is negative and counts as 0.
    storeUsageTimeForCurrentVersion(currentAppVersionUsageTime_ + std::max(0.0, elapsed));
}

// Takes the new total, not an increment, and replaces both the file's content and the value in
// memory.
void BITUpdateManager::storeUsageTimeForCurrentVersion(double seconds) {
    Dictionary archive{{kUsageTimeOfCurrentVersion, seconds}};
    writeFileAtomically(usageDataFile_, writePropertyListBinary(Value(archive)));
    currentAppVersionUsageTime_ = seconds;
}

std::string BITUpdateManager::currentUsageString() const {
    double u = currentAppVersionUsageTime_;
    // Rounds up to whole minutes, given in seconds: 60 stays 60, 61 becomes 120. An interval still
    // running is not included, because stopUsage is what adds it to the total.
    if (u > 0) return format("%.0f", std::ceil(u / 60.0) * 60.0);
    return "0";
}

std::string BITUpdateManager::installationDateString() const {
    DateFormatter formatter;
    formatter.setDateFormat("MM/dd/yyyy");
    double since2001 = UserDefaults::standard().doubleForKey(kDateOfVersionInstallation);
    // Zero is read as no stored date, and today's date stands in for it.
    if (since2001 == 0.0 || !std::isfinite(since2001)) return formatter.stringFromDate(currentDate());
    return formatter.stringFromDate(Date{since2001 + kSecondsFrom1970To2001});
}

// --- Version cache ---

void BITUpdateManager::loadAppCache() {
    auto& defaults = UserDefaults::standard();
    firstStartAfterInstall_ = false;
    versionUUID_ = storedString(kInstalledUUID);
    // Stays true until checkUpdateAvailable has found the running executable in the list and
    // recorded its UUID for later starts.
    if (!versionUUID_ || *versionUUID_ != uuid_) firstStartAfterInstall_ = true;
    versionID_.reset();
    if (Value id = defaults.objectForKey(kInstalledVersionID); id.type() == Value::Type::Integer)
        versionID_ = id.integerValue();
    companyName_ = storedString(kCurrentCompanyName);

    // A cache written by another version, or damaged, reads as no cache.
    std::optional<Value> archive;
    Value cache = defaults.objectForKey(kArrayOfLastCheck);
    if (auto data = cache.asData()) archive = parsePropertyList(*data);
    if (archive && archive->isArray()) {
        std::vector<BITAppVersionMetaInfoRef> versions;
        // Elements that are not dictionaries are skipped. If none remain, setAppVersions puts in
        // its placeholder.
        for (const Value& element : *archive->asArray())
            if (element.isDictionary()) versions.push_back(BITAppVersionMetaInfo::fromArchive(element));
        setAppVersions(versions);
        checkUpdateAvailable();
    } else {
        setAppVersions({});
    }
}

// A value that is absent in memory leaves the stored one in place instead of removing it.
void BITUpdateManager::saveAppCache() {
    auto& defaults = UserDefaults::standard();
    if (companyName_) defaults.setObject(kCurrentCompanyName, *companyName_);
    if (versionUUID_) defaults.setObject(kInstalledUUID, *versionUUID_);
    if (versionID_) defaults.setObject(kInstalledVersionID, *versionID_);
    Array archive;
    for (const auto& info : appVersions_) archive.push_back(info->archiveValue());
    defaults.setObject(kArrayOfLastCheck, writePropertyListBinary(Value(archive)));
    defaults.synchronize();
}

void BITUpdateManager::setAppVersions(const std::vector<BITAppVersionMetaInfoRef>& versions) {
    if (!versions.empty()) {
        appVersions_ = versions;
    } else {
        // An entry made from the app's own name and version takes the place of an empty list, so
        // after this call appVersions_ has at least one element. It carries the running version
        // and therefore doesn't count as newer.
        auto placeholder = std::make_shared<BITAppVersionMetaInfo>();
        placeholder->name = bit_applicationDisplayName(bit_localizedString("RazereAppNamePlaceholder"));
        placeholder->version = currentAppVersion_;
        placeholder->shortVersion = infoString("CFBundleShortVersionString");
        appVersions_ = {placeholder};
    }
    notify(Change::AppVersions);
}

// Takes the first entry without comparing, so it relies on the list being ordered newest first.
BITAppVersionMetaInfoRef BITUpdateManager::newestAppVersion() const {
    return appVersions_.empty() ? nullptr : appVersions_.front();
}

// Compares build versions first and falls back on version IDs and executable UUIDs when the newest
// entry has the same version as the running build. That case arises when one version number was
// uploaded more than once.
void BITUpdateManager::checkUpdateAvailable() {
    auto newest = newestAppVersion();
    if (!newest) return;
    int c = bit_compareVersions(newest->version.value_or(""), currentAppVersion_);
    if (c > 0) {
        setUpdateAvailable(true);
        return;
    }
    // A newest entry older than the running build leaves the flag as it was.
    if (c < 0) return;
    // Observers are told of false here and may be told of true a moment later, when one of the
    // cases below finds an update.
    setUpdateAvailable(false);
    // Records which list entry is installed. Later starts can then compare version IDs instead of
    // searching by UUID.
    auto recordInstalled = [this](const BITAppVersionMetaInfo& info) {
        versionUUID_ = uuid_;
        versionID_ = info.versionID;
        saveAppCache();
    };
    if (!firstStartAfterInstall_) {
        // The recorded ID identifies the installed upload: with 41 stored and 42 newest, an update
        // is available although the version is the same. If either ID is missing, there is none.
        setUpdateAvailable(newest->versionID && versionID_ && *newest->versionID > *versionID_);
    } else if (newest->hasUUID(uuid_)) {
        recordInstalled(*newest);
    } else {
        // Looks for the running executable further down the list. Finding it there means that a
        // newer upload stands before it. The UUID is tested before the version, so the first entry
        // with a different version is still examined before the search ends.
        for (size_t i = 1; i < appVersions_.size(); ++i) {
            const auto& info = *appVersions_[i];
            if (info.hasUUID(uuid_)) {
                recordInstalled(info);
                setUpdateAvailable(true);
                break;
            }
            if (bit_compareVersions(info.version.value_or(""), currentAppVersion_) != 0) break;
        }
    }
}

// Reads from the newest entry down to the first that is not newer than the running build. With
// build 10 running, a list of 12, 11 (mandatory), 10 gives true, while 12, 10 (mandatory) gives
// false. A missing version reads as an empty string.
bool BITUpdateManager::hasNewerMandatoryVersion() const {
    bool result = false;
    for (const auto& info : appVersions_) {
        const std::string version = info->version.value_or("");
        if (version == currentAppVersion_ || bit_compareVersions(version, currentAppVersion_) < 0) break;
        result = result || info->mandatory.value_or(false);
    }
    return result;
}

bool BITUpdateManager::shouldCheckForUpdates() const {
    switch (updateSetting_) {
    case BITUpdateSetting::CheckStartup:
        return true;
    case BITUpdateSetting::CheckDaily: {
        if (!lastCheck_) return true;
        // The absolute distance also makes a check due when the clock has moved back a day or more
        // behind the stored date. A check 23 hours ago is not yet enough.
        double distance = std::fabs(currentDate().secondsSince1970 - lastCheck_->secondsSince1970);
        return distance >= 86400.0;
    }
    default:
        return false;
    }
}

// Observers are notified even when the value stays the same, so they must cope with repeats.
void BITUpdateManager::setUpdateAvailable(bool available) {
    updateAvailable_ = available;
    notify(Change::UpdateAvailable);
}

void BITUpdateManager::setCheckInProgress(bool inProgress) {
    checkInProgress_ = inProgress;
    notify(Change::CheckInProgress);
}

// The owner serves only as a key for removal and is not dereferenced here. An observer that can go
// away must be removed before it does.
void BITUpdateManager::addChangeObserver(const void* owner, std::function<void(Change)> observer) {
    changeObservers_.emplace_back(owner, std::move(observer));
}

void BITUpdateManager::removeChangeObserver(const void* owner) {
    std::erase_if(changeObservers_, [owner](const auto& entry) { return entry.first == owner; });
}

void BITUpdateManager::notify(Change change) {
    // A copy: an observer may remove itself.
    auto observers = changeObservers_;
    for (const auto& [owner, observer] : observers) observer(change);
}

// --- Start and activation ---

void BITUpdateManager::startManager() {
    bool checkDue = false;
    if (isAppStoreEnvironment()) {
        if (checkForTracker_) {
            sendUsageData_ = false;
            checkDue = true;
        }
    } else {
        // A disabled manager registers no update observers, so nothing later triggers a check from
        // them.
        if (disableUpdateManager_) return;
        BIT_DEBUG_LOG("-[BITUpdateManager startManager]", "INFO: Starting UpdateManager");
        checkDue = checkForTracker_ || (checkForUpdateOnLaunch_ && shouldCheckForUpdates());
    }
    if (checkDue) {
        if (Application::sharedApplication().applicationState() != ui::ApplicationState::Active) return;
        auto me = self();
        // The owner and the name identify the request so that stopManager can cancel it. The block
        // holds a shared_ptr, which keeps the manager alive until it has run or been dropped.
        RunLoop::main().performAfterDelay(this, "checkForUpdate", Value(), 1.0, [me] { me->checkForUpdate(); });
    }
    registerObservers();
}

void BITUpdateManager::registerObservers() {
    if (observersRegistered_) return;
    observersRegistered_ = true;
    std::weak_ptr<BITUpdateManager> weak = self();
    auto& center = NotificationCenter::defaultCenter();
    // A member's address serves as a second key. unregisterObservers can then remove this group
    // alone and leave the usage observers registered under this.
    const void* key = &observersRegistered_;
    center.addObserver(key, ui::kApplicationDidEnterBackgroundNotification, nullptr, [weak](const Notification&) {
        if (auto me = weak.lock()) me->didEnterBackgroundActions();
    });
    auto active = [weak](const Notification&) {
        if (auto me = weak.lock()) me->didBecomeActiveActions();
    };
    center.addObserver(key, ui::kApplicationDidBecomeActiveNotificationName, nullptr, active);
    center.addObserver(key, "BITRazereNetworkDidBecomeReachable", nullptr, active);
}

void BITUpdateManager::unregisterObservers() {
    if (!observersRegistered_) return;
    NotificationCenter::defaultCenter().removeObserver(&observersRegistered_);
    observersRegistered_ = false;
}

// Remembers that the app really reached the background. A brief loss of focus leaves the flag
// unset, and didBecomeActiveActions then starts no check.
void BITUpdateManager::didEnterBackgroundActions() {
    didEnterBackgroundState_ =
        Application::sharedApplication().applicationState() == ui::ApplicationState::Background;
}

// Runs on activation and also when the network becomes reachable. In the second case nothing
// happens unless one of the two flags was set before.
void BITUpdateManager::didBecomeActiveActions() {
    if (disableUpdateManager_) return;
    if (didStartUpdateProcess_) {
        // Cleared before the call because a replaced exit function may return, and the next
        // activation must not quit again.
        didStartUpdateProcess_ = false;
        processExit()(0);
        return;
    }
    if (didEnterBackgroundState_) {
        didEnterBackgroundState_ = false;
        startUsage();
        if (checkForUpdateOnLaunch_) checkForUpdate();
    }
}

// The factory is shared by all managers in the process. Passing an empty one brings back the
// built-in screen.
void BITUpdateManager::setUpdateScreenFactory(ScreenFactory factory) { screenFactory() = std::move(factory); }
void BITUpdateManager::setProcessExit(std::function<void(int)> exitFunction) {
    processExit() = exitFunction ? std::move(exitFunction) : quitWithStatus;
}

// --- Update check ---

platform::Error BITUpdateManager::updaterError(long code, const std::string& text) const {
    return Error::withDescription(kBITUpdaterErrorDomain, code, text);
}

void BITUpdateManager::checkForUpdate() {
    if (isAppStoreEnvironment() || disableUpdateManager_) {
        // A disabled manager can still send the request when the tracker is wanted;
        // showCheckForUpdateAlert keeps its alerts away.
        if (checkForTracker_) checkForUpdateShowFeedback(false);
        return;
    }
    // A mandatory update already known from the cache is announced at once, without waiting for
    // the server's answer.
    if (updateAvailable_ && hasNewerMandatoryVersion()) showCheckForUpdateAlert();
    checkForUpdateShowFeedback(false);
}

std::string BITUpdateManager::checkURLString() {
    std::string path = format("api/2/apps/%@?format=json&extended=true%@&sdk=%@&sdk_version=%@&uuid=%@",
                              bit_percentEscapedString(encodedAppIdentifier()), "", "RazereSDK", "3.5.7", uuid_);
    bool usage = sendUsageData_;
    // The delegate is asked only if sending is switched on, so it can refuse the usage data but
    // not enable it.
    if (auto d = delegate(); usage && d && d->respondsToSelector(BITUpdateManagerDelegate::kShouldSendUsageDataSelector))
        usage = d->updateManagerShouldSendUsageData(*this);
    if (usage) {
        // Each value is escaped on its own, because characters such as the slashes in the
        // installation date or an ampersand must not alter the query.
        path += format("&app_version=%@&os=iOS&os_version=%@&device=%@&lang=%@&first_start_at=%@&usage_time=%@",
                       bit_percentEscapedString(currentAppVersion_), bit_percentEscapedString(systemVersion()),
                       bit_percentEscapedString(getDevicePlatform()),
                       bit_percentEscapedString(bundle_->firstPreferredLocalization()),
                       bit_percentEscapedString(installationDateString()),
                       bit_percentEscapedString(currentUsageString()));
    }
    if (checkForTracker_) path += "&jmc=yes";
    return format("%@%@", serverURL(), path);
}

void BITUpdateManager::checkForUpdateShowFeedback(bool feedback) {
    constexpr const char* method = "-[BITUpdateManager checkForUpdateShowFeedback:]";
    if (isAppStoreEnvironment() || checkInProgress_) return;
    // Kept in a member because the answer arrives later: handleFinish and reportError read it to
    // decide whether the user sees an alert.
    showFeedback_ = feedback;
    setCheckInProgress(true);
    // An automatic check that isn't due ends here, for example a daily one made two hours after
    // the last. An open update screen, a wanted tracker or the manual setting lets the request
    // through regardless.
    if (!checkForTracker_ && !currentScreen_ && !shouldCheckForUpdates() &&
        updateSetting_ != BITUpdateSetting::CheckManually) {
        BIT_DEBUG_LOG(method, "INFO: Update not needed right now");
        setCheckInProgress(false);
        return;
    }
    std::string url = checkURLString();
    BIT_DEBUG_LOG(method, "INFO: Sending api request to %@", url);
    // The local cache is bypassed because an older stored answer would hide a new version.
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10.0);
    request.httpMethod = "GET";
    request.setValueForHTTPHeaderField("Razere/iOS", "User-Agent");
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    // Another place's version list is none of ours.
    request.followsRedirects = false;

    // The manager owns the connection, so handlers holding it strongly could form a cycle. With
    // weak pointers they do nothing once the manager is gone.
    std::weak_ptr<BITUpdateManager> weak = self();
    net::URLConnection::Handlers handlers;
    handlers.didReceiveResponse = [weak](net::URLConnection&, const net::HTTPURLResponse& response) {
        if (auto me = weak.lock()) me->handleResponse(response);
    };
    handlers.didReceiveData = [weak](net::URLConnection&, const Bytes& data) {
        auto me = weak.lock();
        if (!me) return;
        // The body can arrive in several pieces, which are appended in order. The buffer is
        // created here if no response handler has done so.
        if (!me->receivedData_) me->receivedData_.emplace();
        me->receivedData_->insert(me->receivedData_->end(), data.begin(), data.end());
    };
    handlers.didFailWithError = [weak](net::URLConnection&, const Error& error) {
        if (auto me = weak.lock()) me->handleFailure(error);
    };
    handlers.didFinishLoading = [weak](net::URLConnection&) {
        if (auto me = weak.lock()) me->handleFinish();
    };
    urlConnection_ = net::URLConnection::start(std::move(request), std::move(handlers));
    // The flag must be cleared here, since no handler will run to do it and checkInProgress_ would
    // turn away later checks.
    if (!urlConnection_) {
        setCheckInProgress(false);
        reportError(updaterError(BITUpdateAPIClientCannotCreateConnection, "Url Connection could not be created."));
    }
}

void BITUpdateManager::handleResponse(const net::HTTPURLResponse& response) {
    // Not found, or a redirect (never followed): the check ends with the
    // status, and nothing changes.
    const long status = response.statusCode;
    if (status == 404 || (status >= 300 && status < 400)) {
        // Cancelled before the pointer is dropped, so that the rest of this body isn't processed
        // as a version list.
        if (urlConnection_) urlConnection_->cancel();
        receivedData_.reset();
        urlConnection_.reset();
        setCheckInProgress(false);
        reportError(updaterError(BITUpdateAPIServerReturnedInvalidStatus,
                                 format("Razere API received HTTP Status Code %ld", status)));
        return;
    }
    // Starts an empty buffer for this response. Other statuses, such as 500, pass through too, and
    // handleFinish judges them by their body.
    receivedData_ = Bytes();
}

// The state is cleared before the error is reported, so a new check can start while the alert is
// showing.
void BITUpdateManager::handleFailure(const Error& error) {
    receivedData_.reset();
    urlConnection_.reset();
    setCheckInProgress(false);
    reportError(error);
}

void BITUpdateManager::handleFinish() {
    constexpr const char* method = "-[BITUpdateManager connectionDidFinishLoading:]";
    setCheckInProgress(false);
    // Each way out of this method has to call this, or the old body and connection would be kept
    // after the check.
    auto finish = [this] {
        receivedData_.reset();
        urlConnection_.reset();
    };
    if (!receivedData_ || receivedData_->empty()) {
        reportError(updaterError(BITUpdateAPIServerReturnedEmptyResponse, "Server returned an empty response."));
        finish();
        return;
    }
    const Bytes body = *receivedData_;
    const std::string text(body.begin(), body.end());
    // A body that is not UTF-8 text changes nothing, not even the time of the check.
    if (!isValidUtf8(text)) {
        finish();
        return;
    }
    BIT_DEBUG_LOG(method, "INFO: Received API response: %@", text);
    BITUpdateCheckAnswer answer = BITUpdateCheckAnswerFromJSON(body);
    trackerConfig_.reset();
    if (checkForTracker_) trackerConfig_ = answer.tracker;
    companyName_ = answer.company;
    // The time is recorded for an answer in valid text even if it lists no versions, so a daily
    // check then waits for the next day. Connection errors and empty bodies don't get this far and
    // leave the old time.
    setLastCheck(currentDate());

    // An answer without versions leaves the cached list and the update flag untouched.
    if (answer.versions.empty()) {
        BIT_DEBUG_LOG(method, "WARNING: No versions available for download on RazereApp.");
        finish();
        return;
    }
    // The build decides whether the newest version changed, not its display text.
    auto newest = newestAppVersion();
    // Copied before setAppVersions replaces the list; the comparison further down needs the old
    // value.
    const std::optional<std::string> previousNewest = newest ? newest->version : std::nullopt;

    std::vector<BITAppVersionMetaInfoRef> versions;
    const std::string osVersion = systemVersion();
    for (const Value& entry : answer.versions) {
        auto info = BITAppVersionMetaInfo::appVersionMetaInfoFromDict(entry);
        if (!info->isValid()) {
            // One bad entry doesn't spoil the rest. With feedback on, the first one shows an alert
            // and clears showFeedback_, so neither further errors nor the "no update" message add
            // another.
            reportError(updaterError(BITUpdateAPIServerReturnedInvalidData, "Invalid data received from server."));
            continue;
        }
        // A build that needs a newer system is left out: one requiring 9.0 is skipped on 8.4. If
        // this empties the list, the placeholder takes over and no update is offered.
        if (info->minOSVersion && bit_compareVersions(*info->minOSVersion, osVersion) > 0) continue;
        versions.push_back(info);
    }
    // The comparison goes position by position, so a changed order counts as a change. Checking
    // the sizes first keeps the index within both lists. An equal list isn't set again, which
    // spares observers a needless notification.
    bool same = versions.size() == appVersions_.size();
    for (size_t i = 0; same && i < versions.size(); ++i)
        same = appVersions_[i]->isEqualToAppVersionMetaInfo(versions[i].get());
    if (!same) setAppVersions(versions);
    // Saved even when the list is the same, because the company name may have changed.
    saveAppCache();
    checkUpdateAvailable();

    if (showFeedback_ && !updateAvailable_) {
        std::string shortVersion;
        if (auto s = infoString("CFBundleShortVersionString")) shortVersion = format("%@ ", *s);
        // The build stands in brackets only after a short version: "1.2" and "45" give "1.2 (45)",
        // while a missing short version gives just "45".
        std::string build = shortVersion.empty() ? currentAppVersion_ : format("(%@)", currentAppVersion_);
        auto newestNow = newestAppVersion();
        std::string versionText = format("%@ %@ %@%@", newestNow ? newestNow->name.value_or("") : std::string(),
                                         bit_localizedString("UpdateVersion"), shortVersion, build);
        auto alert = std::make_shared<AlertView>(bit_localizedString("UpdateNoUpdateAvailableTitle"),
                                                 format(bit_localizedString("UpdateNoUpdateAvailableMessage"), versionText),
                                                 std::weak_ptr<ui::AlertViewDelegate>(),
                                                 bit_localizedString("RazereOK"), std::vector<std::string>{});
        alert->show();
    }
    if (updateAvailable_) {
        auto newestNow = newestAppVersion();
        // An update already announced isn't shown again unless reminders are on, the newest build
        // differs from before this answer, or a mandatory one waits. An open screen suppresses the
        // alert.
        bool changed = (newestNow ? newestNow->version : std::nullopt) != previousNewest;
        if ((alwaysShowUpdateReminder_ || changed || hasNewerMandatoryVersion()) && !currentScreen_)
            showCheckForUpdateAlert();
    }
    showFeedback_ = false;
    finish();
}

void BITUpdateManager::reportError(const Error& error) {
    BIT_DEBUG_LOG("-[BITUpdateManager reportError:]", "ERROR: %@", error.localizedDescription());
    if (!showFeedback_) return;
    // The error's own words are the connection's, for the log above.
    auto alert = std::make_shared<AlertView>(bit_localizedString("UpdateError"), bit_localizedString("UpdateCheckFailed"),
                                             std::weak_ptr<ui::AlertViewDelegate>(), bit_localizedString("OK"),
                                             std::vector<std::string>{});
    alert->show();
    // Limits the alerts to one for each check, however many errors follow.
    showFeedback_ = false;
}

// --- Alerts, installation, screen ---

void BITUpdateManager::showCheckForUpdateAlert() {
    // The flag stays set until the alert is dismissed, so checks in the meantime don't stack a
    // second one on top.
    if (isAppStoreEnvironment() || disableUpdateManager_ || updateAlertShowing_) return;
    bool mandatory = hasNewerMandatoryVersion();
    auto newest = newestAppVersion();
    std::string nameAndVersion = newest ? newest->nameAndVersionString() : "";
    std::weak_ptr<ui::AlertViewDelegate> delegate = self();
    std::shared_ptr<AlertView> alert;
    // A mandatory update gets no cancel button, and installing is offered whatever
    // showDirectInstallOption_ says.
    if (mandatory) {
        alert = std::make_shared<AlertView>(
            bit_localizedString("UpdateAvailable"),
            format(bit_localizedString("UpdateAlertMandatoryTextWithAppVersion"), nameAndVersion), delegate,
            std::nullopt, std::vector<std::string>{bit_localizedString("UpdateShow"), bit_localizedString("UpdateInstall")});

    } else {
        // The order matters: alertViewDidDismissWithButtonIndex expects Show first and Install
        // directly after it.
        std::vector<std::string> others{bit_localizedString("UpdateShow")};
        if (showDirectInstallOption_) others.push_back(bit_localizedString("UpdateInstall"));
        alert = std::make_shared<AlertView>(bit_localizedString("UpdateAvailable"),
                                            format(bit_localizedString("UpdateAlertTextWithAppVersion"), nameAndVersion),
                                            delegate, bit_localizedString("UpdateIgnore"), others);

    }
    updateAlert_ = alert;
    updateAlertKind_ = mandatory ? kAlertTagMandatory : kAlertTagUpdate;
    alert->show();
    updateAlertShowing_ = true;
}

void BITUpdateManager::alertViewDidDismissWithButtonIndex(AlertView& alertView, long buttonIndex) {
    if (&alertView != updateAlert_.lock().get()) return;
    // The alert's state is cleared before the chosen action runs, so that a new alert can be shown
    // from then on.
    updateAlert_.reset();
    updateAlertShowing_ = false;
    // Buttons are recognised by position: if Show has index 1, Install has 2. The test for a
    // non-negative index keeps a missing Show button, at -1, from turning index 0 into Install.
    long show = alertView.firstOtherButtonIndex();
    if (buttonIndex == show)
        showUpdateView();
    else if (show >= 0 && buttonIndex == show + 1)
        initiateAppDownload();
}

bool BITUpdateManager::initiateAppDownload() {
    constexpr const char* method = "-[BITUpdateManager initiateAppDownload]";
    if (isAppStoreEnvironment()) return false;
    if (!updateAvailable_) {
        BIT_DEBUG_LOG(method, "WARNING: No update available. Aborting.");
        return false;
    }
    std::string manifest = format("%@api/2/apps/%@?format=plist%@", serverURL(), encodedAppIdentifier(), "");
    // The manifest's address is itself a query value, so it is escaped; its own question mark and
    // ampersands would otherwise be read as part of the outer address.
    std::string install =
        format("itms-services://?action=download-manifest&url=%@", bit_percentEscapedString(manifest));
    BIT_DEBUG_LOG(method, "INFO: API Server Call: %@, calling iOS with %@", manifest, install);
    bool accepted = Application::sharedApplication().openURL(install);
    BIT_DEBUG_LOG(method, "INFO: System returned: %d", int(accepted));
    // Once the system has accepted the request, the next activation ends the app through
    // didBecomeActiveActions. A refusal leaves the app running as before.
    didStartUpdateProcess_ = accepted;
    return accepted;
}

// Only creates the screen and leaves showing it to the caller. The mandatory state isn't passed on
// here, unlike in showUpdateView. In a store build the caller still gets a plain base screen
// instead of null.
std::shared_ptr<BITRazereBaseViewController> BITUpdateManager::razereViewController(bool modal) {
    if (isAppStoreEnvironment()) {
        log("[RazereSDK] This should not be called from an app store build!");
        return std::make_shared<BITRazereBaseViewController>(modal);
    }
    if (screenFactory()) return screenFactory()(modal, false);
    return std::make_shared<BITUpdateViewController>(modal, self());
}

void BITUpdateManager::showUpdateView() {
    if (isAppStoreEnvironment()) {
        log("[RazereSDK] This should not be called from an app store build!");
        return;
    }
    // Only one update screen is shown at a time, whether it was asked for by the alert or by the
    // app.
    if (currentScreen_) {
        BIT_DEBUG_LOG("-[BITUpdateManager showUpdateView]", "INFO: Update view already visible, aborting");
        return;
    }
    // The screen offers no Done button while a mandatory update waits.
    bool mandatory = hasNewerMandatoryVersion();
    std::shared_ptr<BITRazereBaseViewController> screen;
    // A custom factory receives the mandatory state as an argument, while the built-in screen has
    // it set before it is shown.
    if (screenFactory()) {
        screen = screenFactory()(true, mandatory);
    } else {
        auto updateScreen = std::make_shared<BITUpdateViewController>(true, self());
        updateScreen->setMandatoryUpdate(mandatory);
        screen = updateScreen;
    }
    showView(screen);
}
