// The goals of the local player's level on the back of the end-of-game sheet:
// which rows show as reached, what a row says to VoiceOver, and turning the
// paper over and back.
#include <gtest/gtest.h>

#include "EndSheetTestSupport.h"
#include "model/VNHGameServices.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Accessibility.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHGameAchievementInformationView.h"
#include "screens/DWKAchievementOverlayUIController.h"
#include "screens/VNHGoalAchievementView.h"
#include "screens/VNHGoalAchievementOverlayView.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "platform/ui/TouchDispatcher.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTablePlay.h"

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

// Whether the goals paper lies somewhere in the view's tree.
bool holdsGoals(const platform::ui::ViewRef& v) {
    if (std::dynamic_pointer_cast<VNHGameAchievementInformationView>(v)) return true;
    for (const auto& sub : v->subviews())
        if (holdsGoals(sub)) return true;
    return false;
}

TEST_F(LevelGoals, ReachedGoalsShowTheirMarkAndAchievedTextAndSpeakIt) {
    auto manager = VNHAchievementManager::achievementManager();
    manager->reportProgress(100, ids[0]);
    manager->reportProgress(99.9, ids[1]);
    manager->reportProgress(120, ids[2]);  // clamped to 100: reached
    auto goals = VNHGameAchievementInformationView::gameAchievementInformationViewForGameState(tabletest::finishedGame(8));
    ASSERT_EQ(goals->goalAchievementViewArray().size(), 3u);  // the level achievement gets no row
    EXPECT_EQ(goals->o_headingLabel->text(), "Goals for level 3");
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
        // The description brings its own full stop: one, not two.
        ASSERT_EQ(text.back(), '.');
        // The title is a sentence of its own; a reached goal's text says "Done:" and nothing is added.
        EXPECT_EQ(platform::ui::accessibilityLabel(*row), description->title().value_or("") + ". " + text);
        EXPECT_EQ(text.rfind("Done: ", 0) == 0, reached[i]) << text;
        EXPECT_EQ(row->achievementTokenView->achievementImageView()->image(),
                  reached[i] ? platform::ui::Image::named(description->image())
                             : platform::ui::Image::named("DefaultAchievementUnachievedImage"));
    }
}

// Every achievement's texts fit where they show, in both languages, shrunk
// if they must be, never cut off: a level goal's title and both its texts in
// its row of the goals and its achieved text on the goal card over the table;
// every achievement's achieved text on the banner (two lines at the most).
TEST_F(LevelGoals, EveryAchievementsTextsFitWhereTheyShowInBothLanguages) {
    for (const char* language : {"en", "de"}) {
        platform::Bundle::main().setPreferredLocalizations({language});
        VNHAchievementManager::resetSharedInstance();  // it reads the descriptions of the language
        auto manager = VNHAchievementManager::achievementManager();
        auto card = VNHGoalAchievementOverlayView::goalAchievementOverlayView();
        for (size_t level = 0; level < 10; ++level) {
            const auto goals = manager->achievementIdentifiersForLevelIndex(level);
            ASSERT_TRUE(goals && goals->size() == 4u);
            for (size_t i = 0; i < 3; ++i) {
                const auto description = manager->achievementDescriptionForAchievementIdentifier((*goals)[i]);
                ASSERT_TRUE(description);
                for (bool achieved : {false, true}) {
                    SCOPED_TRACE(std::string(language) + " " + (*goals)[i] + (achieved ? " reached" : ""));
                    auto row = VNHGoalAchievementView::goalAchievementView();
                    row->setAchievementDescription(description);
                    row->setAchieved(achieved);
                    EXPECT_FALSE(row->o_achievementTitleLabel->isTextCutShort()) << row->o_achievementTitleLabel->text();
                    EXPECT_FALSE(row->o_achievementDescriptionLabel->isTextCutShort())
                        << row->o_achievementDescriptionLabel->text();
                }
                card->configureForAchievementDescription(*description, long(level + 1), true);
                EXPECT_FALSE(card->o_secondLineGeneralLabel->isTextCutShort()) << card->o_secondLineGeneralLabel->text();
            }
        }
        auto banner = std::make_shared<DWKAchievementOverlayUIController>();
        banner->setHostView(std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 568)));
        for (const auto& id : VNHAchievementManager::allAchievementIdentifiers()) {
            const auto description = manager->achievementDescriptionForAchievementIdentifier(id);
            ASSERT_TRUE(description) << id;
            banner->configureForAchievement(*description);
            EXPECT_FALSE(banner->titleLabel()->isTextCutShort()) << language << " " << id;
            EXPECT_FALSE(banner->descriptionLabel()->isTextCutShort()) << language << " " << id << ": "
                                                                       << banner->descriptionLabel()->text();
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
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
    // Both papers have gone, and their container with them once the host let go of it.
    EXPECT_EQ(sheet->transitionContainerView(), nullptr);
    EXPECT_EQ(sheet->superview(), nullptr);
}

