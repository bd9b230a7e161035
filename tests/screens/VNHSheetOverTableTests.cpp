// The end-of-game sheet at the seams of the table it lies over, with the real
// game screen, the real sheet and the game store: a new round takes the result
// off the new deal; the opponent's round-ending move is shown without the
// information sheet over it; the opponent's leaving leaves the board as it is
// and adds no second sheet; the next table is built once the sheet has gone;
// and what the screen reader says of the sheet.
#include <gtest/gtest.h>

#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Window.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPairingStats.h"
#include "screens/GameListTestSupport.h"
#include "screens/VNHEndOfGameScreens.h"
#include "table/TableTestSupport.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

using screenstest::localized;

// An online rematch that both sides want: the wish of the second one deals
// the next game at once.
class RematchDealsAtOnce : public VNHGameFlowServices {
public:
    bool didIndicateRematchWantedResultInNextRound(VNHGameState& state) override {
        VNHGameState_transitionToLocalRematch(state);
        return true;
    }
};

class SheetOverTable : public screenstest::StoreScreensTest {
protected:
    void SetUp() override {
        StoreScreensTest::SetUp();
        kept_ = VNHGameViewController::collaborators();
        VNHEndOfGameScreensOptions options;
        options.leaveTable = [](VNHGameViewController& table) { table.nextOrDismiss(); };
        VNHInstallEndOfGameScreens(options);
        window = Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (screen) screen->view()->removeFromSuperview();
        screen.reset();
        flow.reset();
        window->setHidden(true);
        window.reset();
        VNHGameViewController::setCollaborators(kept_);
        if (keptFlowServices_) VNHGameServices::shared().setFlowServices(keptFlowServices_);
        StoreScreensTest::TearDown();
    }

    // The local player against Korvel ("AI:1"), both from the store, dealt
    // from the seed and played on by the table tests' rule until `until`
    // holds; stored.
    std::shared_ptr<VNHGameState> game(uint32_t seed, const std::function<bool(const VNHGameState&)>& until,
                                       uint8_t gameType = 0) {
        auto state = tabletest::playedGame(seed, 0);
        auto players = VNHPlayerManager::playerManager();
        state->gamePlayers()[0]->setPlayer(players->myPlayer());
        state->gamePlayers()[1]->setPlayer(players->playerForPlayerID("AI:1"));
        state->setGameType(gameType);
        for (int i = 0; !until(*state); ++i)
            if (!tabletest::playOneMove(*state, i)) break;
        state->setPersistentGame(manager()->insertedPersistentGame());
        VNHGameState_storeIntoPersistentGame(*state);
        return state;
    }
    // The game on a new screen in the window; `appear`: the screen has
    // appeared (its game starts).
    void show(const std::shared_ptr<VNHGameState>& state, bool appear = true) {
        flow = std::make_shared<VNHGameFlowController>();
        flow->setGameState(state);
        screen = VNHGameViewController::gameViewController();
        screen->setGameFlowController(flow);
        screen->loadViewIfNeeded();
        screen->view()->setFrame(window->bounds());
        window->addSubview(screen->view());
        screen->viewWillAppear(false);
        if (appear) screen->viewDidAppear(false);
    }
    void runFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) advance(0.02);
    }
    void useFlowServices(std::shared_ptr<VNHGameFlowServices> services) {
        auto previous = VNHGameServices::shared().setFlowServices(std::move(services));
        if (!keptFlowServices_) keptFlowServices_ = previous;
    }
    size_t sheetsOnTable() const {
        size_t n = 0;
        std::function<void(const View&)> count = [&](const View& v) {
            for (const auto& sub : v.subviews()) {
                if (std::dynamic_pointer_cast<VNHGameEndAndInformationView>(sub)) ++n;
                count(*sub);
            }
        };
        count(*screen->view());
        return n;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<VNHGameFlowController> flow;
    std::shared_ptr<VNHGameViewController> screen;

private:
    VNHGameViewControllerCollaborators kept_;
    std::shared_ptr<VNHGameFlowServices> keptFlowServices_;
};

const auto drawPileEmpty = [](const VNHGameState& s) { return s.drawPile().empty(); };

