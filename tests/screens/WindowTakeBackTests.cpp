// A card laid or discarded comes back to the hand when the player clicks it,
// in the app from its start in a real window on an X server of the test's
// own, driven by mouse events through the window's event path: first in the
// written tutorial (whose hints ask for exactly that), then against a
// persona. A laid card has slid into its track by then; what the player sees
// of it, and clicks, is its number there.
#include <gtest/gtest.h>

#include "WindowAppTestSupport.h"

#include "platform/base/Dispatch.h"
#include "players/VNHGameCenterServices.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "table/VNHCardView.h"
#include "table/VNHExpeditionProgressView.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

class WindowTakeBackTest : public screentest::WindowAppTest {
protected:
    bool myTurnOn(VNHGameViewController& screen, bool playable) {
        auto game = screen.gameFlowController()->gameState();
        return game->currentPlayer() == game->myGamePlayer() && !screen.isInOpponentMoveAnimation() &&
               !screen.currentProposedMove() && screen.handcardViews().size() == 8 &&
               reachableCard(screen, playable).first;
    }
    // Lays a card into the tracks with the mouse, then clicks its number
    // there: the card is back in the hand and no move is proposed.
    void layAndClickItBack(VNHGameViewController& screen, const std::string& pictures) {
        ASSERT_TRUE(stepUntil([&] { return myTurnOn(screen, true); }));
        settle();
        // Named apart, not bound: the waits' lambdas capture the card.
        auto reached = reachableCard(screen, true);
        const auto card = reached.first;
        const Point at = reached.second;
        ASSERT_TRUE(card);
        drag(at, Point{at.x, 220.0});
        const auto slot = screen.o_playerCardSlotOverlay.lock();
        ASSERT_TRUE(stepUntil([&] { return card->cardState() == kVNHCardViewStatePlayed && card->superview() == slot; }));
        settle();
        const auto& track = screen.myExpeditionProgressViews()[card->card()->expeditionType()];
        const Point number = numberOfLaidCard(screen, card->card());
        savePicture(pictures + "-laid.png");
        click(number);
        ASSERT_TRUE(stepUntil([&] { return card->cardState() == kVNHCardViewStateHandheld; }))
            << "the laid " << card->card()->identifier() << " stays after a click on its number";
        EXPECT_FALSE(screen.currentProposedMove());
        EXPECT_TRUE(track->marksOfCard(card->card()).empty());
        settle();
        savePicture(pictures + "-laid-back.png");
    }
    // Discards a card onto its pile with the mouse and clicks it there.
    void discardAndClickItBack(VNHGameViewController& screen, const std::string& pictures) {
        ASSERT_TRUE(stepUntil([&] { return myTurnOn(screen, false) || myTurnOn(screen, true); }));
        settle();
        auto reached = reachableCard(screen, false);
        if (!reached.first) reached = reachableCard(screen, true);
        const auto card = reached.first;
        const Point at = reached.second;
        ASSERT_TRUE(card);
        drag(at, Point{at.x, 400.0});
        ASSERT_TRUE(stepUntil([&] { return card->cardState() == kVNHCardViewStateDiscarded && !card->isAnimating(); }));
        settle();
        savePicture(pictures + "-discarded.png");
        click(middleOf(card));
        ASSERT_TRUE(stepUntil([&] { return card->cardState() == kVNHCardViewStateHandheld; }))
            << "the discarded " << card->card()->identifier() << " stays after a click on it";
        EXPECT_FALSE(screen.currentProposedMove());
        settle();
        savePicture(pictures + "-discarded-back.png");
    }
};

TEST_F(WindowTakeBackTest, WindowTakeBackAClickTakesALaidAndADiscardedCardBackInTheTutorialAndAgainstAPersona) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
    auto menu = app.mainViewController;

    // New Game offers the tutorial: the written one.
    std::shared_ptr<VNHNewGameTableViewController> offered;
    std::shared_ptr<VNHAvatarDialogView> offer;
    ASSERT_NO_FATAL_FAILURE(openNewGameWithTheOffer(offered, offer));
    click(middleOf(offer->o_button2View.lock()));
    std::shared_ptr<VNHGameViewController> tutorial;
    ASSERT_TRUE(stepUntil([&] { return (tutorial = menu->currentGameViewController()) != nullptr; }));
    EXPECT_EQ(tutorial->gameFlowController()->gameState()->tutorialType(), 1);
    ASSERT_NO_FATAL_FAILURE(layAndClickItBack(*tutorial, "WindowTakeBack-tutorial"));
    ASSERT_NO_FATAL_FAILURE(discardAndClickItBack(*tutorial, "WindowTakeBack-tutorial"));

    // Back to the new-game screen, and a game against its first persona.
    tutorial->dismissViewControllerAnimated(true);
    std::shared_ptr<VNHNewGameTableViewController> newGame;
    ASSERT_TRUE(stepUntil([&] {
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        if (!container || container->presentedViewController()) return false;
        return (newGame = std::dynamic_pointer_cast<VNHNewGameTableViewController>(container->containedViewController())) !=
               nullptr;
    }));
    settle();
    auto cell = newGame->tableView()->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(cell);
    click(middleOf(cell));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    EXPECT_EQ(screen->gameFlowController()->gameState()->tutorialType(), 0);
    EXPECT_EQ(screen->gameFlowController()->gameState()->opponentGamePlayer()->player()->playerID(), "AI:1");
    ASSERT_NO_FATAL_FAILURE(layAndClickItBack(*screen, "WindowTakeBack-persona"));
    ASSERT_NO_FATAL_FAILURE(discardAndClickItBack(*screen, "WindowTakeBack-persona"));

    closeApp();
}

}  // namespace
