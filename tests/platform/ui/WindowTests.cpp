// The window host: headless frames on the virtual clock, and a real SDL2
// window on an X server of its own (Xvfb) that gets a mouse drag.
#include "platform/ui/sdl/WindowHost.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

extern char** environ;

using namespace platform::ui;
using platform::ui::sdl::WindowHost;
using platform::ui::sdl::WindowHostOptions;

namespace {

using testsupport::XvfbServer;

// A full-screen window holding one view that records its pan recogniser.
struct PanScene {
    // The recogniser's handler in the constructor captures this and reads pan and pad, so a scene
    // must stay where it was made: a copied or moved one would leave the handler pointing at the
    // old object.
    std::shared_ptr<Window> window = Window::create();
    std::shared_ptr<View> pad = std::make_shared<View>(Rect(0, 0, 320, 568));
    std::shared_ptr<PanGestureRecognizer> pan;
    // One entry for each call of the handler, in order, so a test can check the whole run from
    // Began to Ended.
    std::vector<GestureRecognizerState> states;
    Point lastTranslation;

    PanScene() {
        window->setBackgroundColor(Color::black());
        pad->setBackgroundColor(Color::rgba(0, 0.5, 0));
        window->addSubview(pad);
        // The handler reads pan through the member, which is set only when create() returns. That
        // is early enough, because touches arrive later, once the window is on show.
        pan = PanGestureRecognizer::create(this, [this](GestureRecognizer& recognizer) {
            states.push_back(recognizer.state());
            lastTranslation = pan->translationInView(pad.get());
        });
        pad->addGestureRecognizer(pan);
        window->makeKeyAndVisible();
    }
    // Takes the window off show before the members are destroyed, so that it does not stay in
    // front for the next test.
    ~PanScene() { window->setHidden(true); }
};

}  // namespace

class WindowHostTests : public testsupport::VirtualClockTest {
protected:
    // The virtual clock is set up first. The screen profile and the shared animation engine
    // outlive a test, so both are put back here and no size or running animation carries over from
    // the test before.
    void SetUp() override {
        VirtualClockTest::SetUp();
        Screen::mainScreen().resetToDefaultProfile();
        AnimationEngine::shared().reset();
    }
};

TEST_F(WindowHostTests, HeadlessScreenIsTheScreensPixels) {
    // The first option makes the host headless, and the last decides whether the host runs its own
    // frame timer. With false, as here, a frame is drawn only when the test calls presentFrame().
    auto host = WindowHost::create(WindowHostOptions{true, "test", 0, 0, 1.0 / 60, false});
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isHeadless());
    EXPECT_TRUE(host->isActive());
    // The options ask for 0 by 0, so the size comes from the screen profile: 320 x 568 points at 2
    // pixels a point make 640 x 1136.
    EXPECT_EQ(host->compositor().pixelWidth(), 640);
    EXPECT_EQ(host->compositor().pixelHeight(), 1136);
    // Without a window there is no event queue: nothing is pumped, and a made-up mouse press is
    // refused with false instead of being queued.
    EXPECT_EQ(host->pumpEvents(), 0);
    EXPECT_FALSE(host->pushMouseEvent(WindowHost::MouseAction::Press, 1, 1));
}

TEST_F(WindowHostTests, FramesArePresentedOnlyWhenSomethingChanged) {
    PanScene scene;
    auto host = WindowHost::create(WindowHostOptions{true, "test", 0, 0, 1.0 / 60, false});
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->presentFrame());
    EXPECT_FALSE(host->presentFrame());
    ImageRef shot = host->compositor().snapshot();
    // Snapshot pixels are 0xRRGGBBAA. The pad's green of 0.5 is 127.5 of 255, rounded up to 0x80,
    // and the last FF is full opacity.
    EXPECT_EQ(shot->pixelAt(100, 100), 0x008000FFu);

    scene.pad->setBackgroundColor(Color::rgba(1, 0, 0));
    EXPECT_TRUE(host->presentFrame());
    EXPECT_FALSE(host->presentFrame());
    shot = host->compositor().snapshot();
    EXPECT_EQ(shot->pixelAt(100, 100), 0xFF0000FFu);

    // While an animation runs every tick presents; afterwards it stops.
    auto fade = BasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    fade->setDuration(0.5);
    scene.pad->layer()->addAnimation(fade, "fade");
    int presented = 0;
    // Ten ticks of 0.1 s cover a full second, but the fade lasts only 0.5 s, so about five ticks
    // have something to draw. The bounds 4 and 6 leave room for how the first and last tick of the
    // fade are counted.
    for (int i = 0; i < 10; ++i) {
        advance(0.1);
        presented += host->presentFrame();
    }
    EXPECT_GE(presented, 4);
    EXPECT_LE(presented, 6);
    EXPECT_FALSE(host->presentFrame());
}