// On the table: a fresh game against a persona queues the goals still open as
// level overlays before its first turn; a game under way, a tutorial or a
// rematch queues none. Asking for the goals lays them over the table.
TEST_F(LevelGoals, AFreshGameQueuesItsOpenGoalsAndTheGoalsOpenOverTheTable) {
    const auto previous = VNHGameViewController::collaborators();
    VNHInstallEndOfGameScreens();
    auto manager = VNHAchievementManager::achievementManager();
    manager->reportProgress(100, ids[0]);
    const size_t open = manager->remainingLevelAchievementIdentifiers().size();
    ASSERT_GT(open, 0u);
    struct Case {
        const char* name;
        std::shared_ptr<VNHGameState> game;
        size_t queued;
    };
    auto rematch = tabletest::playedGame(5, 0);
    rematch->setRematchState(1);
    const Case cases[] = {{"fresh", tabletest::playedGame(5, 0), open},
                          {"under way", tabletest::playedGame(5, 4), 0},
                          {"tutorial", tabletest::playedGame(5, 0, 1), 0},
                          {"rematch", rematch, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VNHLevelAchievementViewController::resetSharedInstance();
        auto overlays = VNHLevelAchievementViewController::levelOverlayController();
        auto screen = showGame(c.game);
        window->addSubview(screen->view());
        screen->viewDidAppear(false);
        // The first card is on its way; the rest wait in the queue.
        EXPECT_EQ(overlays->achievementQueue().size(), c.queued);
        EXPECT_EQ(overlays->isShown(), c.queued > 0);
        if (c.queued > 0) {
            runFor(0.5);
            auto card = overlays->currentlyShownView();
            ASSERT_TRUE(card);
            EXPECT_EQ(card->superview(), screen->view());
            // The goals asked for (as a tap on the level card would): the
            // queue goes and the goals lie over the table.
            screen->showAchievements();
            runFor(1);
            EXPECT_TRUE(overlays->achievementQueue().empty());
            EXPECT_TRUE(holdsGoals(screen->view()));
            // The round's end dims the table: the goals stay on top, above
            // the badge that the dimming lifts.
            auto goals = screen->currentGameEndAndInformationView();
            ASSERT_TRUE(std::dynamic_pointer_cast<VNHGameAchievementInformationView>(goals));
            screen->activateGameEndOverlay(true);
            runFor(0.5);
            const auto front = screen->view()->subviews().back();
            EXPECT_TRUE(front == goals || goals->isDescendantOfView(front.get()));
        }
        screen->view()->removeFromSuperview();
    }
    VNHLevelAchievementViewController::resetSharedInstance();
    VNHGameViewController::setCollaborators(previous);
}

// The local rematch as the online operations carry it out (the Game Center
// manager installs them in the app).
class LocalRematchServices : public VNHGameFlowServices {
public:
    void transitionToLocalRematch(VNHGameState& state) override { VNHGameState_transitionToLocalRematch(state); }
};

// A local rematch starts its round on the same table as a fresh game starts:
// the goals still open are queued before its first turn, once.
TEST_F(LevelGoals, ALocalRematchQueuesTheOpenGoalsForItsRound) {
    const auto previous = VNHGameViewController::collaborators();
    VNHInstallEndOfGameScreens();
    const auto savedServices = VNHGameServices::shared().setFlowServices(std::make_shared<LocalRematchServices>());
    const size_t open = VNHAchievementManager::achievementManager()->remainingLevelAchievementIdentifiers().size();
    ASSERT_GT(open, 0u);
    VNHLevelAchievementViewController::resetSharedInstance();
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    auto game = tabletest::finishedGame(5);
    tabletest::installWaitingOpponent(*game);
    auto screen = showGame(game);
    window->addSubview(screen->view());
    screen->viewDidAppear(false);
    runFor(1);
    EXPECT_TRUE(overlays->achievementQueue().empty());  // a game played out queues none

    flow->transitionToLocalRematch();  // as the sheet's Yes does
    EXPECT_EQ(game->rematchID(), 1);
    EXPECT_TRUE(game->playLog().empty());
    EXPECT_EQ(overlays->achievementQueue().size(), open);
    EXPECT_TRUE(overlays->isShown());
    runFor(0.5);
    auto card = overlays->currentlyShownView();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->superview(), screen->view());

    screen->view()->removeFromSuperview();
    VNHLevelAchievementViewController::resetSharedInstance();
    VNHGameServices::shared().setFlowServices(savedServices);
    VNHGameViewController::setCollaborators(previous);
}

