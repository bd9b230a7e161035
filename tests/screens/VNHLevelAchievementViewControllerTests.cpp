// The queue of goal and level-up cards over the table: one card at a time,
// in the order queued, a level-up after every goal queued before it, and a
// clear that stops the chain at once.
#include <gtest/gtest.h>

#include "players/DWKAchievementDescription.h"
#include "players/VNHAchievementManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

using platform::ui::Rect;

namespace {

// Shows goal and level-up cards over a host view and follows them on a virtual clock. SetUp puts
// the host in a visible window and gives the controller its host and level before any card is
// queued. Tests that queue cards let runChain step the clock and turn what stands on screen into a
// list of texts, so that whole sequences can be compared; those about a card's timing, place and
// wording configure a card directly, without the controller. The window goes before the base class
// ends the clock.
class LevelOverlays : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        host = std::make_shared<platform::ui::ViewController>();
        host->setView(std::make_shared<platform::ui::View>(Rect(0, 0, 320, 568)));
        window = platform::ui::Window::create();  // animations run in a window
        window->addSubview(host->view());
        window->makeKeyAndVisible();
        controller = std::make_shared<VNHLevelAchievementViewController>();
        controller->setViewControllerToDisplayIn(host);
        // Level-up cards announce the level after this one: with 3 set here, the tests expect "You
        // reached level 4".
        controller->setLevel(3);
    }

    static std::shared_ptr<DWKAchievementDescription> general(const std::string& title) {
        auto d = std::make_shared<DWKAchievementDescription>("VNHGeneral" + title);
        d->setTitle(title);
        d->setAchievedDescription(title + " done");
        return d;
    }

    // What the card on screen shows: a goal's title or the level-up line.
    std::string shown() const {
        auto view = controller->currentlyShownView();
        if (!view) return "";
        // A hidden general label marks the level-up card; its text gets a prefix so that it cannot
        // pass for a goal's title.
        return view->o_firstLineGeneralLabel->isHidden() ? "level-up: " + view->o_secondLineLabel->text()
                                                          : view->o_firstLineGeneralLabel->text();
    }

    // Runs the clock until the controller is idle, noting each card as it comes.
    std::vector<std::string> runChain(double limit = 60) {
        std::vector<std::string> seen;
        // Samples every 0.05 s and notes a text when it differs from the last one noted, skipping
        // moments without a card. The limit, 60 s or about 1200 steps, ends the loop if the
        // controller never becomes idle.
        for (double t = 0; t < limit && controller->isShown(); t += 0.05) {
            const std::string now = shown();
            if (!now.empty() && (seen.empty() || seen.back() != now)) seen.push_back(now);
            advance(0.05);
        }
        return seen;
    }

    void TearDown() override {
        window->setHidden(true);
        window.reset();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> host;
    std::shared_ptr<VNHLevelAchievementViewController> controller;
};

TEST_F(LevelOverlays, CardsShowOneAfterAnotherInTheOrderQueuedAndTheLevelUpComesLast) {
    controller->showAchievement(general("First"), true);
    controller->showNewLevel();  // owed while goals are queued: comes after them
    controller->showAchievement(general("Second"), false);
    controller->showAchievement(general("Third"), true);
    EXPECT_TRUE(controller->isShown());
    EXPECT_EQ(controller->currentlyShownView()->superview(), host->view());
    const auto seen = runChain();
    // The flag given with "Second" marks it as not achieved, which changes how the card looks and
    // how long it stands but not its place in line.
    const std::vector<std::string> expected{"First", "Second", "Third", "level-up: You reached level 4"};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(controller->isShown());
    EXPECT_TRUE(controller->achievementQueue().empty());
    // One card was enough: it was reused for every item.
    EXPECT_EQ(controller->reusableViewCount(), 1u);
}

TEST_F(LevelOverlays, ItemsQueuedWhileACardShowsJoinTheRunningChain) {
    controller->showAchievement(general("First"), true);
    // A reached goal stands for 4.0 s, so after 1.0 s the first card is still up and "Late" joins
    // a chain under way.
    advance(1.0);
    controller->showAchievement(general("Late"), true);
    const auto seen = runChain();
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Late"}));
}

TEST_F(LevelOverlays, ACombinedLevelAchievementOwesALevelUpInsteadOfAGoalCard) {
    auto level = std::make_shared<DWKAchievementDescription>("VNHLevel3");
    level->setTitle("Level 3");
    controller->showAchievement(level);
    EXPECT_TRUE(controller->achievementQueue().empty());
    EXPECT_EQ(runChain(), (std::vector<std::string>{"level-up: You reached level 4"}));
}

