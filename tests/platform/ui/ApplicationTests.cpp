// The application object: state changes from the window's focus and by code,
// the delegate's calls, the network activity indicator, and opening URLs.
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/sdl/WindowHost.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// Records each callback under a short name in order of arrival. Tests compare the whole vector, so
// a missing, extra or misplaced call fails, not just an absent one.
struct DelegateLog : ApplicationDelegate {
    std::vector<std::string> calls;
    bool applicationDidFinishLaunchingWithOptions(Application&, const platform::Value&) override {
        calls.push_back("didFinishLaunching");
        return true;
    }
    void applicationDidBecomeActive(Application&) override { calls.push_back("didBecomeActive"); }
    void applicationWillResignActive(Application&) override { calls.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("didEnterBackground"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("willEnterForeground"); }
    void applicationWillTerminate(Application&) override { calls.push_back("willTerminate"); }
};

class ApplicationTest : public widgettest::WidgetTest {
protected:
    // The base set-up runs before the delegate is installed, so nothing it triggers lands in the
    // log. The application is one shared object, which is why every test hands it a delegate of
    // its own.
    void SetUp() override {
        WidgetTest::SetUp();
        app().setDelegate(delegate);
    }
    Application& app() { return Application::sharedApplication(); }
    // The fixture keeps a reference so that tests can read and clear the log. GoogleTest builds a
    // fresh fixture for each test, so the log starts empty.
    std::shared_ptr<DelegateLog> delegate = std::make_shared<DelegateLog>();
};

TEST_F(ApplicationTest, TheWindowsFocusMakesTheApplicationActiveOrInactive) {
    ASSERT_EQ(app().applicationState(), ApplicationState::Active);
    // What the SDL window host posts when the window loses and regains focus.
    platform::NotificationCenter::defaultCenter().post(sdl::kApplicationWillResignActiveNotification);
    EXPECT_EQ(app().applicationState(), ApplicationState::Inactive);
    platform::NotificationCenter::defaultCenter().post(sdl::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(app().applicationState(), ApplicationState::Active);
    // Exactly two calls: losing focus stops at Inactive and doesn't go on to the background.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willResignActive", "didBecomeActive"}));
}

TEST_F(ApplicationTest, GoingToTheBackgroundAndBackTakesEveryStep) {
    std::vector<std::string> posts;
    // All four observers are registered under the fixture pointer, so a single
    // removeObserver(this) drops them together. That has to happen before the test returns,
    // because the handlers write to a local vector by reference.
    for (const char* name : {kApplicationWillResignActiveNotificationName, kApplicationDidEnterBackgroundNotification,
                             kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotificationName})
        platform::NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr, [&posts](const platform::Notification& n) { posts.push_back(n.name); });
    // One call takes two steps from Active: it resigns first, then enters the background.
    // becomeActive() mirrors this on the way back, passing through willEnterForeground.
    app().enterBackground();
    EXPECT_EQ(app().applicationState(), ApplicationState::Background);
    app().becomeActive();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(app().applicationState(), ApplicationState::Active);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willResignActive", "didEnterBackground",
                                                        "willEnterForeground", "didBecomeActive"}));
    EXPECT_EQ(posts, (std::vector<std::string>{kApplicationWillResignActiveNotificationName,
                                               kApplicationDidEnterBackgroundNotification,
                                               kApplicationWillEnterForegroundNotification,
                                               kApplicationDidBecomeActiveNotificationName}));
}

TEST_F(ApplicationTest, LaunchAndTerminationReachTheDelegate) {
    EXPECT_TRUE(app().finishLaunching());
    // Called directly, terminate() reports only willTerminate, even from Active. Walking through
    // the background first is the job of runTerminationPath().
    app().terminate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didFinishLaunching", "willTerminate"}));
}

TEST_F(ApplicationTest, TheTerminationPathGoesThroughTheBackgroundFromAnyState) {
    app().runTerminationPath();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willResignActive", "didEnterBackground", "willTerminate"}));
    // Cleared so that the next comparison sees the second run alone. The first run left the
    // application in the background, so only the last step remains.
    delegate->calls.clear();
    app().runTerminationPath();  // already in the background
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"willTerminate"});
}

// A quit asked for before the run loop runs (a signal while the app
// launches, when the run loop ran only for a moment) is not lost: the run
// does not start (a run that started would end by the block's quit, 7).
TEST_F(ApplicationTest, AQuitAskedForBeforeTheRunEndsItAtOnce) {
    auto& loop = platform::RunLoop::main();
    app().requestQuit(3);
    // The condition is never true, so only the short time limit ends this run. The status 3 asked
    // for earlier has to survive it.
    loop.runUntil([] { return false; }, 0.01);  // a launch step that runs the loop a little
    loop.post([] { Application::sharedApplication().requestQuit(7); });
    app().runUntilQuit();
    EXPECT_EQ(app().quitStatus(), 3);
    // The block posted above is still queued, since the run never started. Draining it here,
    // before the reset, keeps its request for 7 from reaching the loop after the state has been
    // cleared and so leaking into a later test.
    loop.runOnce(0);
    app().resetForTesting();
    EXPECT_FALSE(app().isQuitRequested());
}

