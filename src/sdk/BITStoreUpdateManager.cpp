/*
 * Runs the store version check from trigger to alert. startManager restores the date of the last
 * check and subscribes to activation and reachability; either event queues a delayed check when
 * one is due, and checkForUpdate asks at once, whatever the interval. The lookup's reply passes
 * through processStoreResponseWithString to hasNewVersion, which compares it with a baseline
 * version kept in the user defaults. A newer version goes to the delegate and then to an alert,
 * whose buttons decide whether that version is offered again. The baseline belongs to one
 * executable UUID, so a new build starts over with a fresh one.
 */
#include "sdk/BITStoreUpdateManager.h"

#include <cmath>
#include <cstdlib>

#include "platform/base/Format.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"

using namespace platform;
using platform::ui::AlertView;
using platform::ui::Application;

namespace {

constexpr const char* kDateOfLastCheck = "BITStoreUpdateDateOfLastCheck";
constexpr const char* kLastStoreVersion = "BITStoreUpdateLastStoreVersion";
constexpr const char* kLastUUID = "BITStoreUpdateLastUUID";
constexpr const char* kIgnoredVersion = "BITStoreUpdateIgnoredVersion";
// The store's lookup service lies outside this system; without one configured
// the lookups go to a reserved name that never resolves.
constexpr const char* kDefaultLookupEndpoint = "http://store-lookup.razere.invalid/";

// A value of another type gives nullopt, so a number under "version" reads the same as a missing
// key.
std::optional<std::string> stringOf(const Value& v) {
    if (auto s = v.asString()) return *s;
    return std::nullopt;
}

void setAndSync(const std::string& key, const Value& value) {
    UserDefaults::standard().setObject(key, value);
    UserDefaults::standard().synchronize();
}

}  // namespace

// hasResults stays false when "results" is missing, not an array or empty, and hasNewVersion takes
// that as a failed check. A first result with unusable fields still sets it: the check then counts
// as done, with no update found.
BITStoreLookupResult BITStoreLookupResultFromJSON(const Value& json) {
    BITStoreLookupResult result;
    auto results = json["results"].asArray();
    if (!results || results->empty()) return result;
    result.hasResults = true;
    const Value& first = results->front();
    result.version = stringOf(first["version"]);
    result.trackViewUrl = stringOf(first["trackViewUrl"]);
    return result;
}

// The main bundle is not owned here, hence the deleter that does nothing. The locale is the first
// non-empty of the three variables, LC_ALL first; if none is set it stays empty, and lookups then
// need an explicit country code.
BITStoreUpdateManager::BITStoreUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment)
    : BITRazereBaseManager(appIdentifier, isAppStoreEnvironment),
      currentUUID_(executableUUID()),
      mainBundle_(std::shared_ptr<const Bundle>(&Bundle::main(), [](const Bundle*) {})),
      lookupEndpoint_(kDefaultLookupEndpoint) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) {
            locale_ = value;
            break;
        }
    if (!bit_resourceBundle())
        log(format("[RazereSDK] WARNING: %@ is missing, built in UI is deactivated!", "RazereSDKResources.bundle"));
}

BITStoreUpdateManager::~BITStoreUpdateManager() { unregisterObservers(); }

// Needs a shared_ptr that already owns the manager, so it can't be used in the constructor or
// destructor.
std::shared_ptr<BITStoreUpdateManager> BITStoreUpdateManager::self() {
    return std::static_pointer_cast<BITStoreUpdateManager>(shared_from_this());
}

void BITStoreUpdateManager::setMainBundle(std::shared_ptr<const Bundle> bundle) {
    mainBundle_ = bundle ? std::move(bundle) : std::shared_ptr<const Bundle>(&Bundle::main(), [](const Bundle*) {});
}

// "de_DE.UTF-8@euro" gives "DE". For "en_US" neither end mark is found, the length becomes huge
// and substr stops at the end of the string, giving "US". "C" has no underscore and gives none.
std::optional<std::string> BITStoreUpdateManager::localeCountryCode() const {
    // "de_DE.UTF-8@euro": the part between "_" and "." or "@".
    size_t underscore = locale_.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    std::string country = locale_.substr(underscore + 1, locale_.find_first_of(".@", underscore) - underscore - 1);
    if (country.empty()) return std::nullopt;
    return country;
}

