// BITStoreUpdateManager: tells the user of a store build that the app store
// has a newer version. It asks the store's lookup service for the app's
// bundle identifier, keeps the store version that was current when this
// executable got its first answer, and when the store later has a newer one
// tells its delegate and offers ignore, remind me later and show. It works
// only in store builds and when enabled; this app leaves it off.
//
// The lookup's answer is outside input: values of the wrong type count as
// missing, and an answer that is no object counts as one without results.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/base/Value.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "sdk/BITOptionalMethods.h"
#include "sdk/BITRazereBaseManager.h"

class BITStoreUpdateManager;

// What the manager may tell: asked with respondsToSelector first.
class BITStoreUpdateManagerDelegate : public virtual BITOptionalMethods {
public:
    static constexpr const char* kDetectedUpdateSelector = "detectedUpdateFromStoreUpdateManager:newVersion:storeURL:";
    virtual void detectedUpdateFromStoreUpdateManager(BITStoreUpdateManager& manager, const std::string& newVersion,
                                                      const std::string& storeURL) {
        (void)manager, (void)newVersion, (void)storeURL;
    }
};

// 0 check daily, 1 weekly, 2 manually only.
enum class BITStoreUpdateSetting : long { CheckDaily = 0, CheckWeekly = 1, CheckManually = 2 };

// The first result of a lookup answer, read with type checks (fuzzed).
struct BITStoreLookupResult {
    bool hasResults = false;
    std::optional<std::string> version;
    std::optional<std::string> trackViewUrl;
};
BITStoreLookupResult BITStoreLookupResultFromJSON(const platform::Value& json);

class BITStoreUpdateManager : public BITRazereBaseManager, public platform::ui::AlertViewDelegate {
public:
    BITStoreUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment);
    ~BITStoreUpdateManager() override;

    void startManager() override;
    void stopManager() override { unregisterObservers(); }
    void checkForUpdate();
    void checkForUpdateDelayed();
    void checkForUpdateManual(bool manual);
    bool processStoreResponseWithString(const std::optional<std::string>& response);
    bool hasNewVersion(const platform::Value& dictionary);
    std::optional<std::string> lastStoreVersion();
    bool shouldAutoCheckForUpdates() const;
    bool shouldCancelProcessing() const;
    void didBecomeActiveActions();
    void registerObservers();
    void unregisterObservers();
    void showUpdateAlert();
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) override;
    void reportError(const platform::Error& error) override;

    bool isStoreUpdateManagerEnabled() const { return enableStoreUpdateManager_; }
    virtual void setEnableStoreUpdateManager(bool enable) { enableStoreUpdateManager_ = enable; }
    bool isCheckingForUpdateOnLaunch() const { return checkForUpdateOnLaunch_; }
    void setCheckForUpdateOnLaunch(bool check) { checkForUpdateOnLaunch_ = check; }
    bool isUpdateUIEnabled() const { return updateUIEnabled_; }
    void setUpdateUIEnabled(bool enabled) { updateUIEnabled_ = enabled; }
    bool isUpdateAvailable() const { return updateAvailable_; }
    bool isCheckInProgress() const { return checkInProgress_; }
    bool isUpdateAlertShowing() const { return updateAlertShowing_; }
    bool lastCheckFailed() const { return lastCheckFailed_; }
    std::shared_ptr<BITStoreUpdateManagerDelegate> delegate() const { return delegate_.lock(); }
    void setStoreDelegate(std::weak_ptr<BITStoreUpdateManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    BITStoreUpdateSetting updateSetting() const { return updateSetting_; }
    void setUpdateSetting(BITStoreUpdateSetting setting) { updateSetting_ = setting; }
    const std::optional<std::string>& countryCode() const { return countryCode_; }
    void setCountryCode(std::optional<std::string> code) { countryCode_ = std::move(code); }
    const std::optional<platform::Date>& lastCheck() const { return lastCheck_; }
    void setLastCheck(const std::optional<platform::Date>& date);
    const std::optional<std::string>& newStoreVersion() const { return newStoreVersion_; }
    const std::optional<std::string>& appStoreURLString() const { return appStoreURLString_; }
    const std::string& currentUUID() const { return currentUUID_; }
    // Tests: another executable's UUID.
    void setCurrentUUID(std::string uuid) { currentUUID_ = std::move(uuid); }
    // The bundle whose identifier is looked up (default the main bundle).
    void setMainBundle(std::shared_ptr<const platform::Bundle> bundle);
    // The locale whose country picks the store (default the current locale's,
    // "en_US" style; an identifier without a country gives none).
    void setCurrentLocale(std::string localeIdentifier) { locale_ = std::move(localeIdentifier); }
    // The lookup service, ending in "/".
    const std::string& lookupEndpoint() const { return lookupEndpoint_; }
    void setLookupEndpoint(std::string endpoint) { lookupEndpoint_ = std::move(endpoint); }

private:
    std::shared_ptr<BITStoreUpdateManager> self();
    std::optional<std::string> localeCountryCode() const;

    std::optional<std::string> newStoreVersion_;
    std::optional<std::string> appStoreURLString_;
    std::string currentUUID_;
    bool updateAlertShowing_ = false;
    bool lastCheckFailed_ = false;
    bool observersRegistered_ = false;
    bool checkForUpdateOnLaunch_ = true;
    bool updateUIEnabled_ = true;
    bool updateAvailable_ = false;
    bool checkInProgress_ = false;
    bool enableStoreUpdateManager_ = false;
    std::weak_ptr<BITStoreUpdateManagerDelegate> delegate_;
    BITStoreUpdateSetting updateSetting_ = BITStoreUpdateSetting::CheckWeekly;
    std::optional<std::string> countryCode_;
    std::optional<platform::Date> lastCheck_;
    std::shared_ptr<const platform::Bundle> mainBundle_;
    std::string locale_;
    std::string lookupEndpoint_;
    std::shared_ptr<platform::net::URLConnection> connection_;
};
