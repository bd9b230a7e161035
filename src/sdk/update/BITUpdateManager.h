// BITUpdateManager: keeps a beta build of the app up to date through the
// service. It keeps its settings, the usage time of the installed build and
// the cached list of builds (user defaults and a usage file under Application
// Support), asks the service which builds exist, decides which one is
// installed and whether a newer or mandatory one waits, announces it in an
// alert, hands an installation to the system and opens the update screen.
//
// Usage time counts each active interval once: a measurement starts when the
// app becomes active (and at creation) and ends, adding its length, at the
// next resign-active or termination.
//
// The service's answers and the cache in the user defaults are outside input:
// every value is type-checked, a wrong type counting as missing.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Value.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "sdk/BITRazereBaseManager.h"
#include "sdk/update/BITAppVersionMetaInfo.h"
#include "sdk/update/BITUpdateManagerDelegate.h"

class BITRazereBaseViewController;

inline constexpr const char* kBITUpdaterErrorDomain = "BITUpdaterErrorDomain";
enum BITUpdateErrorCode : long {
    BITUpdateAPIServerReturnedInvalidStatus = 1,
    BITUpdateAPIServerReturnedInvalidData = 2,
    BITUpdateAPIServerReturnedEmptyResponse = 3,
    BITUpdateAPIClientCannotCreateConnection = 5,
};

// When automatic checks run.
enum class BITUpdateSetting : uint64_t { CheckStartup = 0, CheckDaily = 1, CheckManually = 2 };

// The answer of the update check, read with type checks (fuzzed).
struct BITUpdateCheckAnswer {
    // Entries of "versions" (any value; each becomes a record).
    platform::Array versions;
    std::optional<std::string> company;
    std::optional<platform::Dictionary> tracker;
};
BITUpdateCheckAnswer BITUpdateCheckAnswerFromJSON(const platform::Bytes& body);

class BITUpdateManager : public BITRazereBaseManager, public platform::ui::AlertViewDelegate {
public:
    static constexpr long kAlertTagUpdate = 0;
    static constexpr long kAlertTagMandatory = 2;

    BITUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment);
    // Reading the given bundle's Info.plist (tests); null: the main bundle.
    BITUpdateManager(const std::string& appIdentifier, bool isAppStoreEnvironment,
                     std::shared_ptr<const platform::Bundle> bundle);
    ~BITUpdateManager() override;

    void startManager() override;
    void stopManager() override;
    void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::shared_ptr<BITUpdateManagerDelegate> delegate() const { return delegate_.lock(); }

    // --- Settings ---
    bool isUpdateManagerDisabled() const { return disableUpdateManager_; }
    virtual void setDisableUpdateManager(bool disable) { disableUpdateManager_ = disable; }
    BITUpdateSetting updateSetting() const { return updateSetting_; }
    void setUpdateSetting(BITUpdateSetting setting) { updateSetting_ = setting; }
    bool isCheckForUpdateOnLaunch() const { return checkForUpdateOnLaunch_; }
    void setCheckForUpdateOnLaunch(bool check) { checkForUpdateOnLaunch_ = check; }
    bool alwaysShowUpdateReminder() const { return alwaysShowUpdateReminder_; }
    void setAlwaysShowUpdateReminder(bool show) { alwaysShowUpdateReminder_ = show; }
    bool isShowingDirectInstallOption() const { return showDirectInstallOption_; }
    void setShowDirectInstallOption(bool show) { showDirectInstallOption_ = show; }
    bool sendUsageData() const { return sendUsageData_; }
    void setSendUsageData(bool send) { sendUsageData_ = send; }
    bool checkForTracker() const { return checkForTracker_; }
    void setCheckForTracker(bool check) { checkForTracker_ = check; }
    const std::optional<platform::Dictionary>& trackerConfig() const { return trackerConfig_; }

    // --- State ---
    const std::string& currentAppVersion() const { return currentAppVersion_; }
    bool isUpdateAvailable() const { return updateAvailable_; }
    bool isCheckInProgress() const { return checkInProgress_; }
    bool isUpdateAlertShowing() const { return updateAlertShowing_; }
    // The kind of the update alert shown last (kAlertTagUpdate, kAlertTagMandatory).
    long updateAlertKind() const { return updateAlertKind_; }
    bool didStartUpdateProcess() const { return didStartUpdateProcess_; }
    bool firstStartAfterInstall() const { return firstStartAfterInstall_; }
    const std::optional<int64_t>& versionID() const { return versionID_; }
    const std::optional<std::string>& versionUUID() const { return versionUUID_; }
    const std::string& uuid() const { return uuid_; }
    const std::optional<std::string>& companyName() const { return companyName_; }
    const std::optional<platform::Date>& lastCheck() const { return lastCheck_; }
    // Stores it and writes it to the user defaults.
    void setLastCheck(const platform::Date& date);
    double currentAppVersionUsageTime() const { return currentAppVersionUsageTime_; }
    const std::string& usageDataFile() const { return usageDataFile_; }

    // The screen while it is shown.
    std::shared_ptr<BITRazereBaseViewController> currentRazereViewController() const { return currentScreen_; }
    void setCurrentRazereViewController(std::shared_ptr<BITRazereBaseViewController> screen) {
        currentScreen_ = std::move(screen);
    }

    // --- Versions ---
    const std::vector<BITAppVersionMetaInfoRef>& appVersions() const { return appVersions_; }
    // Empty: a placeholder record of the installed build.
    void setAppVersions(const std::vector<BITAppVersionMetaInfoRef>& versions);
    BITAppVersionMetaInfoRef newestAppVersion() const;
    void checkUpdateAvailable();
    bool hasNewerMandatoryVersion() const;
    bool shouldCheckForUpdates() const;
    void loadAppCache();
    void saveAppCache();

    // --- Usage ---
    void loadAppVersionUsageData();
    void startUsage();
    void stopUsage();
    void storeUsageTimeForCurrentVersion(double seconds);
    std::string currentUsageString() const;
    std::string installationDateString() const;

    // --- Activation ---
    void registerObservers();
    void unregisterObservers();
    void didBecomeActiveActions();
    void didEnterBackgroundActions();

    // --- Check ---
    void checkForUpdate();
    void checkForUpdateShowFeedback(bool feedback);
    void reportError(const platform::Error& error) override;
    // The URL of the check (server URL, path and query).
    std::string checkURLString();

    // --- Alerts, installation, screen ---
    void showCheckForUpdateAlert();
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) override;
    bool initiateAppDownload();
    void showUpdateView();
    std::shared_ptr<BITRazereBaseViewController> razereViewController(bool modal);
    // Makes the update screen, modal or not, marked for a mandatory update or
    // not (installed by the screen's own source; tests replace it).
    using ScreenFactory = std::function<std::shared_ptr<BITRazereBaseViewController>(bool modal, bool mandatory)>;
    static void setUpdateScreenFactory(ScreenFactory factory);
    // What ends the process after a hand-over: the app's orderly quit
    // (Application::requestQuit) with the status; tests replace it.
    static void setProcessExit(std::function<void(int)> exitFunction);

    // Observers of appVersions, updateAvailable and checkInProgress changes
    // (the update screen).
    enum class Change { AppVersions, UpdateAvailable, CheckInProgress };
    void addChangeObserver(const void* owner, std::function<void(Change)> observer);
    void removeChangeObserver(const void* owner);

