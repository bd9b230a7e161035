/*
 * Gives each screen test a known process state and takes it back afterwards: scenes, screen size,
 * sound observer, windows and animations are shared by the whole process, so SetUp and TearDown
 * work in pairs. A case builds its view, draws it with pictureOf and hands the picture to
 * expectMatchesGolden. SharedServiceSession does the same for the game service: it puts its own
 * session in the shared place for its lifetime, and signIn must succeed before a case relies on
 * the player.
 */
#include "screens/ScreensTestSupport.h"

#include <cstdlib>
#include <fstream>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "table/VNHGameViewController.h"
#include "table/TableTestSupport.h"
#include "table/VNHTableSounds.h"

namespace screenstest {

void ScreensTest::SetUp() {
    VirtualClockTest::SetUp();
    // SetUp runs for every test, but the scenes are registered once per process.
    static bool registered = false;
    if (!registered) {
        VNHRegisterTableScenes();
        VNHRegisterScreenScenes();
        registered = true;
    }
    useScreen(320, 568);
    platform::ui::ScreenReader::clearPosts();
    // The observer captures this fixture, so TearDown has to clear it before the fixture is gone.
    VNHTableEffectObserver() = [this](const std::string& name) { sounds.push_back(name); };
}

void ScreensTest::TearDown() {
    closeWindows();
    platform::ui::AnimationEngine::shared().reset();
    VNHTableEffectObserver() = nullptr;
    platform::ui::ScreenReader::setRunning(false);
    platform::ui::Screen::mainScreen().resetToDefaultProfile();
    DWK_resetDeviceChecksForTesting();
    VirtualClockTest::TearDown();
}

void ScreensTest::closeWindows() {
    // Screens still shown go now, while the run loop and the stores they use are there.
    for (const auto& window : platform::ui::Window::windows()) {
        if (auto root = platform::ui::ViewController::rootViewController(*window)) {
            root->dismissViewControllerAnimated(false);
            // Lets the dismissal's pending work run before the window is hidden.
            advance(1);
        }
        window->setHidden(true);
    }
    advance(1);
}

void ScreensTest::useScreen(double width, double height) {
    auto& screen = platform::ui::Screen::mainScreen();
    screen.setSize(platform::ui::Size{width, height});
    // Device checks and named pictures may still answer for the former size, so both are dropped
    // after each change.
    screen.setScale(2.0);
    DWK_resetDeviceChecksForTesting();
    platform::ui::Image::clearNamedCache();
}

platform::ui::ImageRef pictureOf(platform::ui::View& view) {
    return platform::ui::render::imageOfView(view, 2.0, true, platform::ui::LayerTree::Model);
}

void expectMatchesGolden(const platform::ui::ImageRef& image, const std::string& file) {
    ASSERT_TRUE(image);
    const std::string path = std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + file;
    // Writing ends here without comparing: such a run shows only that a PNG could be made.
    if (const char* write = std::getenv("VNH_SCREENS_GOLDEN_WRITE"); write && std::string(write) == "1") {
        const auto png = image->pngData();
        ASSERT_TRUE(png);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        return;
    }
    const auto golden = platform::ui::Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << "no golden picture " << path;
    const tabletest::PictureDifference d = tabletest::comparePictures(*image, *golden);
    EXPECT_LT(d.mean, 1.5) << file;
    EXPECT_LT(d.share, 0.005) << file;
}

}  // namespace screenstest

namespace screenstest {

SharedServiceSession::SharedServiceSession(const std::string& playerName) {
    platform::gamekit::GameKitSession::Configuration configuration;
    // The database lies in this object's own folder, so sessions of different tests share no data.
    configuration.service = service_.path() + "/service.sqlite";
    configuration.playerName = playerName;
    session_ = platform::gamekit::GameKitSession::make(configuration);
    platform::gamekit::GameKitSession::setShared(session_);
}

SharedServiceSession::~SharedServiceSession() {
    // The folder outlives the shutdown, because members are destroyed after this body.
    session_->shutdown();
    platform::gamekit::GameKitSession::setShared(nullptr);
}

bool SharedServiceSession::signIn() {
    bool done = false;
    // The handler's error is not looked at; isAuthenticated decides. No answer within 20 seconds
    // gives false.
    session_->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { done = true; });
    return platform::RunLoop::main().runUntil([&] { return done; }, 20) && session_->localPlayer()->isAuthenticated();
}

}  // namespace screenstest
