/*
 * Owns the SDK's components and takes them through their life: the one shared manager is made on
 * first request, a configure call checks the app identifier and builds the components, and
 * startManager starts the crash component at once and the others after a short delay on the main
 * run loop. Configuration has to come before startManager, and both belong on the main thread.
 * Whether the app counts as a store build is decided once, in the constructor; store builds send
 * no integration pings and do not start the update component. User data goes to the keychain.
 */
#include "sdk/BITRazereManager.h"

#include <cstring>
#include <mutex>

#include "platform/base/DateFormatter.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "sdk/BITKeychainUtils.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITStoreUpdateManager.h"
#include "sdk/feedback/BITFeedbackManager.h"
#include "sdk/update/BITUpdateManager.h"

namespace {

// The SDK version record: a version byte, the version and the build, each
// NUL-padded to 16 bytes, in a section of its own so that tools can read it
// from the executable.
struct VersionRecord {
    uint8_t recordVersion;
    char version[16];
    char build[16];
};
// One byte plus two 16-byte fields; the members are all byte-aligned, so there is no padding. A
// tool that reads the section relies on this size and order.
static_assert(sizeof(VersionRecord) == 33);
[[gnu::used, gnu::section("__bit_razere")]] const VersionRecord kVersionRecord = {1, "3.5.7", "32"};

// Never destroyed, as the app's other shared services.
std::mutex& sharedMutex = *new std::mutex();
std::shared_ptr<BITRazereManager>& sharedInstance = *new std::shared_ptr<BITRazereManager>();
// The bundle the next manager is built with; null stands for the main bundle, which bundle()
// resolves.
std::shared_ptr<const platform::Bundle>& bundleForNextInstance = *new std::shared_ptr<const platform::Bundle>();

BITRazereManager::ComponentFactories& factories() {
    // Made on first use from the defaults and changed in place by setComponentFactories.
    // initializeModules reads it, so a replacement counts only for components built afterwards.
    static auto* current = new BITRazereManager::ComponentFactories(BITRazereManager::defaultComponentFactories());
    return *current;
}

template <class T>
BITRazereManager::ComponentFactory factoryOf() {
    return [](const std::string& appIdentifier, bool isAppStoreEnvironment) -> std::shared_ptr<BITRazereBaseManager> {
        return std::make_shared<T>(appIdentifier, isAppStoreEnvironment);
    };
}

std::shared_ptr<BITRazereBaseManager> make(const BITRazereManager::ComponentFactory& factory,
                                           const std::string& appIdentifier, bool isAppStoreEnvironment) {
    return factory ? factory(appIdentifier, isAppStoreEnvironment) : nullptr;
}

}  // namespace

// --- The debug log gate ---

bool bit_debugLogEnabled() {
    // This makes the shared manager if there is none yet and takes sharedMutex, so it must not be
    // reached while that lock is held.
    auto manager = BITRazereManager::sharedRazereManager();
    return manager->isDebugLogEnabled() && !manager->isAppStoreEnvironment();
}

void bit_debugLog(const char* method, int line, const std::string& message) {
    platform::log(platform::format("[RazereSDK] %s/%d %@", method, line, message));
}

// --- Creation ---

BITRazereManager::ComponentFactories BITRazereManager::defaultComponentFactories() {
    // No crash factory is set here; one comes in through setComponentFactories. make() turns an
    // empty factory into a null component, which the callers skip.
    ComponentFactories defaults;
    defaults.update = factoryOf<BITUpdateManager>();
    defaults.storeUpdate = factoryOf<BITStoreUpdateManager>();
    defaults.feedback = factoryOf<BITFeedbackManager>();
    return defaults;
}

void BITRazereManager::setComponentFactories(ComponentFactories newFactories) { factories() = std::move(newFactories); }

// Runs with sharedMutex held by sharedRazereManager, so nothing called from here may ask for the
// shared manager: the mutex is not recursive and the thread would block itself.
BITRazereManager::BITRazereManager(std::shared_ptr<const platform::Bundle> bundle) : bundle_(std::move(bundle)) {
    installString_ = bit_anonymousInstallationID();
    // An app without an embedded.mobileprovision file counts as a store build. The this-> is
    // needed because the constructor's parameter, already moved from, hides the method bundle().
    appStoreEnvironment_ = !this->bundle().pathForResource("embedded", "mobileprovision");
}

std::shared_ptr<BITRazereManager> BITRazereManager::sharedRazereManagerIfMade() {
    std::lock_guard lock(sharedMutex);
    return sharedInstance;
}