private:
    void setUpdateAvailable(bool available);
    void setCheckInProgress(bool inProgress);
    void notify(Change change);
    void handleResponse(const platform::net::HTTPURLResponse& response);
    void handleFailure(const platform::Error& error);
    void handleFinish();
    platform::Error updaterError(long code, const std::string& text) const;
    std::optional<std::string> infoString(const std::string& key) const;
    std::shared_ptr<BITUpdateManager> self();

    std::shared_ptr<const platform::Bundle> bundle_;
    std::weak_ptr<BITRazereManagerDelegate> delegate_;
    std::string currentAppVersion_;
    std::shared_ptr<BITRazereBaseViewController> currentScreen_;
    bool showFeedback_ = false;
    bool updateAlertShowing_ = false;
    // The update alert on screen and its kind (kAlertTag...).
    std::weak_ptr<platform::ui::AlertView> updateAlert_;
    long updateAlertKind_ = kAlertTagUpdate;
    bool sendUsageData_ = true;
    std::string updateDir_;
    std::string usageDataFile_;
    bool observersRegistered_ = false;
    bool didStartUpdateProcess_ = false;
    bool didEnterBackgroundState_ = false;
    bool firstStartAfterInstall_ = false;
    std::optional<int64_t> versionID_;
    std::optional<std::string> versionUUID_;
    std::string uuid_;
    BITUpdateSetting updateSetting_ = BITUpdateSetting::CheckStartup;
    bool checkForUpdateOnLaunch_ = true;
    bool alwaysShowUpdateReminder_ = true;
    bool showDirectInstallOption_ = false;
    bool updateAvailable_ = false;
    bool checkInProgress_ = false;
    std::optional<platform::Bytes> receivedData_;
    std::optional<platform::Date> lastCheck_;
    std::vector<BITAppVersionMetaInfoRef> appVersions_;
    double currentAppVersionUsageTime_ = 0;
    std::shared_ptr<platform::net::URLConnection> urlConnection_;
    // Start of the running measurement; none while the app is not active.
    std::optional<platform::Date> usageStartTimestamp_;
    std::optional<std::string> companyName_;
    bool checkForTracker_ = false;
    std::optional<platform::Dictionary> trackerConfig_;
    bool disableUpdateManager_ = false;
    std::vector<std::pair<const void*, std::function<void(Change)>>> changeObservers_;
};