// A slow glow asks for 20 frames a second and gets them; anything else that
// moves, or a change made meanwhile, is drawn at the screen's full rate.
TEST_F(WindowHostTests, ASlowAnimationIsPresentedAtTheRateItAsksFor) {
    auto window = platform::ui::Window::create();
    auto glow = std::make_shared<View>(Rect(20, 20, 60, 60));
    glow->setBackgroundColor(Color::rgba(1, 1, 0));
    auto other = std::make_shared<View>(Rect(200, 200, 60, 60));
    other->setBackgroundColor(Color::rgba(0, 0, 1));
    window->addSubview(glow);
    window->addSubview(other);
    window->makeKeyAndVisible();
    auto host = WindowHost::create(WindowHostOptions{true, "test", 0, 0, 1.0 / 60, false});
    ASSERT_TRUE(host);
    // Draws the first frame now, so that it is not counted among the frames of the first case.
    host->presentFrame();

    auto pulse = BasicAnimation::animationWithKeyPath("opacity");
    pulse->setFromValue(0.65);
    pulse->setToValue(0.9);
    // Half a second each way, repeated without end: the pulse is still running in the last of the
    // four cases, which take four virtual seconds together.
    pulse->setDuration(0.5);
    pulse->setAutoreverses(true);
    pulse->setRepeatCount(kRepeatForever);
    pulse->setPreferredFramesPerSecond(20);
    glow->layer()->addAnimation(pulse, "pulse");
    // Runs 60 ticks of 1/60 s and returns how many frames were presented in them. The change made
    // meanwhile comes after the clock has moved and before presentFrame(), so it belongs to the
    // same tick's frame.
    const auto framesInASecond = [&](const std::function<void(int tick)>& meanwhile) {
        const uint64_t before = host->presentedFrames();
        for (int tick = 0; tick < 60; ++tick) {
            advance(1.0 / 60);
            if (meanwhile) meanwhile(tick);
            host->presentFrame();
        }
        return host->presentedFrames() - before;
    };
    struct Case {
        const char* what;
        std::function<void(int)> meanwhile;
        uint64_t fewest, most;
    };
    // The cases run in this order and build on each other: the 2 s slide begun in the third is
    // only half done when the fourth starts, and the fourth removes it at its first tick. At 20
    // frames a second the glow is due every third tick, 60 / 3 = 20, and the bounds allow for
    // rounding at the edges and for the frame that the removal itself needs.
    const Case cases[] = {
        {"the glow alone", nullptr, 19, 21},
        {"a change every tick", [&](int tick) { other->setAlpha(tick % 2 ? 1.0 : 0.9); }, 60, 60},
        {"a move at the full rate",
         [&](int tick) {
             if (tick != 0) return;
             auto slide = BasicAnimation::animationWithKeyPath("position.x");
             slide->setFromValue(200.0);
             slide->setToValue(260.0);
             slide->setDuration(2.0);
             other->layer()->addAnimation(slide, "slide");
         },
         59, 60},
        {"the glow alone again, the move gone", [&](int tick) {
             if (tick == 0) other->layer()->removeAllAnimations();
         }, 19, 22},
    };
    for (const auto& c : cases) {
        const uint64_t frames = framesInASecond(c.meanwhile);
        EXPECT_GE(frames, c.fewest) << c.what;
        EXPECT_LE(frames, c.most) << c.what;
    }
    window->setHidden(true);
}

TEST_F(WindowHostTests, TheTimerDrawsFramesOnTheRunLoop) {
    PanScene scene;
    // The last option turns on the host's own timer, here every 0.05 s, so moving the clock is
    // enough and the test never calls presentFrame() itself.
    auto host = WindowHost::create(WindowHostOptions{true, "test", 0, 0, 0.05, true});
    ASSERT_TRUE(host);
    // Time for four ticks of the timer, of which only the first has anything to draw.
    advance(0.2);
    EXPECT_EQ(host->presentedFrames(), 1u);  // the first frame only: nothing changed since
    scene.pad->setAlpha(0.5);
    // Two ticks pass, yet the count goes up by one: the first draws the new alpha and the second
    // finds nothing changed.
    advance(0.1);
    EXPECT_EQ(host->presentedFrames(), 2u);
    host.reset();
    advance(0.2);  // a destroyed host leaves no timer behind
}