void BITRazereManager::stopManager() {
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    // The explicit list type turns the differently typed pointers into base pointers, so one loop
    // serves them all; components that were not built are null and skipped.
    for (const std::shared_ptr<BITRazereBaseManager>& component :
         std::initializer_list<std::shared_ptr<BITRazereBaseManager>>{crashManager_, updateManager_,
                                                                      storeUpdateManager_, feedbackManager_})
        if (component) component->stopManager();
}

std::shared_ptr<BITRazereManager> BITRazereManager::sharedRazereManager() {
    std::shared_ptr<BITRazereManager> created;
    {
        std::lock_guard lock(sharedMutex);
        if (sharedInstance) return sharedInstance;
        sharedInstance.reset(new BITRazereManager(bundleForNextInstance));
        created = sharedInstance;
    }
    // On the next pass of the run loop after the code that first asked.
    std::weak_ptr<BITRazereManager> weak = created;
    // Checked at once, the manager would not be configured yet and the check would tell nothing;
    // by the next pass the calling code has had its chance to configure and start it. The weak
    // pointer lets a manager replaced in the meantime go without the check.
    platform::RunLoop::main().postAfter(0.0, [weak] {
        if (auto manager = weak.lock()) manager->validateStartManagerIsInvoked();
    });
    return created;
}

void BITRazereManager::resetSharedRazereManagerForTesting(std::shared_ptr<const platform::Bundle> bundle) {
    // Declared before the lock, so it is destroyed after the lock is released: if this was the
    // last reference, the old manager's destructor runs without sharedMutex held and can itself
    // ask for the shared manager.
    std::shared_ptr<BITRazereManager> dying;
    std::lock_guard lock(sharedMutex);
    dying.swap(sharedInstance);
    bundleForNextInstance = std::move(bundle);
}

const platform::Bundle& BITRazereManager::bundle() const { return bundle_ ? *bundle_ : platform::Bundle::main(); }

// --- Configuration ---

bool BITRazereManager::checkValidityOfAppIdentifier(const std::optional<std::string>& identifier) {
    // An identifier is exactly 32 hexadecimal digits in lower case; "A" to "F" are refused. A
    // missing one is invalid too, so after a true result the optional may be dereferenced.
    if (!identifier || identifier->size() != 32) return false;
    return identifier->find_first_not_of("0123456789abcdef") == std::string::npos;
}

void BITRazereManager::logInvalidIdentifier(const std::string& environment) const {
    if (appStoreEnvironment_) return;
    if (environment == "liveIdentifier") {
        platform::log(
            "[RazereSDK] WARNING: The liveIdentifier is invalid! The SDK will be disabled when deployed to the App "
            "Store without setting a valid app identifier!");
    } else {
        platform::logf(
            "[RazereSDK] ERROR: The %@ is invalid! Please use the RazereApp app identifier you find on the apps "
            "website on RazereApp! The SDK is disabled!",
            environment);
    }
}

bool BITRazereManager::shouldUseLiveIdentifier() {
    // The delegate's answer overrides the environment if it implements the method; without such a
    // delegate, or when it is gone, appStoreEnvironment_ decides.
    auto delegate = delegate_.lock();
    if (delegate && delegate->respondsToSelector(BITRazereManagerDelegate::kShouldUseLiveIdentifierSelector))
        return delegate->shouldUseLiveIdentifierForRazereManager(*this);
    return appStoreEnvironment_;
}

void BITRazereManager::configureWithBetaIdentifier(const std::optional<std::string>& betaIdentifier,
                                                   const std::optional<std::string>& liveIdentifier,
                                                   std::weak_ptr<BITRazereManagerDelegate> delegate) {
    // Set first, because shouldUseLiveIdentifier below asks this delegate.
    delegate_ = std::move(delegate);
    // The live identifier is checked even when the beta one is going to be used: in a store build,
    // where it counts, logInvalidIdentifier says nothing.
    if (!checkValidityOfAppIdentifier(liveIdentifier)) {
        logInvalidIdentifier("liveIdentifier");
        liveIdentifier_ = liveIdentifier;
    }
    appIdentifier_ = shouldUseLiveIdentifier() ? liveIdentifier : betaIdentifier;
    initializeModules();
}

void BITRazereManager::configureWithIdentifier(const std::optional<std::string>& appIdentifier) {
    appIdentifier_ = appIdentifier;
    initializeModules();
}

void BITRazereManager::configureWithIdentifier(const std::optional<std::string>& appIdentifier,
                                               std::weak_ptr<BITRazereManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
    appIdentifier_ = appIdentifier;
    initializeModules();
}

