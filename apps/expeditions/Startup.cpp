#include "Startup.h"

#include <memory>

#include "RZCrashReporter/Source/Setup/RZCrashProcessInfo.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "crash/BITCrashManager.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "screens/VNHAppDelegate.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"

namespace {

// The longest start-up waits for a crash report to go out.
constexpr double kCrashUploadWait = 20.0;

// The SDK's delegate of the tools that run without the menus: it names the
// user, and answers nothing else.
class AppSDKDelegate : public BITRazereManagerDelegate {
public:
    bool respondsToSelector(std::string_view selector) const override {
        return selector == BITRazereManagerDelegate::kUserNameSelector;
    }
    std::optional<std::string> userNameForRazereManager(BITRazereManager&, BITRazereBaseManager&) override {
        return VNHAppDelegate::userNameForReports();
    }
};

}  // namespace

void catchCrashesFromStart() {
    // Under a debugger crashes are the debugger's, as the SDK has it.
    if (auto process = BITRZCrashProcessInfo::currentProcessInfo(); process && process->isTraced()) return;
    try {
        // The crash manager's own reporter has the same folder: the main bundle's.
        BITRZCrashReporter reporter(platform::Bundle::main(), BITRZCrashReporterConfig::defaultConfiguration());
        platform::Error error;
        if (!reporter.startCatchingSignals(&error))
            platform::logf("[RazereSDK] WARNING: Could not catch crashes from the start: %@",
                           error.localizedDescription());
    } catch (const RZCrashReporterException& exception) {
        platform::logf("[RazereSDK] WARNING: Could not catch crashes from the start: %@", std::string(exception.what()));
    }
}

void startServiceSDK() {
    static const auto delegate = std::make_shared<AppSDKDelegate>();
    BITCrashManager::installComponentFactory();
    auto sdk = BITRazereManager::sharedRazereManager();
    sdk->configureWithBetaIdentifier(VNHBetaAppIdentifier, VNHLiveAppIdentifier, delegate);
    sdk->setServerURL(bit_defaultServerURL());
    auto crashManager = std::dynamic_pointer_cast<BITCrashManager>(sdk->crashManager());
    if (crashManager) crashManager->setCrashManagerStatus(BITCrashManagerStatusSendAutomatically);
    sdk->setDisableUpdateManager(true);
    sdk->startManager();
    // The app is in front from its start on.
    platform::ui::Application::sharedApplication().becomeActive();
    if (crashManager && (crashManager->didCrashInLastSession() || crashManager->hasPendingCrashReport()))
        platform::RunLoop::main().runUntil(
            [&] { return !crashManager->isDelayedProcessingScheduled() && !crashManager->isSendingInProgress(); },
            kCrashUploadWait);
}