void BITStoreUpdateManager::setLastCheck(const std::optional<Date>& date) {
    if (lastCheck_ == date) return;
    lastCheck_ = date;
    setAndSync(kDateOfLastCheck, date ? Value(*date) : Value());
}

bool BITStoreUpdateManager::shouldCancelProcessing() const {
    return !(isAppStoreEnvironment() && enableStoreUpdateManager_);
}

// The absolute distance is used, so a last check dated in the future, as after the clock was set
// back, can't block checks for long: 8 days ahead counts as 8 and is due under the weekly setting.
// Without any date the distance is 0 and nothing is due, which is why startManager puts in the
// distant past.
bool BITStoreUpdateManager::shouldAutoCheckForUpdates() const {
    double days = lastCheck_ ? std::fabs(lastCheck_->secondsSince1970 - currentDate().secondsSince1970) / 86400.0 : 0;
    switch (updateSetting_) {
    case BITStoreUpdateSetting::CheckDaily:
        return days >= 1.0;
    case BITStoreUpdateSetting::CheckWeekly:
        return days >= 7.0;
    default:
        return false;
    }
}

// Returns before registering anything when the manager is not enabled, so enabling it later takes
// another startManager call to get the automatic checks.
void BITStoreUpdateManager::startManager() {
    if (shouldCancelProcessing()) return;
    BIT_DEBUG_LOG("-[BITStoreUpdateManager startManager]", "INFO: Start UpdateManager");
    Value stored = UserDefaults::standard().objectForKey(kDateOfLastCheck);
    // Set directly rather than through setLastCheck, as neither the date just read nor the distant
    // past placeholder should be written back.
    if (auto date = stored.asDate()) lastCheck_ = *date;
    if (!lastCheck_) lastCheck_ = kBITDistantPast;
    registerObservers();
    // An app that is already active may send no further activation notification for now, so the
    // first check is triggered here.
    if (Application::sharedApplication().applicationState() == ui::ApplicationState::Active) didBecomeActiveActions();
}

void BITStoreUpdateManager::registerObservers() {
    if (observersRegistered_) return;
    observersRegistered_ = true;
    // The handlers hold the manager weakly, so being subscribed doesn't keep it alive. Both are
    // registered under this, and one removeObserver call drops them together.
    std::weak_ptr<BITStoreUpdateManager> weak = self();
    auto active = [weak](const Notification&) {
        if (auto me = weak.lock()) me->didBecomeActiveActions();
    };
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ui::kApplicationDidBecomeActiveNotificationName, nullptr, active);
    center.addObserver(this, "BITRazereNetworkDidBecomeReachable", nullptr, active);
}

void BITStoreUpdateManager::unregisterObservers() {
    if (!observersRegistered_) return;
    NotificationCenter::defaultCenter().removeObserver(this);
    observersRegistered_ = false;
}

void BITStoreUpdateManager::didBecomeActiveActions() {
    if (shouldCancelProcessing() || !checkForUpdateOnLaunch_ || !shouldAutoCheckForUpdates()) return;
    std::weak_ptr<BITStoreUpdateManager> weak = self();
    // Activation and reachability can each queue a check within the same second.
    // checkForUpdateManual therefore tests again, when the delay has passed, whether one is
    // running or still due.
    RunLoop::main().performAfterDelay(this, "checkForUpdateDelayed", Value(), 1.0, [weak] {
        if (auto me = weak.lock()) me->checkForUpdateDelayed();
    });
}

void BITStoreUpdateManager::checkForUpdate() { checkForUpdateManual(true); }
void BITStoreUpdateManager::checkForUpdateDelayed() { checkForUpdateManual(false); }