// The quit's teardown: every screen goes at once, while the kit still works.
TEST_F(ApplicationTest, TearingDownLetsGoOfEveryScreenAtOnceWithoutAnimatingOrTelling) {
    auto root = std::make_shared<ViewController>();
    ViewController::setRootViewController(*window, root);
    auto presented = std::make_shared<ViewController>();
    root->presentViewController(presented, true);
    // Lets the presentation finish, so that the animation found running below is the alpha change
    // and not the transition.
    finishAnimations();
    auto moving = std::make_shared<View>(Rect(0, 0, 10, 10));
    presented->view()->addSubview(moving);
    bool completed = false;
    View::animateWithDuration(1.0, [&] { moving->setAlpha(0); }, [&](bool) { completed = true; });
    ASSERT_TRUE(AnimationEngine::shared().hasActiveAnimations());
    // Once the local owners are reset, only the view hierarchy and the kit can keep these objects
    // alive, so expiry shows that the teardown released them. The animation blocks capture by
    // reference and add no ownership of their own.
    const std::weak_ptr<ViewController> weakRoot = root, weakPresented = presented;
    const std::weak_ptr<View> weakMoving = moving;
    root.reset();
    presented.reset();
    moving.reset();
    int heardOnMain = 0;
    // Atomic because the worker thread increments it. The other counter is touched on the main
    // thread only, so a plain int will do.
    std::atomic<int> heardFromWorker{0};
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, "Ping", nullptr, [&](const platform::Notification&) {
        if (platform::isMainThread())
            ++heardOnMain;
        else
            ++heardFromWorker;
    });

    app().beginTearingDownScreens();
    center.post("Ping");  // the main thread tells nobody meanwhile
    // Joining at once makes the worker's post finish while the teardown is still in progress, and
    // before its counter is read.
    std::thread([&] { center.post("Ping"); }).join();
    // Nothing animates: a change shows at once, and its completion never runs.
    auto late = std::make_shared<View>(Rect(0, 0, 10, 10));
    bool lateCompleted = false;
    View::animateWithDuration(0.5, [&] { late->setAlpha(0.5); }, [&](bool) { lateCompleted = true; });
    // No key means no animation was attached, and the presentation layer already shows the final
    // value. 0.5 is exact in binary, so comparing for equality is sound.
    EXPECT_TRUE(late->layer()->animationKeys().empty());
    EXPECT_EQ(late->layer()->presentationLayer()->opacity(), 0.5);
    app().endTearingDownScreens();

    EXPECT_TRUE(weakRoot.expired());
    EXPECT_TRUE(weakPresented.expired());
    EXPECT_TRUE(weakMoving.expired());
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_TRUE(window->isHidden());
    // The sum is zero only if both counts are, so neither a timer nor a posted block outlives the
    // teardown.
    EXPECT_EQ(loop().pendingTimerCount() + loop().postedBlockCount(), 0u);
    // Two seconds pass the ends of both animations, 1.0 and 0.5, so a completion that was merely
    // delayed would show up here.
    advance(2.0);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(lateCompleted);
    EXPECT_EQ(heardOnMain, 0);
    EXPECT_EQ(heardFromWorker, 1);
    // The count goes from 0 to 1, not 2: the post made during the teardown was dropped rather than
    // kept for later, and the observer stayed registered.
    center.post("Ping");  // and afterwards as always
    EXPECT_EQ(heardOnMain, 1);
    center.removeObserver(this);
}

TEST_F(ApplicationTest, TheNetworkIndicatorSpinsAtTheTopWhileOn) {
    EXPECT_EQ(app().networkActivityIndicatorView(), nullptr);
    app().setNetworkActivityIndicatorVisible(true);
    // Held on to so that it can still be asked whether it animates after the application has
    // stopped handing it out.
    auto spinner = app().networkActivityIndicatorView();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    auto indicatorWindow = spinner->window();
    ASSERT_TRUE(indicatorWindow);
    EXPECT_FALSE(indicatorWindow->isHidden());
    EXPECT_GE(indicatorWindow->windowLevel(), kWindowLevelStatusBar);
    // The window's lower edge stays within the top 20 units of the screen.
    EXPECT_LE(indicatorWindow->frame().maxY(), 20);
    app().setNetworkActivityIndicatorVisible(false);
    EXPECT_EQ(app().networkActivityIndicatorView(), nullptr);
    EXPECT_FALSE(spinner->isAnimating());
}

TEST_F(ApplicationTest, URLsGoToTheOpenerAndNeverToTheDesktopFromTests) {
    struct Case {
        const char* url;
        bool handled;
    } cases[] = {{"https://example.org/rules", true}, {"mailto:someone@example.org", true},
                 {"gamecenter:", false}, {"no scheme", false}};
    // Having a scheme isn't enough: "gamecenter:" has one and is still refused, as is text without
    // any.
    for (const auto& c : cases) EXPECT_EQ(app().canOpenURL(c.url), c.handled) << c.url;

    platform::LogCapture capture;
    EXPECT_FALSE(app().openURL("https://example.org/rules")) << "the virtual clock keeps xdg-open out of tests";
    EXPECT_TRUE(capture.contains("virtual clock"));
    EXPECT_FALSE(app().openURL("gamecenter:"));
    EXPECT_TRUE(capture.contains("no handler for gamecenter:"));

    std::vector<std::string> opened;
    // An installed opener is handed even a URL that canOpenURL() turned down, and its answer
    // becomes the result of openURL().
    app().setURLOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(app().openURL("gamecenter:"));
    EXPECT_EQ(opened, std::vector<std::string>{"gamecenter:"});
    // Attempts are recorded whether or not they succeed: the first two entries come from calls
    // that returned false. Asking canOpenURL() adds nothing.
    EXPECT_EQ(app().openedURLs(), (std::vector<std::string>{"https://example.org/rules", "gamecenter:", "gamecenter:"}));
}

}  // namespace
