// The goals of the local player's level on the back of the end-of-game sheet:
// which rows show as reached, what a row says to VoiceOver, and turning the
// paper over and back.
#include <gtest/gtest.h>

#include "EndSheetTestSupport.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Accessibility.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHGameAchievementInformationView.h"

using namespace endsheettest;
namespace ControlEvent = platform::ui::ControlEvent;

namespace {

class LevelGoals : public EndSheetTest {
protected:
    void SetUp() override {
        EndSheetTest::SetUp();
        VNHPlayerManager::resetSharedInstance();
        VNHAchievementManager::resetSharedInstance();
        auto me = VNHPlayerManager::playerManager()->myPlayer();
        ASSERT_TRUE(me);
        me->setCurrentLevel(3);
        ids = *VNHAchievementManager::achievementManager()->achievementIdentifiersForLevelIndex(2);
    }
    void TearDown() override {
        VNHAchievementManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        EndSheetTest::TearDown();
    }
    std::vector<std::string> ids;
};

TEST_F(LevelGoals, ReachedGoalsShowTheirMarkAndAchievedTextAndSpeakIt) {
    auto manager = VNHAchievementManager::achievementManager();
    manager->reportProgress(100, ids[0]);
    manager->reportProgress(99.9, ids[1]);
    manager->reportProgress(120, ids[2]);  // clamped to 100: reached
    auto goals = VNHGameAchievementInformationView::gameAchievementInformationViewForGameState(tabletest::finishedGame(8));
    ASSERT_EQ(goals->goalAchievementViewArray().size(), 3u);  // the level achievement gets no row
    EXPECT_EQ(goals->o_headingLabel->text(), "Goals of level 3");
    EXPECT_TRUE(goals->o_showScoreButton->isHidden());
    const bool reached[] = {true, false, true};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(ids[i]);
        const auto& row = goals->goalAchievementViewArray()[i];
        const auto description = manager->achievementDescriptionForAchievementIdentifier(ids[i]);
        ASSERT_TRUE(description);
        EXPECT_EQ(row->isAchieved(), reached[i]);
        const std::string text = reached[i] ? description->achievedDescription().value_or("")
                                             : description->unachievedDescription().value_or("");
        EXPECT_EQ(row->o_achievementDescriptionLabel->text(), text);
        const std::string spoken = description->title().value_or("") + ": " + text + "." +
                                   (reached[i] ? " " + platform::Bundle::main().localizedString("ACCESS_ACHIEVEMENT_ACHIEVED") : "");
        EXPECT_EQ(platform::ui::accessibilityLabel(*row), spoken);
        EXPECT_EQ(row->achievementTokenView->achievementImageView()->image(),
                  reached[i] ? platform::ui::Image::named(description->image())
                             : platform::ui::Image::named("DefaultAchievementUnachievedImage"));
    }
}

TEST_F(LevelGoals, TurningOverAndBackKeepsTheSheetAndTheBoardButtonTakesBothPapers) {
    auto sheet = presentedFinishedSheet();
    for (int turn = 0; turn < 2; ++turn) {
        sheet->o_showAchievementInformationButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        runFor(1);
        ASSERT_EQ(sheet->flipContainerView()->subviews().size(), 1u);
        auto back = std::dynamic_pointer_cast<VNHGameAchievementInformationView>(sheet->flipContainerView()->subviews().front());
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->o_showScoreButton->isHidden());
        if (turn == 1) {
            back->o_showBoardButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
            runFor(1);
            break;
        }
        back->o_showScoreButton->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        runFor(1);
        ASSERT_EQ(sheet->superview(), sheet->flipContainerView());
        EXPECT_EQ(sheet->footerForm(), VNHGameEndFooterForm::RematchQuestion);
        EXPECT_FALSE(sheet->o_rematchContainerView->isHidden());
        EXPECT_FALSE(sheet->o_gameProgressContainerView->isHidden());
        EXPECT_TRUE(sheet->o_vsStatsView->isHidden());
        EXPECT_EQ(sheet->transform(), platform::ui::AffineTransform::identity());
    }
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"board"}));
    EXPECT_EQ(sheet->transitionContainerView()->superview(), nullptr);
}

}  // namespace