// A manual check skips only the interval test; the store build, enabled and in-progress conditions
// hold for it too. checkInProgress_ is set early, so every return before the request is sent has
// to clear it, or no later check would run.
void BITStoreUpdateManager::checkForUpdateManual(bool manual) {
    constexpr const char* method = "-[BITStoreUpdateManager checkForUpdateManual:]";
    if (shouldCancelProcessing() || checkInProgress_) return;
    checkInProgress_ = true;
    if (!manual && !shouldAutoCheckForUpdates()) {
        BIT_DEBUG_LOG(method, "INFO: Update check not needed right now");
        checkInProgress_ = false;
        return;
    }
    // A country code set by the app wins over the locale's. Without either there is no store to
    // ask, and the last check date stays as it was.
    std::optional<std::string> country = countryCode_ ? countryCode_ : localeCountryCode();
    if (!country) {
        BIT_DEBUG_LOG(method, "ERROR: Locale returned nil, can't determine the store to use!");
        checkInProgress_ = false;
        return;
    }
    std::string bundleIdentifier = mainBundle_->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
    std::string url = format("%@lookup?bundleId=%@%@", lookupEndpoint_, bit_percentEscapedString(bundleIdentifier),
                             format("&country=%@", *country));
    BIT_DEBUG_LOG(method, "INFO: Sending request to %@", url);
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 10.0);
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    request.followsRedirects = false;
    std::weak_ptr<BITStoreUpdateManager> weak = self();
    connection_ = net::URLConnection::sendAsynchronousRequest(
        std::move(request),
        [weak](const std::optional<net::HTTPURLResponse>& response, const Bytes& data,
               const std::optional<Error>& error) {
            auto me = weak.lock();
            if (!me) return;
            // Both are cleared before the reply is looked at, so whatever its outcome a new check
            // can start. A transport error, a redirect or an empty body leaves the last check date
            // alone, and the next activation may try again.
            me->connection_.reset();
            me->checkInProgress_ = false;
            if (error) {
                me->reportError(*error);
                return;
            }
            // A redirect (never followed) is no answer of the store's: nothing changes.
            if (response && response->statusCode >= 300 && response->statusCode < 400) {
                BIT_DEBUG_LOG("-[BITStoreUpdateManager checkForUpdateManual:]", "ERROR: Redirect with status %ld",
                              response->statusCode);
                return;
            }
            if (data.empty()) return;
            std::string text(data.begin(), data.end());
            BIT_DEBUG_LOG("-[BITStoreUpdateManager checkForUpdateManual:]", "INFO: Received API response: %@", text);
            me->processStoreResponseWithString(text);
        });
}

// True means that the store gave a result, not that it is newer. Text that is not JSON returns
// before any state changes.
bool BITStoreUpdateManager::processStoreResponseWithString(const std::optional<std::string>& response) {
    constexpr const char* method = "-[BITStoreUpdateManager processStoreResponseWithString:]";
    if (!response) return false;
    Error error;
    auto json = parseJson(*response, &error);
    if (!json) {
        BIT_DEBUG_LOG(method, "ERROR: Invalid JSON string. %@", error.description());
        return false;
    }
    // Set for any parsed answer, even one without results, so the next automatic check waits the
    // full interval in that case as well.
    setLastCheck(currentDate());
    updateAvailable_ = hasNewVersion(*json);
    BIT_DEBUG_LOG(method, "INFO: Update available: %i", int(updateAvailable_));
    if (lastCheckFailed_) {
        BIT_DEBUG_LOG(method, "ERROR: Last check failed");
        return false;
    }
    if (updateAvailable_) {
        if (auto d = delegate(); d && d->respondsToSelector(BITStoreUpdateManagerDelegate::kDetectedUpdateSelector))
            d->detectedUpdateFromStoreUpdateManager(*this, newStoreVersion_.value_or(""),
                                                    appStoreURLString_.value_or(""));
        // Without an alert there is no button to press, so the version is marked as ignored here
        // and the delegate hears of it once rather than after every check.
        if (updateUIEnabled_ && bit_resourceBundle())
            showUpdateAlert();
        else
            setAndSync(kIgnoredVersion, newStoreVersion_.value_or(""));
    }
    return true;
}

