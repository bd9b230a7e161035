/*
 * Starts the app's services in a fixed order, routes their notifications to alerts or the menu,
 * and stops the services again at quit. Launch publishes the delegate first, because the
 * observers, the online layer and the sound handler all reach it through that shared pointer. The
 * SDK comes next, then the game service, then the music. launchPending_ and afterLaunch_ link
 * launch and activation: while the music waits for the first frame, activation work is queued, and
 * playLaunchMusic drains it. Notification blocks hold the delegate weakly, so a late notification
 * finds either a live object or nothing.
 */
#include "screens/VNHAppDelegate.h"

#include <mutex>

#include "crash/BITCrashManager.h"
#include "foundation/DWKNSOperationQueueAdditions.h"
#include "foundation_ui/DWKAlert.h"
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameMatch.h"
#include "model/VNHGameState.h"
#include "online/VNHGameCenterManager.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/ui/ViewController.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHGameCenterFriends.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameServices.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

// The holder is allocated once and never deleted, so no static destructor releases the delegate at
// process exit, when the notification center its destructor calls might already be gone. The
// pointer is null until launch fills it.
std::shared_ptr<VNHAppDelegate>& sharedDelegate() {
    static auto* delegate = new std::shared_ptr<VNHAppDelegate>();
    return *delegate;
}

std::shared_ptr<Storyboard>& cachedStoryboard() {
    static auto* storyboard = new std::shared_ptr<Storyboard>();
    return *storyboard;
}

}  // namespace

// afterFirstFrame stays empty here, so with these defaults the music starts inside the launch call
// itself. A caller that wants it after the first frame sets that member before constructing the
// delegate.
VNHAppDelegate::LaunchSteps VNHAppDelegate::defaultLaunchSteps() {
    LaunchSteps steps;
    steps.startServiceSDK = [](VNHAppDelegate& delegate) {
        auto sdk = BITRazereManager::sharedRazereManager();
        // self() needs the delegate to be owned by a shared_ptr already, which holds at launch but
        // not inside the constructor. Everything up to startManager() is configuration and has to
        // be in place before the managers start.
        sdk->configureWithBetaIdentifier(VNHBetaAppIdentifier, VNHLiveAppIdentifier,
                                         delegate.self());
        // The default server is only a fallback: a URL that the configuration has already set is
        // kept.
        if (!sdk->serverURL()) sdk->setServerURL(bit_defaultServerURL());
        if (auto crash = std::dynamic_pointer_cast<BITCrashManager>(sdk->crashManager()))
            crash->setCrashManagerStatus(BITCrashManagerStatusSendAutomatically);
        sdk->setDisableUpdateManager(true);
        sdk->startManager();
    };
    steps.startGameCenter = [] {
        auto manager = VNHGameCenterManager::gameCenterManager();
        manager->installIntoApp();
        // The new-game screen lists the friends of the manager's player cache.
        VNHInstallGameCenterFriends(manager, VNHNewGameServices::shared());
    };
    steps.playMusic = [] { VNHSoundManager::sharedSoundManager()->playRandomBackgroundMusic(); };
    return steps;
}

// The steps use the IfMade accessors where they can, so quitting does not create a sound manager,
// game service or SDK merely to stop it.
VNHAppDelegate::QuitSteps VNHAppDelegate::defaultQuitSteps() {
    QuitSteps steps;
    steps.stopSound = [] {
        if (auto sound = VNHSoundManager::sharedSoundManagerIfMade()) sound->stopAllSounds();
        platform::AudioOutput::closeDevice();
    };
    steps.stopGameService = [] {
        // The manager stops before the session it works with is shut down. Waiting on the avatar
        // queue comes last, so images already queued are written before the quit goes on.
        if (auto manager = VNHGameCenterManager::sharedManagerIfMade()) manager->stop();
        if (auto session = platform::gamekit::GameKitSession::sharedIfMade()) session->shutdown();
        DWKGKCachedPlayer::writeAvatarImagesOperationQueue().waitIdle();
    };
    steps.stopServiceSDK = [] {
        if (auto sdk = BITRazereManager::sharedRazereManagerIfMade()) sdk->stopManager();
    };
    steps.saveAndCloseStore = [] {
        VNHGameManager::saveAndCloseSharedInstance();
        platform::UserDefaults::standard().synchronize();
    };
    return steps;
}