// The rematch of an online game starts on the table: the result sheet goes
// back to the board by itself, and the new deal is seen.
TEST_F(SheetOverTable, ANewRoundSendsTheResultSheetBackToTheBoard) {
    useFlowServices(std::make_shared<RematchDealsAtOnce>());
    auto state = game(8, drawPileEmpty, 1);
    state->setRematchState(1);
    show(state);
    screen->gameFlowControllerGameRoundDidEnd(*flow);
    runFor(6);
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->footerForm(), VNHGameEndFooterForm::RematchQuestion);

    sheet->confirmRematchAction();
    runFor(1);
    EXPECT_EQ(state->rematchID(), 1);
    EXPECT_EQ(screen->handcardViews().size(), 8u);
    EXPECT_EQ(screen->currentGameEndAndInformationView(), nullptr);
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), nullptr);
    EXPECT_EQ(sheet->window(), nullptr) << "the result sheet stays over the new deal";
    EXPECT_EQ(sheetsOnTable(), 0u);
}

// With the information sheet open, the opponent's move that empties the draw
// pile takes the sheet away first, so the move is seen; the result sheet then
// fades in on its own.
TEST_F(SheetOverTable, TheOpponentsLastMoveIsShownWithoutTheInformationSheetOverIt) {
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    auto state = game(3, [](const VNHGameState& s) { return s.drawPile().size() == 1 && !s.currentPlayer()->isMe(); });
    ASSERT_EQ(state->drawPile().size(), 1u);
    show(state, false);
    screen->showOpponentInfo();
    runFor(1);
    auto information = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(information);
    ASSERT_TRUE(information->window());

    screen->viewDidAppear(false);  // the persona moves
    for (int i = 0; i < 500 && !state->drawPile().empty(); ++i) advance(0.01);
    ASSERT_TRUE(state->drawPile().empty());
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    EXPECT_EQ(screen->currentGameEndAndInformationView(), nullptr);
    runFor(0.4);
    EXPECT_EQ(information->window(), nullptr) << "the sheet still hides the last move";
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());

    runFor(8);
    auto result = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(result);
    EXPECT_NE(result, information);
    EXPECT_TRUE(result->window());
    EXPECT_EQ(result->footerForm(), VNHGameEndFooterForm::RematchQuestion);
    EXPECT_EQ(sheetsOnTable(), 1u);
}

// Online, the opponent's last move may arrive while the player's own move is
// still being shown: the end of the player's move tells the loop to go on,
// and the round's end then waits until the opponent's move has been shown.
TEST_F(SheetOverTable, TheRoundsEndWaitsUntilTheOpponentsLastMoveHasBeenShown) {
    auto state = game(6, [](const VNHGameState& s) { return s.drawPile().size() == 2 && s.currentPlayer()->isMe(); });
    ASSERT_EQ(state->drawPile().size(), 2u);
    show(state);
    runFor(1);
    auto card = tabletest::handCardView(*screen, true);
    if (!card) card = tabletest::handCardView(*screen, false);
    ASSERT_TRUE(card);
    if (screen->canPlayCard(card->card()))
        screen->handlePlayCardView(card);
    else
        screen->handleDiscardCardView(card);
    runFor(0.5);
    screen->handleDrawCardFromDrawPileView();
    ASSERT_EQ(state->drawPile().size(), 1u);
    // The opponent's move comes in at once, as a turn of the service would.
    const auto last = tabletest::chooseMove(*state, 1);
    ASSERT_TRUE(last);
    ASSERT_FALSE(last->isDrawCardFromDiscardPile());
    flow->applyGameMove(*last);
    ASSERT_TRUE(state->drawPile().empty());
    ASSERT_TRUE(screen->isInOpponentMoveAnimation());
    bool sheetDuringTheMove = false;
    for (int i = 0; i < 400 && screen->isInOpponentMoveAnimation(); ++i) {
        advance(0.02);
        sheetDuringTheMove =
            sheetDuringTheMove || (screen->isInOpponentMoveAnimation() && (VNHCurrentEndOfGameSheet() || sheetsOnTable() > 0));
    }
    ASSERT_FALSE(screen->isInOpponentMoveAnimation());
    EXPECT_FALSE(sheetDuringTheMove) << "the result came over the opponent's last move";
    runFor(2);
    EXPECT_TRUE(VNHCurrentEndOfGameSheet());
    EXPECT_EQ(sheetsOnTable(), 1u);
}

