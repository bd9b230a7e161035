// The achievement banner: one banner after another at the top edge, its
// height from its text, and its place for each status-bar orientation.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Accessibility.h"
#include "players/DWKAchievementDescription.h"
#include "screens/DWKAchievementOverlayUIController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// Drives the achievement banner controller on a virtual clock, so seconds of sliding and standing
// pass at once and can be sampled at chosen moments. The fixture puts a 320 by 568 host view in a
// visible window and hands it to the controller. The timed tests queue banners and read their
// position between clock steps. The other two skip the queue, one configuring a banner directly
// and the other calling the static geometry functions.
class AchievementBanner : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        host = std::make_shared<platform::ui::View>(Rect(0, 0, 320, 568));
        controller = std::make_shared<DWKAchievementOverlayUIController>();
        controller->setHostView(host);
        window = platform::ui::Window::create();  // animations run in a window
        window->addSubview(host);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window->setHidden(true);
        window.reset();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<platform::ui::Window> window;
    static std::shared_ptr<DWKAchievementDescription> description(const std::string& title, const std::string& text) {
        auto d = std::make_shared<DWKAchievementDescription>("VNH" + title);
        d->setTitle(title);
        d->setAchievedDescription(text);
        return d;
    }
    std::shared_ptr<platform::ui::View> host;
    std::shared_ptr<DWKAchievementOverlayUIController> controller;
};

TEST_F(AchievementBanner, TwoBannersShowOneAfterAnotherAboutFourSecondsEach) {
    controller->showAchievement(description("First", "One line."));
    controller->showAchievement(description("Second", "One line too."));
    // Asserted rather than expected, because the lines below dereference the overlay.
    ASSERT_TRUE(controller->overlayWindow());
    EXPECT_EQ(controller->overlayWindow()->superview(), host);
    // The last subview is drawn in front, so the banner covers the host's other content.
    EXPECT_EQ(host->subviews().back(), controller->overlayWindow());
    advance(0.6);
    // Standing at the top: what is on screen (the way out is already set up).
    EXPECT_EQ(controller->titleLabel()->text(), "First");
    // 47.5 is the centre of a 75 point banner whose top is at 10: 10 + 75 / 2.
    EXPECT_DOUBLE_EQ(controller->overlayWindow()->layer()->presentationLayer()->position().y, 47.5);
    // The clock now stands at 3.4, just short of the 3.5 at which the first banner starts to
    // leave.
    advance(2.8);
    EXPECT_DOUBLE_EQ(controller->overlayWindow()->layer()->presentationLayer()->position().y, 47.5);
    advance(0.8);  // in 0.5, standing 3.0, out 0.5
    EXPECT_EQ(controller->titleLabel()->text(), "Second");
    // The second banner starts at about 4.0 and is gone by about 8.0; the clock reaches 8.4 here.
    advance(4.2);
    EXPECT_FALSE(controller->showsAchievements());
    EXPECT_TRUE(controller->achievementQueue().empty());
    EXPECT_TRUE(controller->overlayWindow()->isHidden());
    // Half of 75 is 37.5, so a centre at -38 puts the lower edge half a point above the screen.
    EXPECT_DOUBLE_EQ(controller->overlayWindow()->center().y, -38);
}

TEST_F(AchievementBanner, WithVoiceOverABannerStandsSixSeconds) {
    platform::ui::ScreenReader::setRunning(true);
    controller->showAchievement(description("First", "One line."));
    // 6.4 seconds in: 0.5 sliding in plus 6 standing ends at 6.5, so the banner is still at rest.
    advance(0.6 + 5.8);
    EXPECT_DOUBLE_EQ(controller->overlayWindow()->layer()->presentationLayer()->position().y, 47.5);
    EXPECT_TRUE(controller->showsAchievements());
    advance(1.0);
    EXPECT_FALSE(controller->showsAchievements());
    // The setting is static, not part of the fixture, so it is put back for the tests that follow.
    platform::ui::ScreenReader::setRunning(false);
}

TEST_F(AchievementBanner, ALongDescriptionGetsTwoLinesAndATallerBanner) {
    const struct {
        const char* text;
        double height;
        int lines;
    } cases[] = {{"Short.", 75, 1},
                 {"A description long enough that it cannot stand on one line of the banner however it is set.", 90, 2}};
    // One controller serves both cases, so the second also shows that a banner already laid out
    // grows, from 75 to 90 points.
    for (const auto& c : cases) {
        controller->configureForAchievement(*description("Title", c.text));
        EXPECT_DOUBLE_EQ(controller->overlayWindow()->bounds().height(), c.height) << c.text;
        EXPECT_EQ(controller->descriptionLabel()->numberOfLines(), c.lines) << c.text;
    }
}

TEST_F(AchievementBanner, ThePlaceFollowsTheStatusBarOrientation) {
    const Size screen{320, 480};
    const struct {
        int orientation;
        bool visible;
        Point centre;
        std::optional<double> rotation;
    } cases[] = {
        {1, true, {160, 47.5}, 0.0},
        {1, false, {160, -38}, 0.0},
        {2, true, {160, 480 - 47.5}, M_PI},
        {3, true, {320 - 47.5, 240}, M_PI / 2},
        {4, false, {-38, 240}, 3 * M_PI / 2},
        {7, true, {160, 47.5}, std::nullopt},
    };
    // Orientations 1 to 4 put the banner at the top, bottom, right and left edge of the unrotated
    // 320 by 480 screen. An unknown value such as 7 falls back to the top place and gets no
    // rotation.
    for (const auto& c : cases) {
        const Point p = DWKAchievementOverlayUIController::windowCenterForOrientation(c.orientation, c.visible, screen);
        EXPECT_DOUBLE_EQ(p.x, c.centre.x) << c.orientation;
        EXPECT_DOUBLE_EQ(p.y, c.centre.y) << c.orientation;
        EXPECT_EQ(DWKAchievementOverlayUIController::windowRotationForOrientation(c.orientation), c.rotation) << c.orientation;
    }
    EXPECT_EQ(DWKAchievementOverlayUIController::windowFrameForOrientation(1, screen, 75), Rect(2.5, 10, 316, 75));
    // Sideways the banner runs along the 480 side, hence the width of 474.
    EXPECT_EQ(DWKAchievementOverlayUIController::windowFrameForOrientation(3, screen, 90), Rect(3.5, 10, 474, 90));
}

}  // namespace