VNHAppDelegate::VNHAppDelegate() : VNHAppDelegate(defaultLaunchSteps()) {}

// Registering the defaults in the constructor puts them in place before a launch step, such as the
// one that plays music, can read a volume.
VNHAppDelegate::VNHAppDelegate(LaunchSteps steps, QuitSteps quitSteps)
    : steps_(std::move(steps)), quitSteps_(std::move(quitSteps)) {
    initialize();
}

void VNHAppDelegate::runQuitSteps(const QuitSteps& steps) {
    // The list holds pointers, so the functions are not copied, and its order is the order of the
    // quit. An empty step is skipped, which lets a caller supply only some of them.
    for (const auto* step : {&steps.stopSound, &steps.stopGameService, &steps.stopServiceSDK, &steps.saveAndCloseStore})
        if (*step) (*step)();
}

std::shared_ptr<VNHAppDelegate> VNHAppDelegate::self() {
    return std::static_pointer_cast<VNHAppDelegate>(VNHAppDelegateServices::shared_from_this());
}

// Observers were registered with this as their key, so one call removes them all. The blocks hold
// weak pointers and do not depend on it for their own lifetime checks.
VNHAppDelegate::~VNHAppDelegate() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// A second delegate in the same process runs none of this again, so the random sequence is not
// reseeded midway.
void VNHAppDelegate::initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::UserDefaults::standard().registerDefaults(platform::Dictionary{
            {VNHUserDefaultsMusicVolume, platform::Value(0.75)},
            {VNHUserDefaultsEffectsVolumeKey, platform::Value(1.0)},
            {VNHUserDefaultsColorblindMode, platform::Value(false)},
        });
        platform::srandomdev();
    });
}

std::shared_ptr<VNHAppDelegate> VNHAppDelegate::appDelegate() { return sharedDelegate(); }

std::shared_ptr<Storyboard> VNHAppDelegate::mainStoryboard() {
    auto& storyboard = cachedStoryboard();
    // A null result is not remembered as an answer: the next call would look up the name and try
    // again.
    if (!storyboard) {
        const platform::Value name = platform::Bundle::main().objectForInfoDictionaryKey("UIMainStoryboardFile");
        storyboard = Storyboard::storyboardWithName(name.isString() ? name.stringValue() : "Main");
    }
    return storyboard;
}

void VNHAppDelegate::resetForTesting() {
    sharedDelegate().reset();
    cachedStoryboard().reset();
}

// Null has two causes: no window has been set, or the window's root controller is of another type.
// Callers have to handle it, since notifications and invitations can arrive before the menu
// exists.
std::shared_ptr<VNHMainViewController> VNHAppDelegate::mainViewController() const {
    if (!window_) return nullptr;
    return std::dynamic_pointer_cast<VNHMainViewController>(ViewController::rootViewController(*window_));
}

// --- Launch ---