TEST_F(LevelOverlays, HoldTimesAlphasAndHeightsFollowTheKindOfCard) {
    const struct {
        const char* name;
        bool achieved;
        bool levelUp;
        long level;
        double stand, alpha, y;
    } cases[] = {
        {"general reached", true, false, 3, 4.0, 1.0, 189},
        {"general open", false, false, 3, 2.5, 0.85, 223},
        {"level-up", true, true, 3, 2.0, 1.0, 189},
        {"master", true, true, 11, 3.0, 1.0, 189},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = VNHGoalAchievementOverlayView::goalAchievementOverlayView();
        if (c.levelUp)
            view->configureForLevel(c.level);
        else
            view->configureForAchievementDescription(*general("Goal"), c.level, c.achieved);
        EXPECT_DOUBLE_EQ(view->showTimeInterval(), c.stand);
        EXPECT_DOUBLE_EQ(view->showAlpha(), c.alpha);
        EXPECT_DOUBLE_EQ(view->standingCenterY(), c.y);
        bool done = false;
        view->addAndAnimateInView(host->view(), [&] { done = true; });
        advance(0.25);
        // Standing in the middle (what is on screen; the way out is already set up).
        const auto shown = view->layer()->presentationLayer();
        EXPECT_DOUBLE_EQ(shown->position().y, c.y);
        EXPECT_DOUBLE_EQ(shown->position().x, 160);
        EXPECT_DOUBLE_EQ(shown->opacity(), c.alpha);
        // For a stand of 4.0 s the clock reaches 0.25 + 3.9 = 4.15 s here with the card not yet
        // finished, and 4.55 s after the next step, by when it has to be done.
        advance(c.stand - 0.1);
        EXPECT_FALSE(done);
        advance(0.4);
        EXPECT_TRUE(done);
        EXPECT_GE(view->frame().minX(), 320);  // gone out on the right
        view->removeFromSuperview();
    }
}

TEST_F(LevelOverlays, MasterLevelsShowTheMasterTexts) {
    auto view = VNHGoalAchievementOverlayView::goalAchievementOverlayView();
    view->configureForLevel(11);
    EXPECT_EQ(view->o_firstLineLabel->text(), "Master of the expeditions!");
    EXPECT_EQ(view->o_secondLineLabel->text(), "You have reached every level.");
    // Setting up the same view again must drop the master texts, which matters because the
    // controller reuses its cards.
    view->configureForLevel(4);
    EXPECT_EQ(view->o_firstLineLabel->text(), "Congratulations!");
    EXPECT_EQ(view->o_secondLineLabel->text(), "You reached level 4");
}

TEST_F(LevelOverlays, ClearingStopsTheChainAtOnceAndANewItemStartsAgainWithTheSameCard) {
    controller->showAchievement(general("First"), true);
    controller->showAchievement(general("Second"), true);
    controller->showNewLevel();
    // Half a second in, the first card is standing, one more goal waits and a level-up is owed, so
    // the clear has all three to remove.
    advance(0.5);
    auto card = controller->currentlyShownView();
    ASSERT_TRUE(card);
    controller->clearQueueAndCancelDisplay();
    EXPECT_FALSE(controller->isShown());
    EXPECT_FALSE(controller->newLevel());
    EXPECT_TRUE(controller->achievementQueue().empty());
    EXPECT_EQ(card->superview(), nullptr);
    EXPECT_EQ(controller->currentlyShownView(), nullptr);
    // Six seconds outlast a reached goal's card, done by 4.55 s in the timing test; without the
    // clear, the second goal would be showing by now.
    advance(6);  // the interrupted card's animation ends: it only goes back for reuse
    EXPECT_FALSE(controller->isShown());
    EXPECT_EQ(controller->reusableViewCount(), 1u);
    controller->showAchievement(general("Again"), true);
    EXPECT_EQ(controller->currentlyShownView(), card);
    EXPECT_EQ(runChain(), (std::vector<std::string>{"Again"}));
}

TEST_F(LevelOverlays, TheSameDescriptionQueuedTwiceLeavesTheQueueAfterItsFirstShowing) {
    auto twice = general("Twice");
    controller->showAchievement(twice, true);
    controller->showAchievement(twice, true);
    // Both entries count although the first is already on screen: an item stays queued while its
    // card shows.
    EXPECT_EQ(controller->achievementQueue().size(), 2u);
    EXPECT_EQ(runChain(), (std::vector<std::string>{"Twice"}));
    EXPECT_TRUE(controller->achievementQueue().empty());
}

TEST_F(LevelOverlays, AMemoryWarningDropsTheCardsKeptForReuse) {
    controller->showAchievement(general("First"), true);
    // The result is not needed; the run ends the card so that it comes back for reuse.
    runChain();
    ASSERT_EQ(controller->reusableViewCount(), 1u);
    platform::NotificationCenter::defaultCenter().post(platform::ui::kApplicationDidReceiveMemoryWarningNotification);
    // Read with no clock step between: the cards go while the notification is being posted.
    EXPECT_EQ(controller->reusableViewCount(), 0u);
}

}  // namespace
