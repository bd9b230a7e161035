/*
 * Brings the app up and takes it down again, each in a fixed order. Launching installs the hooks
 * and scene registrations first, then builds the delegate, the window and the menu, runs the
 * launch and opens the given documents last. Quitting has two halves: the screens are released
 * between a begin and an end call on the application, and a separate call stops the services
 * afterwards. Two more entry points put up a window holding just an alert in place of the app.
 */
#include "screens/VNHApplicationLaunch.h"

#include "crash/BITCrashManager.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/Log.h"
#include "foundation_ui/DWKAlert.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHStoredPlayerDirectory.h"
#include "screens/DWKAchievementOverlayUIController.h"
#include "screens/VNHDebuggingAids.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHInvitationDialog.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;

VNHLaunchedApplication VNHLaunchApplication(const std::vector<std::string>& documents,
                                            std::shared_ptr<VNHAppDelegate> delegate) {
    // The installations and scene registrations come before the storyboard is instantiated below,
    // so they are in place when the first screen is built.
    BITCrashManager::installComponentFactory();
    // Games find their players in the store and hand their changes to it.
    VNHStoredPlayerDirectory::install();
    VNHGameStoreHandOffs::install();
    VNHInstallTableInteraction();
    // A game ends on its sheet, the information button opens it, and leaving
    // the sheet leaves the table (to the next one when a game waits).
    VNHEndOfGameScreensOptions endOfGame;
    endOfGame.leaveTable = [](VNHGameViewController& screen) { screen.nextOrDismiss(); };
    VNHInstallEndOfGameScreens(endOfGame);
    VNHInstallInvitationDialog();
    VNHRegisterScreenScenes();
    VNHMainViewController::registerScenes();
    VNHLaunchedApplication app;
    // The parameter is moved from here, so the code below goes through app.delegate.
    app.delegate = delegate ? std::move(delegate) : std::make_shared<VNHAppDelegate>();
    Application& application = Application::sharedApplication();
    application.setDelegate(app.delegate);
    app.window = Window::create();
    app.delegate->setWindow(app.window);
    // With no storyboard, or a first screen of another class, the cast leaves mainViewController
    // null and the launch goes on without setting a root.
    if (auto storyboard = VNHAppDelegate::mainStoryboard())
        app.mainViewController = std::dynamic_pointer_cast<VNHMainViewController>(storyboard->instantiateInitialViewController());
    if (app.mainViewController) ViewController::setRootViewController(*app.window, app.mainViewController);
    // Delegate, window and root are set by now. The documents wait until the launch is finished,
    // the window shown and the app active.
    application.finishLaunching();
    app.window->makeKeyAndVisible();
    application.becomeActive();
    // The saved games are opened now, not when a screen first asks for them
    // (it may be long, without a signed-in player): a store the app cannot
    // use is the player's news from the start.
    VNHGameManager::gameManager()->persistentStoreCoordinator();
    for (const std::string& document : documents)
        application.handleOpenURL(VNHPathForFileURL(document) && document.find("://") == std::string::npos
                                      ? VNHFileURLForPath(document)
                                      : document);
    return app;
}

VNHAppDelegate::LaunchSteps VNHWindowLaunchSteps(platform::ui::sdl::WindowHost& host) {
    VNHUseSoundDevice();
    // Starts from the default steps and replaces a single hook, so the other steps stay as the
    // delegate defines them.
    auto steps = VNHAppDelegate::defaultLaunchSteps();
    platform::ui::sdl::WindowHost* window = &host;  // the host outlives the launch
    steps.afterFirstFrame = [window](std::function<void()> music) { window->afterNextFrame(std::move(music)); };
    return steps;
}

void VNHUseSoundDevice() {
    // The audio session follows the app into the background from the start.
    platform::AudioSession::shared();
    platform::AudioOutput::useDeviceOutputFromFirstSound("", [](const platform::Error& error) {
        platform::logf("expeditions: no sound device (%@); the game goes on without sound", error.localizedDescription());
    });
}

void VNHTearDownScreens(const std::function<void()>& letGoOfOwnScreens) {
    Application& application = Application::sharedApplication();
    // Runs while the screens still exist, so whoever is told of the termination can still reach
    // them.
    application.runTerminationPath();
    application.beginTearingDownScreens();
    // The caller's own screens go first, then the shared ones. The release of a further screen
    // belongs here too, before endTearingDownScreens.
    if (letGoOfOwnScreens) letGoOfOwnScreens();
    VNHReleaseEndOfGameScreens();
    VNHLevelAchievementViewController::resetSharedInstance();
    // achievementBanners() creates its controller on first use; the test keeps a quit without the
    // aids from building one just to unload it.
    if (VNHDebuggingAids::isEnabled()) VNHDebuggingAids::achievementBanners()->unloadWindow();
    application.endTearingDownScreens();
}

void VNHTearDownApplicationScreens(VNHLaunchedApplication& app) {
    // The lambda holds app by reference, which works because it is called before
    // VNHTearDownScreens returns. app.delegate stays set, so it can still be given to
    // VNHStopApplicationServices.
    VNHTearDownScreens([&app] {
        app.mainViewController.reset();
        if (app.delegate) app.delegate->setWindow(nullptr);
        app.window.reset();
    });
}

void VNHStopApplicationServices(const std::shared_ptr<VNHAppDelegate>& delegate) {
    if (delegate)
        delegate->stopServices();
    else
        VNHAppDelegate::runQuitSteps(VNHAppDelegate::defaultQuitSteps());
}

namespace {

// A window with nothing but the alert; its button calls `done`.
VNHLaunchedApplication launchRefusal(const std::string& title, const std::string& message, std::function<void()> done) {
    // Only the window is filled in: the delegate and mainViewController stay null, and whoever
    // uses the result has to allow for that.
    VNHLaunchedApplication app;
    app.window = Window::create();
    auto root = std::make_shared<ViewController>();
    ViewController::setRootViewController(*app.window, root);
    app.window->makeKeyAndVisible();
    std::make_shared<DWKAlert>(title, message, platform::Bundle::main().localizedString("OK"), std::vector<std::string>{})
        ->showAlertWithCompletionBlock([done](long) {
            if (done) done();
        });
    return app;
}

}  // namespace

VNHLaunchedApplication VNHLaunchRefusingSecondInstance(const std::string& home, std::function<void()> done) {
    const auto& bundle = platform::Bundle::main();
    // The home is formatted into the localized message, so each translation needs a placeholder
    // for it.
    return launchRefusal(bundle.localizedString("ALREADY_RUNNING_TITLE"),
                         platform::format(bundle.localizedString("ALREADY_RUNNING_MESSAGE"), home), std::move(done));
}

VNHLaunchedApplication VNHLaunchRefusingUnlockableHome(const std::string& lockFile, std::function<void()> done) {
    const auto& bundle = platform::Bundle::main();
    return launchRefusal(bundle.localizedString("CANNOT_LOCK_TITLE"),
                         platform::format(bundle.localizedString("CANNOT_LOCK_MESSAGE"), lockFile),
                         std::move(done));
}