// The online opponent leaves while the player lays a card: the table stays as
// it is beneath the sheet that says so, and a sheet already open is the one
// that says it, without a sound of a button nobody pressed.
TEST_F(SheetOverTable, TheOpponentLeavingLeavesTheBoardAsItIsAndAddsNoSecondSheet) {
    for (bool sheetOpen : {false, true}) {
        SCOPED_TRACE(sheetOpen ? "information open" : "no sheet");
        auto state = game(5, [](const VNHGameState& s) { return s.playLog().size() >= 6 && s.currentPlayer()->isMe(); },
                          1);
        show(state);
        auto card = tabletest::handCardView(*screen, true);
        ASSERT_TRUE(card);
        screen->handlePlayCardView(card);
        runFor(1);
        ASSERT_TRUE(screen->currentProposedMove());
        if (sheetOpen) {
            screen->showOpponentInfo();
            runFor(1);
        }
        auto before = VNHCurrentEndOfGameSheet();
        sounds.clear();

        screen->gameFlowControllerOpponentLeftGame(*flow);
        runFor(1);
        auto sheet = VNHCurrentEndOfGameSheet();
        ASSERT_TRUE(sheet);
        if (sheetOpen) {
            EXPECT_EQ(sheet, before);
        }
        EXPECT_EQ(sheetsOnTable(), 1u);
        EXPECT_EQ(sheet->footerForm(), VNHGameEndFooterForm::OpponentLeft);
        EXPECT_EQ(sheet->o_rematchLabel->text(), localized("GAME_END_OPPONENT_LEFT_TITLE"));
        EXPECT_EQ(state->rematchState(), 3);
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "Generic Button"), sheetOpen ? 0 : 1);
        // The card being laid is still in its slot, not back in the hand.
        EXPECT_TRUE(screen->currentProposedMove());
        EXPECT_EQ(screen->currentPlayerCardView(), card);
        EXPECT_EQ(card->cardState(), kVNHCardViewStatePlayed);
        screen->view()->removeFromSuperview();
        screen.reset();
    }
}

// Leaving a finished game for the next one that waits: the table shows the
// finished game until its sheet has gone, then the next game.
TEST_F(SheetOverTable, TheNextTableIsBuiltOnceTheSheetHasGone) {
    auto next = game(11, [](const VNHGameState& s) { return s.playLog().size() >= 4; });
    auto finished = game(8, drawPileEmpty);
    finished->setRematchState(1);
    manager()->saveChanges();
    show(finished);
    screen->gameFlowControllerGameRoundDidEnd(*flow);
    runFor(6);
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(screen->nextTablePersistentGame());

    sheet->declineRematchAction();
    EXPECT_EQ(screen->currentGameEndAndInformationView(), nullptr);
    runFor(0.1);
    EXPECT_TRUE(sheet->window()) << "the sheet is on its way out";
    EXPECT_EQ(screen->gameState(), finished) << "the next table is built under the sheet";
    runFor(1);
    EXPECT_EQ(sheet->window(), nullptr);
    ASSERT_TRUE(screen->gameState());
    EXPECT_EQ(screen->gameState()->UUID(), next->UUID());
    EXPECT_EQ(sheetsOnTable(), 0u);
}

// The screen reader: the record tab speaks the record against this opponent
// in full, and a screen that appears with a sheet already over it (a finished
// game) says so at once.
TEST_F(SheetOverTable, TheScreenReaderHearsTheRecordAndTheSheetOfAScreenThatAppears) {
    auto state = game(8, drawPileEmpty);
    auto me = VNHPlayerManager::playerManager()->myPlayer();
    auto record = me->pairingStatsRecordAgainstPlayerID("AI:1");
    ASSERT_TRUE(record);
    record->setTotalWin(3);
    record->setTotalLoss(1);
    record->setTotalLocalScore(140);
    record->setTotalOpponentScore(95);
    state->myGamePlayer()->setHasSeenResults(true);
    state->setRematchState(3);
    manager()->saveChanges();

    show(state, false);  // a closed game: the sheet comes with the board
    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet);
    auto versus = sheet->segmentedPaperButton->buttonForSegementAtIndex(1);
    ASSERT_TRUE(versus);
    const std::string spoken = accessibilityLabel(*versus);
    EXPECT_EQ(spoken, VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(
                          record->localizedDescription()));
    EXPECT_NE(spoken.find("140"), std::string::npos) << spoken;

    ScreenReader::clearPosts();
    screen->viewDidAppear(false);
    bool told = false;
    for (const auto& post : ScreenReader::posts())
        if (post.notification == AccessibilityNotification::ScreenChanged && post.view.lock() == sheet->o_vsLabel)
            told = true;
    EXPECT_TRUE(told) << "no screen change for the sheet over the table";
}

}  // namespace