bool VNHAppDelegate::applicationDidFinishLaunchingWithOptions(Application& application, const platform::Value&) {
    // This comes before everything else because the weak pointers below are taken from it. It is
    // also a strong reference, so the delegate lives on until resetForTesting() drops it.
    sharedDelegate() = self();
    // The store may open during the launch; what it has to say arrives later.
    {
        std::weak_ptr<VNHAppDelegate> weak = sharedDelegate();
        for (const char* name : {VNHGameManagerGamesAreNotSavedNotification, VNHGameManagerGamesAreSavedAgainNotification,
                                 VNHGameManagerStoreWasSalvagedNotification,
                                 VNHGameManagerStoreFileWasTakenAwayNotification,
                                 VNHGameManagerKeptGamesWereBroughtBackNotification}) {
            // Removing before adding keeps one observer per name if launch runs twice on the same
            // delegate; otherwise a notice would be shown twice.
            platform::NotificationCenter::defaultCenter().removeObserver(this, name);
            platform::NotificationCenter::defaultCenter().addObserver(this, name, nullptr,
                                                                      [weak](const platform::Notification& n) {
                                                                          if (auto self = weak.lock()) self->showStoreNotice(n);
                                                                      });
        }
    }
    // What the game service did that the player is told once: a match it
    // would not let him out of, the account he played as no longer known.
    {
        std::weak_ptr<VNHAppDelegate> weak = sharedDelegate();
        for (const char* name : {VNHGameCenterManagerLeaveRefusedNotification, VNHGameCenterManagerAccountNotKnownNotification}) {
            platform::NotificationCenter::defaultCenter().removeObserver(this, name);
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [weak](const platform::Notification& n) {
                    // The alert needs nothing from the delegate; the check only drops notices that
                    // arrive after it is gone.
                    if (!weak.lock()) return;
                    std::make_shared<DWKAlert>(n.userInfo["title"].stringValue(), n.userInfo["message"].stringValue(),
                                               platform::Bundle::main().localizedString("OK"), std::vector<std::string>{})
                        ->showAlertWithCompletionBlock([](long) {});
                });
        }
    }
    // The online layer's network indicator and invitations come here.
    VNHAppDelegateServices::setShared(sharedDelegate());
    // The handler looks the delegate up when it is called, so it follows the current one. The flag
    // it sets is what applicationDidEnterBackground tests before writing the settings.
    VNHSoundManager::setDefaultsNeedSynchronizingHandler([] {
        if (auto delegate = sharedDelegate()) delegate->setDefaultsNeedSynchronizing(true);
    });
    if (steps_.startServiceSDK) steps_.startServiceSDK(*this);
    if (DWK_isLongScreen()) {
        application.setStatusBarStyle(StatusBarStyle::LightContent);
        application.setStatusBarHidden(false);
    } else {
        application.setStatusBarHidden(true);
    }
    if (steps_.startGameCenter) steps_.startGameCenter();
    // This follows the game center step because the sender is read from the shared services, which
    // that step may set up. The flag keeps a repeated launch from adding a second observer.
    if (!observingYourTurn_) {
        std::weak_ptr<VNHAppDelegate> weak = sharedDelegate();
        // From the process's manager only; a test's own managers are not ours.
        const void* sender = VNHGameCenterServices::shared() ? VNHGameCenterServices::shared()->notificationSender() : nullptr;
        platform::NotificationCenter::defaultCenter().addObserver(
            this, VNHGameCenterManagerDidReceiveYourTurnExpressNotification, sender,
            [weak](const platform::Notification& n) {
                if (auto self = weak.lock()) self->expressHandleYourTurnNotification(n);
            });
        observingYourTurn_ = true;
    }
    if (!steps_.afterFirstFrame) {
        playLaunchMusic();
        return true;
    }
    // Set before the block is handed over, since the step may run it at once. Set afterwards, the
    // flag would stay true and later activations would queue with nothing left to run them.
    launchPending_ = true;
    // A sound before the first frame (a game opened at once) must not bring
    // the music forward.
    VNHSoundManager::holdMusic(true);
    std::weak_ptr<VNHAppDelegate> weak = self();
    steps_.afterFirstFrame([weak] {
        if (auto self = weak.lock()) self->playLaunchMusic();
    });
    return true;
}

// Ends the launch, either directly or from the first-frame block. The hold is lifted before the
// music step, which could not start anything while it lasted.
void VNHAppDelegate::playLaunchMusic() {
    VNHSoundManager::holdMusic(false);
    if (steps_.playMusic) steps_.playMusic();
    launchPending_ = false;
    // The queue is moved to a local and emptied first, so work that adds to afterLaunch_ cannot
    // disturb the loop. With launchPending_ already false, an activation during the loop runs
    // directly.
    auto waiting = std::move(afterLaunch_);
    afterLaunch_.clear();
    for (auto& work : waiting) work();
}

// A notification without a "turnBasedMatch" entry leaves match null, and the dispatched block then
// does nothing.
void VNHAppDelegate::expressHandleYourTurnNotification(const platform::Notification& notification) {
    std::shared_ptr<VNHGameMatch> match;
    if (auto info = notification.userInfo.asDictionary()) {
        auto it = info->find("turnBasedMatch");
        if (it != info->end()) match = it->second.objectAs<VNHGameMatch>();
    }
    std::weak_ptr<VNHAppDelegate> weak = self();
    // Always later, even when it arrives on the main thread.
    platform::dispatchAsyncMain([weak, match] {
        // The delegate, the game state and the menu are looked up when the block runs, not when
        // the notification came, so a game that ended in between is passed over.
        auto self = weak.lock();
        if (!self || !match) return;
        auto state = VNHGameManager::gameManager()->runningGameStateForMatch(match);
        if (!state) return;
        if (auto menu = self->mainViewController()) menu->displayGameStateIfAppropriate(state);
    });
}