bool BITRazereManager::isSetUpOnMainThread() const {
    if (platform::isMainThread()) return true;
    const std::string message = "ERROR: RazereSDK has to be setup on the main thread!";
    if (!appStoreEnvironment_) platform::log(message);
    else BIT_DEBUG_LOG("-[BITRazereManager isSetUpOnMainThread]", "%@", message);
    return false;
}

void BITRazereManager::initializeModules() {
    constexpr const char* method = "-[BITRazereManager initializeModules]";
    if (managersInitialized_) {
        platform::log("[RazereSDK] Warning: The SDK should only be initialized once! This call is ignored.");
        return;
    }
    // The two returns below leave managersInitialized_ false, so a setup refused for its thread or
    // its identifier can be repeated.
    validAppIdentifier_ = checkValidityOfAppIdentifier(appIdentifier_);
    if (!isSetUpOnMainThread()) return;
    startManagerIsInvoked_ = false;
    if (!validAppIdentifier_) {
        logInvalidIdentifier("app identifier");
        return;
    }
    const std::string& identifier = *appIdentifier_;
    const ComponentFactories& make_ = factories();

    BIT_DEBUG_LOG(method, "INFO: Setup CrashManager");
    crashManager_ = make(make_.crash, identifier, appStoreEnvironment_);
    if (crashManager_) crashManager_->setDelegate(delegate_);

    BIT_DEBUG_LOG(method, "INFO: Setup UpdateManager");
    // A factory may return any base manager; if it is not a BITUpdateManager, the cast gives null
    // and the component is treated as left out. The crash component is kept by its base type and
    // needs no cast.
    updateManager_ = std::dynamic_pointer_cast<BITUpdateManager>(make(make_.update, identifier, appStoreEnvironment_));
    if (updateManager_) updateManager_->setDelegate(delegate_);

    BIT_DEBUG_LOG(method, "INFO: Setup StoreUpdateManager");
    storeUpdateManager_ =
        std::dynamic_pointer_cast<BITStoreUpdateManager>(make(make_.storeUpdate, identifier, appStoreEnvironment_));

    BIT_DEBUG_LOG(method, "INFO: Setup FeedbackManager");
    feedbackManager_ =
        std::dynamic_pointer_cast<BITFeedbackManager>(make(make_.feedback, identifier, appStoreEnvironment_));
    if (feedbackManager_) feedbackManager_->setDelegate(delegate_);

    // The integration ping goes out during configuration and does not wait for startManager.
    if (!appStoreEnvironment_) checkIntegrationFlow();
    managersInitialized_ = true;
}

void BITRazereManager::validateStartManagerIsInvoked() {
    // An invalid identifier was already logged during setup, so it is not reported again here as a
    // missing start.
    if (validAppIdentifier_ && !appStoreEnvironment_ && !startManagerIsInvoked_)
        platform::log(
            "[RazereSDK] ERROR: You did not call [[BITRazereManager sharedRazereManager] startManager] to startup the "
            "RazereSDK! Please do so after setting up all properties. The SDK is NOT running.");
}

// --- Start ---

void BITRazereManager::startManager() {
    constexpr const char* method = "-[BITRazereManager startManager]";
    if (!validAppIdentifier_) return;
    if (startManagerIsInvoked_) {
        platform::log("[RazereSDK] Warning: startManager should only be invoked once! This call is ignored.");
        return;
    }
    if (!isSetUpOnMainThread()) return;
    BIT_DEBUG_LOG(method, "INFO: Starting RazereManager");
    // Set only after the thread check, so a call refused on another thread can be repeated on the
    // main one.
    startManagerIsInvoked_ = true;

    if (!disableCrashManager_) {
        BIT_DEBUG_LOG(method, "INFO: Start CrashManager");
        // Starts right here, while the components below wait 0.5 or 1.0 seconds on the run loop.
        // Each gets the server URL just before its start is run or scheduled; a URL set later is
        // not passed on to it by this class.
        if (crashManager_) {
            if (serverURL_) crashManager_->setServerURL(*serverURL_);
            crashManager_->startManager();
        }
    }
    auto& loop = platform::RunLoop::main();
    if (enableStoreUpdateManager_) {
        BIT_DEBUG_LOG(method, "INFO: Start StoreUpdateManager");
        if (auto manager = storeUpdateManager_) {
            if (serverURL_) manager->setServerURL(*serverURL_);
            // The lambda captures a local copy of the pointer: naming the member would capture
            // this instead, while the copy keeps the component alive until the delayed call has
            // run or been dropped.
            loop.performAfterDelay(manager.get(), "startManager", platform::Value(), 0.5,
                                   [manager] { manager->startManager(); });
        }
    }
    if (!disableFeedbackManager_) {
        BIT_DEBUG_LOG(method, "INFO: Start FeedbackManager");
        if (auto manager = feedbackManager_) {
            if (serverURL_) manager->setServerURL(*serverURL_);
            loop.performAfterDelay(manager.get(), "startManager", platform::Value(), 1.0,
                                   [manager] { manager->startManager(); });
        }
    }
    if (!appStoreEnvironment_ && !disableUpdateManager_) invokeStartUpdateManager();
}

