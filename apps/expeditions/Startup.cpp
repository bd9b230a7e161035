#include "Startup.h"

#include <memory>

#include "crash/BITCrashManager.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"

namespace {

constexpr const char* kBetaIdentifier = "7d2e9b4a61c03f58e1a7b92c4d6f0e35";
constexpr const char* kLiveIdentifier = "c4a81f6e2b9d07358a1e4c6b9f2d7a03";
// The longest start-up waits for a crash report to go out.
constexpr double kCrashUploadWait = 20.0;

// The SDK's delegate: it names the user, and answers nothing else.
class AppSDKDelegate : public BITRazereManagerDelegate {
public:
    bool respondsToSelector(std::string_view selector) const override {
        return selector == BITRazereManagerDelegate::kUserNameSelector;
    }
    std::optional<std::string> userNameForRazereManager(BITRazereManager&, BITRazereBaseManager&) override {
        auto players = VNHPlayerManager::playerManager();
        std::shared_ptr<VNHPlayer> player = players->myGameCenterPlayer();
        if (!player) player = players->myPlayer();
        if (!player) return std::nullopt;
        auto twitter = player->atPrefixedTwitterUsername();
        return platform::format("%@ %@ %@", player->playerID(), player->name(),
                                twitter ? *twitter : std::string("(null)"));
    }
};

}  // namespace

void startServiceSDK() {
    static const auto delegate = std::make_shared<AppSDKDelegate>();
    BITCrashManager::installComponentFactory();
    auto sdk = BITRazereManager::sharedRazereManager();
    sdk->configureWithBetaIdentifier(kBetaIdentifier, kLiveIdentifier, delegate);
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