// Starts as failed, and only an answer with results clears that. With stored "1.1", an answer of
// "1.2" is an update unless "1.2" is the ignored version. With nothing stored, "1.2" becomes the
// baseline and no update is reported.
bool BITStoreUpdateManager::hasNewVersion(const Value& dictionary) {
    constexpr const char* method = "-[BITStoreUpdateManager hasNewVersion:]";
    lastCheckFailed_ = true;
    std::optional<std::string> stored = lastStoreVersion();
    BITStoreLookupResult result = BITStoreLookupResultFromJSON(dictionary);
    if (!result.hasResults) return false;
    lastCheckFailed_ = false;
    newStoreVersion_ = result.version;
    appStoreURLString_ = result.trackViewUrl;
    std::optional<std::string> ignored = stringOf(UserDefaults::standard().objectForKey(kIgnoredVersion));
    if (ignored) BIT_DEBUG_LOG(method, "INFO: Ignored version: %@", *ignored);
    if (!newStoreVersion_ || !appStoreURLString_) return false;
    if (ignored && *ignored == *newStoreVersion_) return false;
    if (stored) {
        BIT_DEBUG_LOG(method, "INFO: Compare new version string %@ with %@", *newStoreVersion_, *stored);
        return bit_compareVersions(*newStoreVersion_, *stored) == 1;
    }
    auto& defaults = UserDefaults::standard();
    defaults.setObject(kLastUUID, currentUUID_);
    defaults.setObject(kLastStoreVersion, *newStoreVersion_);
    defaults.synchronize();
    return false;
}

// A stored UUID that differs from the running executable's means the app was replaced, so the old
// baseline is dropped and the new UUID saved. hasNewVersion then records the store's current
// version afresh. Calling this can therefore change the defaults.
std::optional<std::string> BITStoreUpdateManager::lastStoreVersion() {
    auto& defaults = UserDefaults::standard();
    std::optional<std::string> version = stringOf(defaults.objectForKey(kLastStoreVersion));
    std::optional<std::string> uuid = stringOf(defaults.objectForKey(kLastUUID));
    if (uuid && !uuid->empty() && *uuid != currentUUID_) {
        defaults.setObject(kLastUUID, currentUUID_);
        defaults.removeObjectForKey(kLastStoreVersion);
        defaults.synchronize();
        return std::nullopt;
    }
    return version;
}

void BITStoreUpdateManager::showUpdateAlert() {
    // One alert at a time: the flag holds until the alert's dismissal clears it.
    if (updateAlertShowing_) return;
    std::string versionText = format("%@ %@", bit_localizedString("UpdateVersion"), newStoreVersion_.value_or(""));
    auto alert = std::make_shared<AlertView>(
        bit_localizedString("UpdateAvailable"), format(bit_localizedString("UpdateAlertTextWithAppVersion"), versionText),
        std::weak_ptr<ui::AlertViewDelegate>(self()), bit_localizedString("UpdateIgnore"),
        std::vector<std::string>{bit_localizedString("UpdateRemindMe"), bit_localizedString("UpdateShow")});
    alert->show();
    updateAlertShowing_ = true;
}

// The first other button, remind me later, matches neither branch and stores nothing, so the next
// due check offers the same version again. Ignore and show both mark the version as ignored; show
// also opens the store page when the answer had an address for it.
void BITStoreUpdateManager::alertViewDidDismissWithButtonIndex(AlertView& alertView, long buttonIndex) {
    updateAlertShowing_ = false;
    if (buttonIndex == alertView.cancelButtonIndex()) {
        setAndSync(kIgnoredVersion, newStoreVersion_.value_or(""));
    } else if (buttonIndex == alertView.firstOtherButtonIndex() + 1) {
        setAndSync(kIgnoredVersion, newStoreVersion_.value_or(""));
        if (appStoreURLString_ && !appStoreURLString_->empty())
            Application::sharedApplication().openURL(*appStoreURLString_);
        else
            BIT_DEBUG_LOG("-[BITStoreUpdateManager alertView:didDismissWithButtonIndex:]",
                          "WARNING: The app store page couldn't be opened, since we did not get a valid URL from the "
                          "store API.");
    }
}

// Reached from the lookup's transport errors. The flag stays set until hasNewVersion gets an
// answer with results.
void BITStoreUpdateManager::reportError(const Error& error) {
    BIT_DEBUG_LOG("-[BITStoreUpdateManager reportError:]", "ERROR: %@", error.localizedDescription());
    lastCheckFailed_ = true;
}
