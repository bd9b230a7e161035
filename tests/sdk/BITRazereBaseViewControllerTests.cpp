/*
 * Checks how the SDK's base screen leaves, turns and colours the status bar. The fixture sets up a
 * key window with a root controller, and the tests present a navigation controller on that root
 * with the screen inside it, then move the virtual clock past the transition before they look. The
 * flag given to the screen's constructor decides between the two ways out: a modal screen is
 * dismissed, a pushed one is popped.
 */
#include "sdk/BITRazereBaseViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

using namespace platform::ui;

namespace {

class SdkScreenTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        AnimationEngine::shared().reset();
        Screen::mainScreen().resetToDefaultProfile();
        // The status bar style belongs to the shared application, so it needs a known start value
        // just as the engine and the screen do.
        Application::sharedApplication().setStatusBarStyle(StatusBarStyle::Default);
        window = Window::create();
        window->makeKeyAndVisible();
        root = std::make_shared<ViewController>();
        ViewController::setRootViewController(*window, root);
        loop().drain();
    }
    void TearDown() override {
        AnimationEngine::shared().reset();
        VirtualClockTest::TearDown();
    }
    StatusBarStyle statusBar() const { return Application::sharedApplication().statusBarStyle(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(SdkScreenTest, APresentedModalScreenIsDismissedByDone) {
    auto screen = std::make_shared<BITRazereBaseViewController>(true);
    auto navigation = std::make_shared<NavigationController>(screen);
    root->presentViewController(navigation, true);
    advance(1);
    ASSERT_TRUE(screen->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem()->systemItem(), BarButtonSystemItem::Done);
    screen->navigationItem()->leftBarButtonItem()->performAction();
    advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(SdkScreenTest, APushedScreenHasNoDoneButtonAndPops) {
    auto first = std::make_shared<ViewController>();
    auto navigation = std::make_shared<NavigationController>(first);
    // The navigation controller must be on show before the push, as the test is about leaving a
    // screen inside it and not about closing the whole stack.
    root->presentViewController(navigation, false);
    advance(1);
    auto screen = std::make_shared<BITRazereBaseViewController>(TableViewStyle::Grouped, false);
    EXPECT_FALSE(screen->navigationItem()->leftBarButtonItem());
    navigation->pushViewController(screen, false);
    advance(1);
    // Called directly because a screen made with false has no Done button. The same method that
    // dismisses a modal screen has to pop this one.
    screen->onDismissModal();
    advance(1);
    EXPECT_EQ(navigation->topViewController(), first);
}

TEST_F(SdkScreenTest, OrientationsOfPhoneAndPad) {
    BITRazereBaseViewController screen(false);
    using O = InterfaceOrientation;
    EXPECT_TRUE(screen.shouldAutorotateToInterfaceOrientation(O::Portrait));
    EXPECT_TRUE(screen.shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
    EXPECT_TRUE(screen.shouldAutorotateToInterfaceOrientation(O::LandscapeRight));
    EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown));
    // The same screen object answers differently after this, so the idiom is looked up on each
    // call and not kept from construction.
    Screen::mainScreen().setIdiom(UserInterfaceIdiom::Pad);
    EXPECT_TRUE(screen.shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown));
}

TEST_F(SdkScreenTest, AGrayBarOfBarStyleOneLightensTheStatusBarWhileTheScreenShows) {
    struct Case {
        const char* name;
        std::optional<Color> tint;
        BarStyle barStyle;
        StatusBarStyle whileShown;
    } cases[] = {
        {"gray, black bar", kBITRazereGrayTint, BarStyle::Black, StatusBarStyle::LightContent},
        {"gray, default bar", kBITRazereGrayTint, BarStyle::Default, StatusBarStyle::Default},
        {"another tint", Color::rgba(0, 0, 1, 1), BarStyle::Black, StatusBarStyle::Default},
    };
    // Both conditions have to hold for light content: the gray tint with a default bar fails, and
    // so does a black bar with a blue tint.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application::sharedApplication().setStatusBarStyle(StatusBarStyle::Default);
        auto screen = std::make_shared<BITRazereBaseViewController>(true);
        auto navigation = std::make_shared<NavigationController>(screen);
        // Tint and bar style are set before the presentation, so they are in place when the screen
        // appears and picks the status bar style.
        navigation->navigationBar()->setTintColor(c.tint);
        navigation->navigationBar()->setBarStyle(c.barStyle);
        root->presentViewController(navigation, true);
        advance(1);
        EXPECT_EQ(statusBar(), c.whileShown);
        screen->onDismissModal();
        advance(1);
        EXPECT_EQ(statusBar(), StatusBarStyle::Default) << "the earlier style afterwards";
        // The root has to be free again, since the next case presents from it too.
        EXPECT_FALSE(root->presentedViewController());
    }
}

}  // namespace