TEST_F(WindowHostTests, ACardThatStopsTurningIsPresentedOnceMoreToDrawItAtRest) {
    PanScene scene;
    LayerRef card = Layer::layer();
    {
        Transaction::begin();
        // With actions off, setting the bounds, position or transform starts no implicit
        // animation. Such an animation would ask for frames of its own and spoil the exact count
        // below.
        Transaction::setDisableActions(true);
        card->setBounds(Rect(0, 0, 60, 84));
        card->setPosition(Point{100, 200});
        card->setContents(Image::draw(Size{60, 84}, 2.0, true, [](GraphicsContext& context) {
            context.fillRect(Rect(0, 0, 60, 84), Color::rgba(0.9, 0.8, 0.2));
        }));
        scene.pad->layer()->addSublayer(card);
        Transaction::commit();
    }
    auto host = WindowHost::create(WindowHostOptions{true, "test", 0, 0, 1.0 / 60, false});
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->presentFrame());
    // Turned a little more every frame: drawn the fast way from the second turn on.
    for (int i = 1; i <= 3; ++i) {
        Transaction::begin();
        Transaction::setDisableActions(true);
        // The angles are 0.1, 0.2 and 0.3 radians, so each pass is a real change and must give a
        // frame.
        card->setAffineTransform(AffineTransform::makeRotation(0.1 * i));
        Transaction::commit();
        EXPECT_TRUE(host->presentFrame()) << i;
    }
    // Nothing has changed since the third turn, and still one more frame is due. The check after
    // it makes sure that this extra frame does not ask for yet another.
    EXPECT_TRUE(host->presentFrame()) << "the frame that draws the resting card in full quality";
    EXPECT_FALSE(host->presentFrame());
}

TEST_F(WindowHostTests, WorkAfterTheNextFrameRunsOnceThatFrameIsPresentedInItsOrder) {
    PanScene scene;
    auto host = WindowHost::create(WindowHostOptions{true, "test", 0, 0, 1.0 / 60, false});
    ASSERT_TRUE(host);
    std::vector<std::string> done;
    host->afterNextFrame([&] { done.push_back("first"); });
    host->afterNextFrame([&] { done.push_back("second"); });
    // Draining the loop before a frame exists shows that the work waits for the frame and not
    // merely for the next turn of the loop.
    loop().drain();
    EXPECT_TRUE(done.empty()) << "no frame yet";
    // Presenting only releases the work to the run loop. It runs at the next drain, so a callback
    // never finds itself in the middle of drawing.
    EXPECT_TRUE(host->presentFrame());
    EXPECT_TRUE(done.empty()) << "not inside the frame";
    loop().drain();
    EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));

    host->afterNextFrame([&] { done.push_back("third"); });
    // Nothing has changed, so this call presents no frame and the third piece of work stays queued
    // until the alpha change below causes one.
    EXPECT_FALSE(host->presentFrame());
    loop().drain();
    EXPECT_EQ(done.size(), 2u) << "a tick without a frame is no frame";
    scene.pad->setAlpha(0.5);
    EXPECT_TRUE(host->presentFrame());
    loop().drain();
    EXPECT_EQ(done.back(), "third");
}

