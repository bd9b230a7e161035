#include "screens/VNHApplicationLaunch.h"

#include "crash/BITCrashManager.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHStoredPlayerDirectory.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHInvitationDialog.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;

VNHLaunchedApplication VNHLaunchApplication(const std::vector<std::string>& documents,
                                            std::shared_ptr<VNHAppDelegate> delegate) {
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
    app.delegate = delegate ? std::move(delegate) : std::make_shared<VNHAppDelegate>();
    Application& application = Application::sharedApplication();
    application.setDelegate(app.delegate);
    app.window = Window::create();
    app.delegate->setWindow(app.window);
    if (auto storyboard = VNHAppDelegate::mainStoryboard())
        app.mainViewController = std::dynamic_pointer_cast<VNHMainViewController>(storyboard->instantiateInitialViewController());
    if (app.mainViewController) ViewController::setRootViewController(*app.window, app.mainViewController);
    application.finishLaunching();
    app.window->makeKeyAndVisible();
    application.becomeActive();
    for (const std::string& document : documents)
        application.handleOpenURL(VNHPathForFileURL(document) && document.find("://") == std::string::npos
                                      ? VNHFileURLForPath(document)
                                      : document);
    return app;
}

VNHAppDelegate::LaunchSteps VNHWindowLaunchSteps(platform::ui::sdl::WindowHost& host) {
    VNHUseSoundDevice();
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