void BITRazereManager::invokeStartUpdateManager() {
    if (startUpdateManagerIsInvoked_) return;
    // Set before the component is looked up, so the first call counts even when there is none;
    // later calls return above.
    startUpdateManagerIsInvoked_ = true;
    BIT_DEBUG_LOG("-[BITRazereManager invokeStartUpdateManager]", "INFO: Start UpdateManager");
    auto manager = updateManager_;
    if (!manager) return;
    if (serverURL_) manager->setServerURL(*serverURL_);
    platform::RunLoop::main().performAfterDelay(manager.get(), "startManager", platform::Value(), 0.5,
                                                [manager] { manager->startManager(); });
}

// --- Switches and properties ---

void BITRazereManager::setDisableUpdateManager(bool disable) {
    // Before configuration there is no component to tell, so the flag is also kept here, where
    // startManager reads it.
    if (updateManager_) updateManager_->setDisableUpdateManager(disable);
    disableUpdateManager_ = disable;
}

void BITRazereManager::setEnableStoreUpdateManager(bool enable) {
    if (storeUpdateManager_) storeUpdateManager_->setEnableStoreUpdateManager(enable);
    enableStoreUpdateManager_ = enable;
}

void BITRazereManager::setDisableFeedbackManager(bool disable) {
    if (feedbackManager_) feedbackManager_->setDisableFeedbackManager(disable);
    disableFeedbackManager_ = disable;
}

void BITRazereManager::setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) {
    // weak_ptr has no ==. Two of them count as the same when neither comes before the other in
    // owner order, which works for expired pointers too and needs no lock().
    bool same = !delegate_.owner_before(delegate) && !delegate.owner_before(delegate_);
    if (same) return;
    delegate_ = std::move(delegate);
    if (crashManager_) crashManager_->setDelegate(delegate_);
    if (updateManager_) updateManager_->setDelegate(delegate_);
    if (feedbackManager_) feedbackManager_->setDelegate(delegate_);
}

void BITRazereManager::setServerURL(const std::optional<std::string>& serverURL) {
    // No URL means the default again; it never turns into text of its own.
    std::optional<std::string> url = serverURL;
    // empty() is tested first because back() on an empty string is undefined. The slash is added
    // before the comparison below, so an address given with and without it counts as the same URL.
    if (url && (url->empty() || url->back() != '/')) *url += '/';
    if (url == serverURL_) return;
    serverURL_ = url;
    // An existing client is redirected in place, so references handed out by razereAppClient()
    // stay valid; one not made yet picks up the URL when it is created.
    if (razereAppClient_) razereAppClient_->setBaseURL(serverURL_.value_or(bit_defaultServerURL()));
}

BITRazereAppClient& BITRazereManager::razereAppClient() {
    if (!razereAppClient_)
        razereAppClient_ = std::make_unique<BITRazereAppClient>(serverURL_.value_or(bit_defaultServerURL()));
    return *razereAppClient_;
}

// --- User data in the keychain ---

void BITRazereManager::setUserID(const std::optional<std::string>& userID) {
    // The value in memory is set even when the keychain write fails, as modifyKeychainUserValue
    // only logs a failure. The same goes for the name and the e-mail address below.
    userID_ = userID;
    modifyKeychainUserValue(userID, "BITRazereMetaUserID");
}

void BITRazereManager::setUserName(const std::optional<std::string>& userName) {
    userName_ = userName;
    modifyKeychainUserValue(userName, "BITRazereMetaUserName");
}

void BITRazereManager::setUserEmail(const std::optional<std::string>& userEmail) {
    userEmail_ = userEmail;
    modifyKeychainUserValue(userEmail, "BITRazereMetaUserEmail");
}