void VNHAppDelegate::showStoreNotice(const platform::Notification& notification) {
    // The latest word stands: "saved again" replaces "not saved".
    if (auto shown = storeNotice_.lock()) shown->alertView()->dismissWithClickedButtonIndex(0, false);
    auto alert = std::make_shared<DWKAlert>(notification.userInfo["title"].stringValue(),
                                            notification.userInfo["message"].stringValue(),
                                            platform::Bundle::main().localizedString("OK"), std::vector<std::string>{});
    alert->showAlertWithCompletionBlock([](long) {});
    // Kept weakly, so this member does not prolong the alert's life; once the alert is gone,
    // lock() gives null and there is nothing to dismiss.
    storeNotice_ = alert;
}

void VNHAppDelegate::applicationDidBecomeActive(Application&) {
    // Captures nothing, so it can wait in afterLaunch_ without tying itself to the delegate. Two
    // activations during a pending launch queue it twice, and both run after the music step.
    auto update = [] { VNHSoundManager::sharedSoundManager()->updateBackgroundMusicPlayingStatus(); };
    // Not before the launch's music, which its last step starts.
    if (launchPending_) afterLaunch_.push_back(update);
    else update();
}

// Without a changed setting there is no write. The flag is cleared after the write, so the next
// trip to the background is free until a setting changes again.
void VNHAppDelegate::applicationDidEnterBackground(Application&) {
    if (!defaultsNeedSynchronizing_) return;
    platform::UserDefaults::standard().synchronize();
    defaultsNeedSynchronizing_ = false;
}

// Each link from menu to table to game may be missing, and a null at one carries through to the
// end. A game with no persistent counterpart is left alone. Closing the store belongs to the quit
// steps, not here.
void VNHAppDelegate::applicationWillTerminate(Application&) {
    auto menu = mainViewController();
    auto table = menu ? menu->currentGameViewController() : nullptr;
    auto flow = table ? table->gameFlowController() : nullptr;
    if (auto game = flow ? flow->gameState() : nullptr; game && game->persistentGame()) game->storeIntoPersistentGame();
}

InterfaceOrientationMask VNHAppDelegate::applicationSupportedInterfaceOrientationsForWindow(Application&, Window*) {
    return InterfaceOrientationMasks::AllButUpsideDown;
}

// --- Network indicator and invitations ---

void VNHAppDelegate::networkActivityIndicatorDidChange(bool visible) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(visible);
}

// Without a menu the invitation goes to the base class. The qualified name is needed there: an
// unqualified call would come back to this override and recurse without end.
void VNHAppDelegate::handleInviteFromGameCenter(const std::vector<std::string>& playerIDs) {
    if (auto menu = mainViewController())
        menu->handleInviteFromGameCenter(playerIDs);
    else
        VNHAppDelegateServices::handleInviteFromGameCenter(playerIDs);
}

// --- The SDK's delegate ---

bool VNHAppDelegate::respondsToSelector(std::string_view selector) const {
    // Only the user-name method is announced, so an added delegate method that the SDK asks about
    // this way must be listed here too.
    return selector == BITRazereManagerDelegate::kUserNameSelector;
}

std::optional<std::string> VNHAppDelegate::userNameForRazereManager(BITRazereManager&, BITRazereBaseManager&) {
    return userNameForReports();
}

// The game service's player is preferred, then the local one, and with neither there is no name at
// all. A player with id 42, name Ann and no Twitter name gives "42 Ann (null)".
std::optional<std::string> VNHAppDelegate::userNameForReports() {
    auto players = VNHPlayerManager::playerManager();
    std::shared_ptr<VNHPlayer> player = players->myGameCenterPlayer();
    if (!player) player = players->myPlayer();
    if (!player) return std::nullopt;
    const auto twitter = player->atPrefixedTwitterUsername();
    // A missing name reads the way the platform prints nothing.
    return platform::format("%@ %@ %@", player->playerID(), player->name(), twitter ? *twitter : std::string("(null)"));
}