TEST(WindowHostXvfbTests, AWindowMinimisedOrHiddenSendsTheAppToTheBackgroundUntilItIsBack) {
    XvfbServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    // SDL reads this variable when its video part starts, so it has to be set before the host is
    // created.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();
    Application& app = Application::sharedApplication();
    // The application object is shared by the whole process. It is reset here and again at the
    // end, so the states checked below do not depend on other tests, nor theirs on this one.
    app.resetForTesting();
    std::string error;
    auto host = WindowHost::create(WindowHostOptions{false, "test", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    using Change = WindowHost::WindowChange;
    // Both ways of leaving must act alike. Each round starts by giving the focus, because the
    // round before ends with the app Inactive; the states then go Active, Background, Inactive.
    for (auto [away, back] : {std::pair{Change::Minimized, Change::Restored}, std::pair{Change::Hidden, Change::Shown}}) {
        ASSERT_TRUE(host->pushFocusEvent(true));
        host->pumpEvents();
        EXPECT_EQ(app.applicationState(), ApplicationState::Active);
        // The push only queues the change. The application's state follows in pumpEvents(), so
        // each push needs its own pump before the state is checked.
        ASSERT_TRUE(host->pushWindowChange(away));
        host->pumpEvents();
        EXPECT_EQ(app.applicationState(), ApplicationState::Background);
        EXPECT_FALSE(host->isActive()) << "the focus went with the window";
        ASSERT_TRUE(host->pushWindowChange(back));
        host->pumpEvents();
        EXPECT_EQ(app.applicationState(), ApplicationState::Inactive) << "in front, active once it has the focus";
    }
    host.reset();
    app.resetForTesting();
}

TEST(WindowHostXvfbTests, MouseDragInARealWindowDrivesThePanRecognizer) {
    XvfbServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();

    PanScene scene;
    std::string error;
    // Half the picture's size: a window pixel is then a screen point.
    auto host = WindowHost::create(WindowHostOptions{false, "test", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    EXPECT_FALSE(host->isHeadless());
    EXPECT_TRUE(host->presentFrame(true));
    // The window system's own first events (shown, exposed) may ask for frames.
    for (int i = 0; i < 100; ++i) {
        const int events = host->pumpEvents();
        if (!host->presentFrame() && events == 0 && i > 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The window is 320 x 568 pixels and the screen 320 x 568 points, so the middle of the window
    // maps to the same numbers.
    const Point mapped = host->screenPointForWindowPixel(160, 284);
    EXPECT_NEAR(mapped.x, 160, 1e-9);
    EXPECT_NEAR(mapped.y, 284, 1e-9);

    // Activity follows the window's focus (whatever the X server gave it so far).
    ASSERT_TRUE(host->pushFocusEvent(false));
    host->pumpEvents();
    EXPECT_FALSE(host->isActive());
    std::vector<std::string> notifications;
    // Only the address of this variable matters: it is the key under which the observer is added
    // and removed.
    const int observer = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&observer, "", nullptr, [&](const platform::Notification& n) {
        // Keeps just the names that start with this prefix, so other notifications sent during the
        // drag do not disturb the exact list compared below.
        if (n.name.rfind("UIApplication", 0) == 0) notifications.push_back(n.name);
    });
    // Gaining and losing the focus gives the first two notifications and leaves the window
    // inactive, which the press below needs in order to cause the third.
    ASSERT_TRUE(host->pushFocusEvent(true));
    ASSERT_TRUE(host->pushFocusEvent(false));
    host->pumpEvents();

    using Action = WindowHost::MouseAction;
    ASSERT_TRUE(host->pushMouseEvent(Action::Press, 100, 200));
    ASSERT_TRUE(host->pushMouseEvent(Action::Drag, 104, 201));  // within the pan's hysteresis
    ASSERT_TRUE(host->pushMouseEvent(Action::Drag, 120, 205));
    ASSERT_TRUE(host->pushMouseEvent(Action::Drag, 140, 215));
    ASSERT_TRUE(host->pushMouseEvent(Action::Release, 160, 220));
    host->pumpEvents();
    center.removeObserver(&observer);

    // The press into the inactive window makes it active again.
    EXPECT_EQ(notifications, (std::vector<std::string>{"UIApplicationDidBecomeActiveNotification",
                                                        "UIApplicationWillResignActiveNotification",
                                                        "UIApplicationDidBecomeActiveNotification"}));
    // At least Began, one Changed and Ended. The press and the small first move give no state, as
    // Began must be the first entry.
    ASSERT_GE(scene.states.size(), 3u);
    EXPECT_EQ(scene.states.front(), GestureRecognizerState::Began);
    EXPECT_EQ(scene.states.back(), GestureRecognizerState::Ended);
    for (size_t i = 1; i + 1 < scene.states.size(); ++i) EXPECT_EQ(scene.states[i], GestureRecognizerState::Changed);
    // The translation is measured from the press, with the hysteresis included: from (100, 200) to
    // the release at (160, 220) is (60, 20).
    EXPECT_NEAR(scene.lastTranslation.x, 60, 1e-9);
    EXPECT_NEAR(scene.lastTranslation.y, 20, 1e-9);
    EXPECT_FALSE(Window::isTouchDown());

    // The drag changed nothing on screen: no frame. A change: one frame.
    const uint64_t before = Layer::changeCount();
    EXPECT_FALSE(host->presentFrame()) << Layer::changeCount() - before;
    scene.pad->setBackgroundColor(Color::rgba(0, 0, 1));
    EXPECT_TRUE(host->presentFrame());
    EXPECT_EQ(host->compositor().snapshot()->pixelAt(10, 10), 0x0000FFFFu);
    host.reset();
}
