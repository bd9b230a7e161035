// BITRazereManager: the service SDK's single entry point. The app configures
// it once at launch with a beta and a live app identifier and its delegate,
// may switch components on or off, and starts it. It decides whether this is
// a store build, chooses and validates the identifier, creates the crash,
// update, store update and feedback managers and starts them in their order
// and with their delays on the main run loop, keeps the user's id, name and
// e-mail in the keychain, sends the integration ping when the build asks for
// one, and holds the debug log switch (BITRazereDebugLog.h).
//
// Store build: the main bundle has no "embedded.mobileprovision" resource.
//
// Component managers are made by factories: the SDK's own (update, store
// update, feedback) by default; the crash manager's is installed by whoever
// wires the crash module in, since that module builds on this one. Without a
// factory a component is absent, and what would be sent to it is not.
//
// Main thread only, but for the creation of the single instance.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Bundle.h"
#include "sdk/BITRazereAppClient.h"
#include "sdk/BITRazereBaseManager.h"
#include "sdk/BITRazereManagerDelegate.h"

class BITUpdateManager;
class BITStoreUpdateManager;
class BITFeedbackManager;

class BITRazereManager : public std::enable_shared_from_this<BITRazereManager> {
public:
    using ComponentFactory =
        std::function<std::shared_ptr<BITRazereBaseManager>(const std::string& appIdentifier, bool isAppStoreEnvironment)>;
    struct ComponentFactories {
        ComponentFactory crash;
        ComponentFactory update;
        ComponentFactory storeUpdate;
        ComponentFactory feedback;
    };

    // The one instance, made on the first call (any thread). Making it
    // schedules the check that startManager was called.
    static std::shared_ptr<BITRazereManager> sharedRazereManager();
    // The shared manager when it has been made, else null.
    static std::shared_ptr<BITRazereManager> sharedRazereManagerIfMade();

    // Configuration.
    void configureWithBetaIdentifier(const std::optional<std::string>& betaIdentifier,
                                     const std::optional<std::string>& liveIdentifier,
                                     std::weak_ptr<BITRazereManagerDelegate> delegate);
    void configureWithIdentifier(const std::optional<std::string>& appIdentifier);
    void configureWithIdentifier(const std::optional<std::string>& appIdentifier,
                                 std::weak_ptr<BITRazereManagerDelegate> delegate);
    void startManager();
    // The app's quit: stops every component manager (stopManager).
    void stopManager();

    // Valid: exactly 32 characters of "0123456789abcdef".
    static bool checkValidityOfAppIdentifier(const std::optional<std::string>& identifier);

    bool isCrashManagerDisabled() const { return disableCrashManager_; }
    void setDisableCrashManager(bool disable) { disableCrashManager_ = disable; }
    bool isUpdateManagerDisabled() const { return disableUpdateManager_; }
    void setDisableUpdateManager(bool disable);
    bool isStoreUpdateManagerEnabled() const { return enableStoreUpdateManager_; }
    void setEnableStoreUpdateManager(bool enable);
    bool isFeedbackManagerDisabled() const { return disableFeedbackManager_; }
    void setDisableFeedbackManager(bool disable);

    bool isAppStoreEnvironment() const { return appStoreEnvironment_; }
    bool isDebugLogEnabled() const { return debugLogEnabled_; }
    void setDebugLogEnabled(bool enabled) { debugLogEnabled_ = enabled; }

    std::shared_ptr<BITRazereManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate);

    // The service's base URL given by the app, ending in "/"; none by default
    // (and none again after setting none).
    const std::optional<std::string>& serverURL() const { return serverURL_; }
    void setServerURL(const std::optional<std::string>& serverURL);

    const std::optional<std::string>& userID() const { return userID_; }
    void setUserID(const std::optional<std::string>& userID);
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(const std::optional<std::string>& userName);
    const std::optional<std::string>& userEmail() const { return userEmail_; }
    void setUserEmail(const std::optional<std::string>& userEmail);

    const std::string& installString() const { return installString_; }
    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }

    std::shared_ptr<BITRazereBaseManager> crashManager() const { return crashManager_; }
    std::shared_ptr<BITUpdateManager> updateManager() const { return updateManager_; }
    std::shared_ptr<BITStoreUpdateManager> storeUpdateManager() const { return storeUpdateManager_; }
    std::shared_ptr<BITFeedbackManager> feedbackManager() const { return feedbackManager_; }

    // The HTTP client on serverURL (else the default endpoint), made on first use.
    BITRazereAppClient& razereAppClient();
    // Sends the integration ping now, for the identifier in use and an invalid
    // live one.
    void testIdentifier();

    // From the SDK version record in the executable.
    std::string version() const;
    std::string build() const;

    // Process wiring and tests: what makes the component managers (used by the
    // next configuration).
    static void setComponentFactories(ComponentFactories factories);
    static ComponentFactories defaultComponentFactories();
    // Tests: drops the single instance, so that the next call makes a new one
    // that reads the given bundle (null: the main bundle).
    static void resetSharedRazereManagerForTesting(std::shared_ptr<const platform::Bundle> bundle = nullptr);

    BITRazereManager(const BITRazereManager&) = delete;
    BITRazereManager& operator=(const BITRazereManager&) = delete;

private:
    explicit BITRazereManager(std::shared_ptr<const platform::Bundle> bundle);
    const platform::Bundle& bundle() const;

    void initializeModules();
    bool isSetUpOnMainThread() const;
    void validateStartManagerIsInvoked();
    void logInvalidIdentifier(const std::string& environment) const;
    bool shouldUseLiveIdentifier();
    void invokeStartUpdateManager();
    void modifyKeychainUserValue(const std::optional<std::string>& value, const std::string& key);
    void checkIntegrationFlow();
    void pingServerForIntegrationStartWorkflowWithTimeString(const std::string& timeString,
                                                             const std::optional<std::string>& appIdentifier);
    // The component managers other than the store update manager, which takes no delegate.
    void handDelegateOn();

    std::shared_ptr<const platform::Bundle> bundle_;
    std::optional<std::string> appIdentifier_;
    std::optional<std::string> liveIdentifier_;
    bool validAppIdentifier_ = false;
    bool startManagerIsInvoked_ = false;
    bool startUpdateManagerIsInvoked_ = false;
    bool managersInitialized_ = false;
    std::unique_ptr<BITRazereAppClient> razereAppClient_;
    bool disableCrashManager_ = false;
    bool disableUpdateManager_ = false;
    bool enableStoreUpdateManager_ = false;
    bool disableFeedbackManager_ = false;
    bool appStoreEnvironment_ = false;
    bool debugLogEnabled_ = false;
    std::weak_ptr<BITRazereManagerDelegate> delegate_;
    std::optional<std::string> serverURL_;
    std::shared_ptr<BITRazereBaseManager> crashManager_;
    std::shared_ptr<BITUpdateManager> updateManager_;
    std::shared_ptr<BITStoreUpdateManager> storeUpdateManager_;
    std::shared_ptr<BITFeedbackManager> feedbackManager_;
    std::string installString_;
    std::optional<std::string> userID_;
    std::optional<std::string> userName_;
    std::optional<std::string> userEmail_;
};