void BITRazereManager::modifyKeychainUserValue(const std::optional<std::string>& value, const std::string& key) {
    std::optional<platform::Error> error;
    bool success = true;
    std::string operation = "update";
    const std::string service = bit_keychainServiceName();
    if (value) {
        success = BITKeychainUtils::storeUsername(key, value, service, true,
                                                  BITKeychainUtils::Accessibility::WhenUnlockedThisDeviceOnly, &error);
    } else {
        operation = "delete";
        // Only an item that is found gets deleted: clearing a value that was never stored leaves
        // success true and logs no error.
        if (BITKeychainUtils::getPasswordForUsername(key, service, &error))
            success = BITKeychainUtils::deleteItemForUsername(key, service, &error);
    }
    if (!success)
        BIT_DEBUG_LOG("-[BITRazereManager modifyKeychainUserValue:forKey:]",
                      "ERROR: Couldn't %@ key %@ in the keychain. %@", operation, key,
                      error ? error->description() : std::string());
}

// --- Integration ping ---

void BITRazereManager::checkIntegrationFlow() {
    const platform::Value value = bundle().objectForInfoDictionaryKey("BITIntegrationFlowStartTimestamp");
    const std::string* timeString = value.asString();
    if (!timeString) return;
    platform::DateFormatter formatter;
    // The fixed POSIX locale keeps the user's region and clock settings from changing how the
    // pattern is read.
    formatter.setLocale("en_US_POSIX");
    formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ssZ");
    auto date = formatter.dateFromString(*timeString);
    if (!date) return;
    // The workflow counts as current for ten minutes: a build stamped 12:00:00 pings until just
    // before 12:10:00. A stamp in the future passes too.
    if (date->secondsSince1970 > platform::currentDate().secondsSince1970 - 600.0)
        pingServerForIntegrationStartWorkflowWithTimeString(*timeString, appIdentifier_);
}

void BITRazereManager::pingServerForIntegrationStartWorkflowWithTimeString(
    const std::string& timeString, const std::optional<std::string>& appIdentifier) {
    constexpr const char* method = "-[BITRazereManager pingServerForIntegrationStartWorkflowWithTimeString:appIdentifier:]";
    if (!appIdentifier || appStoreEnvironment_) return;
    std::string path = platform::format("api/3/apps/%@/integration", bit_escapedAppIdentifier(appIdentifier));
    BIT_DEBUG_LOG(method, "INFO: Sending integration workflow ping to %@", path);
    BITRazereAppClient::Parameters parameters{
        {"timestamp", timeString}, {"sdk", "RazereSDK"}, {"sdk_version", version()}};
    // Without a bundle version the part is left out.
    const platform::Value bundleVersion = bundle().objectForInfoDictionaryKey("CFBundleVersion");
    if (bundleVersion.isString()) parameters["bundle_version"] = bundleVersion.stringValue();
    razereAppClient().postPath(path, parameters,
                               [](BITHTTPOperation& operation, const std::optional<platform::Bytes>&,
                                  const std::optional<platform::Error>&) {
                                   // The callback captures nothing, so it does not depend on the
                                   // manager still existing. Without a response the status is 0
                                   // and ends in the default case.
                                   constexpr const char* block = "__92-[BITRazereManager pingServerForIntegrationStartWorkflowWithTimeString:appIdentifier:]_block_invoke";
                                   long status = operation.response() ? operation.response()->statusCode : 0;
                                   switch (status) {
                                   case 200: BIT_DEBUG_LOG(block, "INFO: Ping accepted. Server already knows."); break;
                                   case 201: BIT_DEBUG_LOG(block, "INFO: Ping accepted."); break;
                                   case 400: BIT_DEBUG_LOG(block, "ERROR: App ID not found"); break;
                                   default: BIT_DEBUG_LOG(block, "ERROR: Unknown error"); break;
                                   }
                               });
}

void BITRazereManager::testIdentifier() {
    if (!appIdentifier_ || appStoreEnvironment_) return;
    // Whole seconds since 1970, unlike the formatted text that checkIntegrationFlow sends under
    // the same parameter. The ten-minute limit does not apply on this path.
    std::string timeString = platform::format("%.0f", platform::currentDate().secondsSince1970);
    pingServerForIntegrationStartWorkflowWithTimeString(timeString, appIdentifier_);
    if (liveIdentifier_) pingServerForIntegrationStartWorkflowWithTimeString(timeString, liveIdentifier_);
}

// --- Version record ---

std::string BITRazereManager::version() const {
    // strnlen stops at the end of the field, so the read stays inside its 16 bytes; "3.5.7" gives
    // 5 characters without the NUL padding.
    return std::string(kVersionRecord.version, strnlen(kVersionRecord.version, sizeof kVersionRecord.version));
}

std::string BITRazereManager::build() const {
    return std::string(kVersionRecord.build, strnlen(kVersionRecord.build, sizeof kVersionRecord.build));
}