// The goal card sliding over the table takes a tap where it is drawn at that
// moment, and only while it is shown: then the goals open over the table.
TEST_F(LevelGoals, ATapOnTheGoalCardOverTheTableOpensTheGoals) {
    const auto previous = VNHGameViewController::collaborators();
    VNHInstallTableInteraction();
    VNHInstallEndOfGameScreens();
    platform::ui::TouchDispatcher::shared().reset();
    VNHLevelAchievementViewController::resetSharedInstance();
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    auto screen = showGame(tabletest::playedGame(5, 0));
    window->addSubview(screen->view());
    screen->viewDidAppear(false);
    ASSERT_TRUE(overlays->isShown());
    const auto hits = [&screen](platform::ui::Point p) {
        return VNHGameViewController::collaborators().levelOverlayContainsPoint(*screen, p);
    };
    runFor(0.05);  // on its way in from the left
    auto card = overlays->currentlyShownView();
    ASSERT_TRUE(card);
    ASSERT_EQ(card->superview(), screen->view());
    const platform::ui::Rect early = card->layer()->presentationState().frame();
    EXPECT_TRUE(hits({early.midX(), early.midY()}));
    EXPECT_FALSE(hits({card->frame().midX(), card->frame().midY()}));  // where it is going, not yet there
    runFor(0.5);
    const platform::ui::Rect standing = card->layer()->presentationState().frame();
    const platform::ui::Point on{standing.midX(), standing.midY()};
    EXPECT_TRUE(hits(on));
    EXPECT_FALSE(hits({on.x, standing.maxY() + 30}));

    platform::ui::Window::sendTouch(platform::ui::TouchPhase::Began, on);
    advance(0.05);
    platform::ui::Window::sendTouch(platform::ui::TouchPhase::Ended, on);
    runFor(1);
    EXPECT_FALSE(overlays->isShown());
    EXPECT_FALSE(hits(on));
    EXPECT_TRUE(holdsGoals(screen->view()));
    screen->view()->removeFromSuperview();
    platform::ui::TouchDispatcher::shared().reset();
    VNHLevelAchievementViewController::resetSharedInstance();
    VNHGameViewController::setCollaborators(previous);
}

}  // namespace
