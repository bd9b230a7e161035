// The local move road (tap, overlay buttons, drags, draws), the drop rule,
// and the pacing of the turn loop by the move animations.
#include <gtest/gtest.h>

#include <set>

#include "model/VNHExpeditionStack.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "table/TableTestSupport.h"
#include "table/VNHGameViewInteractionController.h"
#include "table/VNHTableSounds.h"
#include "table/VNHTablePlay.h"

using namespace tabletest;

namespace {

TEST(DropRuleTest, OutcomeByHeightAndSpeed) {
    struct Case {
        double y, vy;
        bool playable;
        VNHPanOutcome whileDragging, onRelease;
    } cases[] = {
        {360, 0, true, VNHPanOutcomePlay, VNHPanOutcomePlay},
        {360.5, -400, true, VNHPanOutcomeDiscard, VNHPanOutcomeDiscard},
        {450, 0, true, VNHPanOutcomeDiscard, VNHPanOutcomeDiscard},
        {450.5, 0, true, VNHPanOutcomeCancel, VNHPanOutcomeCancel},
        // One flick threshold: exactly -500 counts as a flick everywhere.
        {400, -500, true, VNHPanOutcomePlay, VNHPanOutcomePlay},
        {400, -499, true, VNHPanOutcomeDiscard, VNHPanOutcomeDiscard},
        {500, -800, true, VNHPanOutcomeCancel, VNHPanOutcomePlay},
        {100, 600, true, VNHPanOutcomePlay, VNHPanOutcomeCancel},
        {330, 0, false, VNHPanOutcomeDiscard, VNHPanOutcomeDiscard},
        // A card that cannot be laid: at 320 it is "played" (and shaken back), below it is discarded.
        {320, 0, false, VNHPanOutcomePlay, VNHPanOutcomePlay},
        {321, 0, false, VNHPanOutcomeDiscard, VNHPanOutcomeDiscard},
        // Taken back only when thrown down faster than 500.
        {200, 500, true, VNHPanOutcomePlay, VNHPanOutcomePlay},
        {200, 500.5, true, VNHPanOutcomePlay, VNHPanOutcomeCancel},
        {400, -500, false, VNHPanOutcomeDiscard, VNHPanOutcomeDiscard},
        {300, -900, false, VNHPanOutcomePlay, VNHPanOutcomePlay},
        {460, 0, false, VNHPanOutcomeCancel, VNHPanOutcomeCancel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VNHDropOutcomeWhileDragging(c.y, c.vy, c.playable).outcome, c.whileDragging) << c.y << " " << c.vy;
        EXPECT_EQ(VNHDropOutcomeOnRelease(c.y, c.vy, c.playable), c.onRelease) << c.y << " " << c.vy;
    }
    EXPECT_TRUE(VNHDropOutcomeWhileDragging(200, -500, true).isFlick);
    EXPECT_FALSE(VNHDropOutcomeWhileDragging(200, -499.9, true).isFlick);
}

// On a long screen the rule reads the finger's height corrected by the status
// bar: 20 points of bar make a finger at 400 count as 370.
using DropHeightTest = TableTest;
TEST_F(DropHeightTest, LongScreenCorrection) {
    struct Case {
        const DeviceProfile* profile;
        double statusBar, y, read;
        VNHPanOutcome playable;
    } cases[] = {
        {&kLongScreen, 20, 400, 370, VNHPanOutcomeDiscard},
        {&kLongScreen, 20, 385, 355, VNHPanOutcomePlay},
        {&kLongScreen, 40, 385, 375, VNHPanOutcomeDiscard},
        {&kShortPhone, 20, 385, 385, VNHPanOutcomeDiscard},
        {&kScale3, 20, 385, 385, VNHPanOutcomeDiscard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile->name) + " " + std::to_string(c.y));
        useProfile(*c.profile);
        platform::ui::Screen::mainScreen().setStatusBarHeight(c.statusBar);
        EXPECT_DOUBLE_EQ(VNHDropHeightForLocation(c.y), c.read);
        EXPECT_EQ(VNHDropOutcomeOnRelease(VNHDropHeightForLocation(c.y), 0, true), c.playable);
    }
}

// A game where it is the local player's turn, the opponent a counting seat
// that never moves by itself; events and sounds are written to one log.
class TurnTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        VNHInstallTableInteraction();
        log.start();
    }
    void TearDown() override {
        log.stop();
        screen.reset();
        TableTest::TearDown();
    }
    void start(uint32_t seed, int moves) {
        auto played = playedGame(seed, moves);
        if (played->currentPlayer() != played->myGamePlayer()) playOneMove(*played, 3);
        ASSERT_EQ(played->currentPlayer(), played->myGamePlayer());
        open(played);
    }
    // Shows the game with an opponent that waits to be told his moves.
    void open(const std::shared_ptr<VNHGameState>& played) {
        game = played;
        opponent = installWaitingOpponent(*game);
        screen = showGame(game);
        controller = std::dynamic_pointer_cast<VNHGameViewInteractionController>(screen->interactionController());
        ASSERT_TRUE(controller);
        flow->continueGame();
        advance(1.0);
        log.clear();
    }
    VNHCardViewRef firstCard(bool playable) const { return handCardView(*screen, playable); }
    bool logHas(const std::string& entry) const { return log.has(entry); }
    size_t indexOf(const std::string& entry) const { return log.indexOf(entry); }

    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<CountingBehaviour> opponent;
    std::shared_ptr<VNHGameViewController> screen;
    std::shared_ptr<VNHGameViewInteractionController> controller;
    TableLog log;
};

TEST_F(TurnTest, TapSelectsOverlayPlaysDrawPileEndsTheTurnAfterItsAnimation) {
    start(7, 4);
    auto card = firstCard(true);
    ASSERT_TRUE(card);
    controller->tapOnCardView(card);
    EXPECT_EQ(card->cardState(), kVNHCardViewStateSelected);
    EXPECT_FALSE(logHas("event VNHEventPlayerSelectedCard")) << "a first selection posts nothing";
    controller->handleTapOnOverlayPlayButton();
    EXPECT_EQ(card->cardState(), kVNHCardViewStatePlayed);
    ASSERT_TRUE(screen->currentProposedMove());
    EXPECT_TRUE(screen->drawPileView()->enabled());
    advance(0.5);
    const size_t before = game->playLog().size();
    controller->tapOnDrawPile();
    EXPECT_EQ(game->playLog().size(), before + 1);
    EXPECT_TRUE(logHas("event VNHEventPlayerEndedTurn"));
    // The loop waits for the draw animation: to the middle, into the hand,
    // the hand closing (0.4 s each).
    EXPECT_EQ(opponent->asked, 0);
    advance(1.1);
    EXPECT_EQ(opponent->asked, 0);
    advance(0.2);
    EXPECT_EQ(opponent->asked, 1);
    EXPECT_LT(indexOf("sound Select Card"), indexOf("sound Play Card"));
    EXPECT_LT(indexOf("sound Play Card"), indexOf("event VNHEventPlayerEndedTurn"));
    EXPECT_EQ(screen->handcardViews().size(), game->myGamePlayer()->handCards().size());
}

TEST_F(TurnTest, OverlayCancelAndDiscardThenNoDrawOfTheSameCard) {
    start(11, 2);
    auto card = screen->handcardViews().front();
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayCancelButton();
    EXPECT_EQ(card->cardState(), kVNHCardViewStateHandheld);
    EXPECT_FALSE(controller->currentCardView());
    EXPECT_TRUE(logHas("event VNHGameFlowControllerPlayerCanceledCardNotification"));

    controller->tapOnCardView(card);
    controller->handleTapOnOverlayDiscardButton();
    EXPECT_EQ(card->cardState(), kVNHCardViewStateDiscarded);
    ASSERT_TRUE(screen->currentProposedMove());
    advance(0.5);
    for (const auto& pile : screen->centerRowPiles())
        for (const auto& v : pile)
            if (v->cardState() == kVNHCardViewStateDrawable) {
                EXPECT_NE(v->card(), card->card());
            }
    // Even asked directly, the screen does not draw back the card it discards.
    card->setCardState(kVNHCardViewStateDrawable);
    const size_t before = game->playLog().size();
    screen->handleDrawCardView(card);
    EXPECT_EQ(game->playLog().size(), before);
}

TEST_F(TurnTest, DropsByPointAndSpeed) {
    start(5, 2);
    struct Drop {
        double y, vy;
        int32_t state;
    } drops[] = {{200, 0, kVNHCardViewStatePlayed}, {400, 0, kVNHCardViewStateDiscarded},
                 {520, 0, kVNHCardViewStateHandheld}, {400, -700, kVNHCardViewStatePlayed},
                 {200, 700, kVNHCardViewStateHandheld}};
    for (const Drop& d : drops) {
        auto card = firstCard(true);
        ASSERT_TRUE(card);
        controller->dragBegan(card);
        controller->dragChanged(card, platform::ui::Point{160, d.y}, d.vy);
        controller->dragEnded(card, platform::ui::Point{160, d.y}, d.vy);
        EXPECT_EQ(card->cardState(), d.state) << d.y << " " << d.vy;
        advance(0.5);
        // Taken back for the next drop.
        if (card->cardState() != kVNHCardViewStateHandheld) controller->tapOnCardView(card);
        EXPECT_EQ(card->cardState(), kVNHCardViewStateHandheld);
        EXPECT_FALSE(screen->currentProposedMove());
        advance(0.5);
    }
    EXPECT_TRUE(logHas("event VNHEventPlayerStartedDraggingCard"));
}

TEST_F(TurnTest, RefusedMoveLeavesTheHandOpen) {
    start(9, 2);
    auto card = firstCard(true);
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayPlayButton();
    advance(0.5);
    // A move the rules refuse: a card the player does not hold.
    VNHGameMove bogus = *screen->currentProposedMove();
    bogus.setCardPlayed(game->opponentGamePlayer()->handCards().front());
    screen->setCurrentProposedMove(bogus);
    const size_t before = game->playLog().size();
    controller->tapOnDrawPile();
    EXPECT_EQ(game->playLog().size(), before);
    advance(1.0);
    EXPECT_FALSE(screen->currentProposedMove());
    for (const auto& v : screen->handcardViews()) {
        EXPECT_TRUE(v->isUserInteractionEnabled());
        EXPECT_EQ(v->cardState(), kVNHCardViewStateHandheld);
    }
    // And the player can move again.
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayPlayButton();
    EXPECT_EQ(card->cardState(), kVNHCardViewStatePlayed);
    controller->tapOnDrawPile();
    EXPECT_EQ(game->playLog().size(), before + 1);
}

// A screen let go of while its cards are still in flight goes at once with
// them: the blocks their animations keep do not hold the cards or the screen.
TEST_F(TurnTest, AScreenLetGoOfWithCardsInFlightGoesAtOnce) {
    start(13, 2);
    auto card = firstCard(true);
    ASSERT_TRUE(card);
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayPlayButton();  // the card flies to its track
    advance(0.1);
    ASSERT_TRUE(card->isAnimating());
    auto refused = firstCard(false);
    if (refused) controller->tapOnCardView(refused);  // a card that shakes and goes back
    std::weak_ptr<VNHGameViewController> weakScreen = screen;
    std::weak_ptr<VNHCardView> weakCard = card, weakRefused = refused;
    card.reset();
    refused.reset();
    controller.reset();
    screen.reset();
    flow.reset();
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_TRUE(weakCard.expired());
    EXPECT_TRUE(weakRefused.expired());
    advance(1.0);  // the stopped animations report to no one
}

TEST_F(TurnTest, OpponentMoveIsAnimatedWithItsEmoticonBeforeTheLoopGoesOn) {
    start(13, 2);
    auto card = firstCard(true);
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayPlayButton();
    controller->tapOnDrawPile();
    advance(1.5);
    ASSERT_EQ(opponent->asked, 1);
    log.clear();
    const auto seat = game->opponentGamePlayer();
    auto move = game->proposedMoveForDiscardCard(seat->handCards().front(), seat);
    ASSERT_TRUE(move);
    move->setEmoticonType(3);
    flow->applyGameMove(*move);
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    EXPECT_EQ(screen->opponentEmoticonBadgeView()->currentEmoticonType(), 3);
    const auto count = [this] { return screen->drawPileView()->remainingLabel()->text(); };
    advance(0.5);
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    EXPECT_TRUE(logHas("sound Discard Card"));
    EXPECT_FALSE(logHas("event VNHEventPlayerMustPlay"));
    EXPECT_EQ(count(), std::to_string(game->drawPile().size() + 1)) << "his draw has not begun";
    // Then the drawn card to the last-draw indicator (0.6 s) and its fade (0.2 s);
    // the pile's count changes as the card leaves it.
    advance(0.7);
    EXPECT_EQ(count(), std::to_string(game->drawPile().size()));
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    EXPECT_TRUE(logHas("sound Draw Card From Draw Pile") || logHas("sound Draw Card From Expedition Stack"));
    advance(0.4);
    EXPECT_FALSE(screen->isInOpponentMoveAnimation());
    EXPECT_TRUE(logHas("event VNHEventPlayerMustPlay"));
    EXPECT_LT(indexOf("sound Discard Card"), indexOf("event VNHEventPlayerMustPlay"));
    EXPECT_EQ(screen->handcardViews().size(), game->myGamePlayer()->handCards().size());
}

TEST_F(TurnTest, InterruptedOpponentAnimationDoesNotGoOn) {
    start(13, 2);
    controller->tapOnCardView(firstCard(true));
    controller->handleTapOnOverlayPlayButton();
    controller->tapOnDrawPile();
    advance(1.5);
    log.clear();
    const auto seat = game->opponentGamePlayer();
    flow->applyGameMove(*game->proposedMoveForDiscardCard(seat->handCards().front(), seat));
    advance(0.2);
    screen->adjustToGameStateAnimated(false);  // the board rebuilt meanwhile
    advance(2.0);
    EXPECT_FALSE(logHas("event VNHEventPlayerMustPlay"));
}

// A move of ours that this screen did not build (made on another device) is
// shown with the same animations, and the loop waits for them.
TEST_F(TurnTest, OwnMoveFromElsewhereIsAnimatedBeforeTheLoopGoesOn) {
    start(15, 2);
    const auto seat = game->myGamePlayer();
    auto move = game->proposedMoveForDiscardCard(seat->handCards().back(), seat);
    ASSERT_TRUE(move);
    flow->applyGameMove(*move);
    EXPECT_TRUE(logHas("event VNHEventPlayerEndedTurn"));
    // The discard onto its pile (0.4 s) comes first, then the draw (0.4 s),
    // then the hand opens and closes (0.4 s each).
    EXPECT_FALSE(logHas("sound Draw Card From Draw Pile"));
    advance(0.45);
    EXPECT_TRUE(logHas("sound Draw Card From Draw Pile"));
    EXPECT_LT(indexOf("event VNHEventPlayerMustDrawAfterDiscard"), indexOf("sound Draw Card From Draw Pile"));
    advance(1.1);
    EXPECT_EQ(opponent->asked, 0);
    advance(0.2);
    EXPECT_EQ(opponent->asked, 1);
    EXPECT_EQ(screen->handcardViews().size(), game->myGamePlayer()->handCards().size());
}

// In a tutorial game the hint over the hand pulses after 14 s of waiting, the
// one at the draw pile 14 s after a card was laid; a move stops them.
TEST_F(TurnTest, HelpPulsesAfterTheirDelaysInATutorialGame) {
    game = playedGame(3, 2, 1);
    if (game->currentPlayer() != game->myGamePlayer()) playOneMove(*game, 3);
    opponent = std::make_shared<CountingBehaviour>();
    std::static_pointer_cast<Record>(game->opponentGamePlayer()->player())->behaviour = opponent;
    screen = showGame(game);
    controller = std::dynamic_pointer_cast<VNHGameViewInteractionController>(screen->interactionController());
    ASSERT_TRUE(screen->helpApplies());
    flow->continueGame();
    auto play = screen->helpPlayCardMoveImageView();
    auto draw = screen->helpDrawCardMoveImageView();
    ASSERT_TRUE(play && draw);
    advance(13.5);
    EXPECT_EQ(play->alpha(), 0);
    advance(1.0);
    EXPECT_NEAR(play->alpha(), 0.65, 1e-9);
    EXPECT_TRUE(play->layer()->animationForKey("pulse"));
    auto card = firstCard(true);
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayPlayButton();
    advance(14.5);
    EXPECT_NEAR(draw->alpha(), 0.65, 1e-9);
    controller->tapOnDrawPile();
    EXPECT_EQ(play->alpha(), 0);
    EXPECT_EQ(draw->alpha(), 0);
}

// The help graphics fade in from nothing, or from what is on screen when
// they are shown already; they fade out from what is on screen; a mask of
// none of the table's bits only refreshes what is shown; the undo hint needs
// a laid card.
TEST_F(TurnTest, HelpGraphicsFadeInPulseAndFadeOutFromWhatIsOnScreen) {
    using platform::ui::AnimationGroup;
    using platform::ui::BasicAnimation;
    start(3, 2);
    auto play = screen->helpPlayCardMoveImageView();
    auto draw = screen->helpDrawCardMoveImageView();
    auto undo = screen->helpUndoPlayCardMoveImageView();
    const auto fadeInFrom = [](const platform::ui::ImageView& v) {
        auto group = std::dynamic_pointer_cast<const AnimationGroup>(v.layer()->animationForKey("pulse"));
        if (!group || group->animations().size() != 2) return -1.0;
        auto fade = std::dynamic_pointer_cast<const BasicAnimation>(group->animations()[0]);
        return fade && std::holds_alternative<double>(fade->fromValue()) ? std::get<double>(fade->fromValue()) : -1.0;
    };

    screen->activateHelpOverlaysForHelpBitMask(112);
    EXPECT_EQ(play->alpha(), 0);
    EXPECT_FALSE(play->layer()->animationForKey("pulse"));

    screen->activateHelpOverlaysForHelpBitMask(kVNHHelpPlayCard | kVNHHelpUndoMove | kVNHHelpDrawCard);
    EXPECT_DOUBLE_EQ(play->alpha(), 0.65);
    EXPECT_DOUBLE_EQ(fadeInFrom(*play), 0.0);
    EXPECT_EQ(draw->alpha(), 0) << "the draw pile is not open";
    EXPECT_EQ(undo->alpha(), 0) << "no card is laid";
    advance(0.6);
    const double onScreen = play->layer()->presentationLayer()->opacity();
    EXPECT_GT(onScreen, 0.65);
    // Again, now a mask without the table's bits: the pulse restarts from the
    // opacity on screen, not from nothing.
    screen->activateHelpOverlaysForHelpBitMask(112);
    EXPECT_NEAR(fadeInFrom(*play), onScreen, 1e-9);

    // A discard proposes no play: no undo hint even with its bit.
    auto card = screen->handcardViews().front();
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayDiscardButton();
    screen->activateHelpOverlaysForHelpBitMask(kVNHHelpUndoMove | kVNHHelpDrawCard);
    EXPECT_EQ(undo->alpha(), 0);
    EXPECT_DOUBLE_EQ(draw->alpha(), 0.65);

    advance(0.6);
    const double drawOnScreen = draw->layer()->presentationLayer()->opacity();
    screen->stopAllHelp();
    EXPECT_EQ(draw->alpha(), 0);
    auto fade = std::dynamic_pointer_cast<const BasicAnimation>(draw->layer()->animationForKey("pulse"));
    ASSERT_TRUE(fade);
    EXPECT_NEAR(std::get<double>(fade->fromValue()), drawOnScreen, 1e-9);
    EXPECT_DOUBLE_EQ(fade->duration(), 0.25);
    advance(0.3);
    EXPECT_FALSE(draw->layer()->animationForKey("pulse"));
}

// What each help graphic draws (its picture's points that are not clear),
// in the root view: the finger on the place to touch, and nothing else of the
// table hidden. The play graphic stands above the presented hand and inside
// the screen; the draw graphic's finger is on the draw pile and clear of the
// red discard pile above it; the undo graphic's finger is on the card laid,
// whatever its colour, and clear of its number, the track scores and the total.
TEST_F(TurnTest, HelpGraphicsPointAtTheirPlaceAndHideNothingElse) {
    using platform::ui::Rect;
    start(3, 2);
    const auto root = screen->view();
    const auto drawn = [&](const std::shared_ptr<platform::ui::ImageView>& v) {
        const auto image = v->image();
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x)
                if ((image->pixelAt(x, y) & 0xff) > 0x40) {
                    minX = std::min(minX, double(x)), maxX = std::max(maxX, double(x + 1));
                    minY = std::min(minY, double(y)), maxY = std::max(maxY, double(y + 1));
                }
        const double scale = image->scale();
        return v->convertRect(Rect(minX / scale, minY / scale, (maxX - minX) / scale, (maxY - minY) / scale), root.get());
    };
    const auto inRoot = [&](const platform::ui::ViewRef& v) { return v->superview()->convertRect(v->frame(), root.get()); };

    screen->activateHelpOverlaysForHelpBitMask(kVNHHelpPlayCard);
    const Rect play = drawn(screen->helpPlayCardMoveImageView());
    EXPECT_GE(play.minX(), 0) << "cut at the screen's edge";
    for (const auto& card : screen->handcardViews()) {
        const Rect f = inRoot(card);
        if (f.maxX() > play.minX() && f.minX() < play.maxX()) {
            EXPECT_LE(play.maxY(), f.minY() + 1) << "under the hand";
        }
    }

    // Each colour the hand can lay, laid and taken back again.
    std::set<uint8_t> colours;
    for (const auto& card : screen->handcardViews()) {
        if (!screen->canPlayCard(card->card()) || !colours.insert(card->card()->expeditionType()).second) continue;
        SCOPED_TRACE(card->card()->identifier());
        controller->tapOnCardView(card);
        controller->handleTapOnOverlayPlayButton();
        advance(0.6);
        ASSERT_EQ(screen->currentPlayerCardView(), card);
        screen->activateHelpOverlaysForHelpBitMask(kVNHHelpUndoMove | kVNHHelpDrawCard);
        const Rect undo = drawn(screen->helpUndoPlayCardMoveImageView());
        EXPECT_TRUE(undo.intersects(inRoot(card))) << "not on the card laid";
        const auto& track = screen->myExpeditionProgressViews()[card->card()->expeditionType()];
        for (const auto& mark : track->marksOfCard(card->card()))
            EXPECT_FALSE(undo.intersects(inRoot(mark))) << "over the number of the card laid";
        EXPECT_FALSE(undo.intersects(inRoot(screen->myScoresContainerView()))) << "over the track scores";
        EXPECT_FALSE(undo.intersects(inRoot(screen->myTotalPointsView()))) << "over the total";
        const Rect draw = drawn(screen->helpDrawCardMoveImageView());
        EXPECT_TRUE(draw.intersects(inRoot(screen->drawPileView()))) << "not on the draw pile";
        EXPECT_FALSE(draw.intersects(inRoot(screen->centerRowPiles()[4].front()))) << "over the red discard pile";
        controller->tapOnCardView(card);
        advance(0.6);
        ASSERT_FALSE(screen->currentProposedMove());
    }
    EXPECT_GE(colours.size(), 2u);
}

TEST_F(TurnTest, NoHelpPulsesInAnOrdinaryGameOfAnUnknownPlayer) {
    start(3, 2);
    EXPECT_FALSE(screen->helpApplies());
    advance(30);
    EXPECT_EQ(screen->helpPlayCardMoveImageView()->alpha(), 0);
}

// What laying a card on its track means for the ear: the eighth card earns
// the bonus, a card that lifts the track out of the red crosses the zero line.
enum class Landing { None, Bonus, CrossesZero };
Landing landingOf(const VNHGamePlayer& seat, const VNHCard* card) {
    std::vector<const VNHCard*> cards = seat.expeditionStackForExpeditionType(card->expeditionType()).cards();
    const int64_t before = cards.empty() ? 0 : VNHExpeditionStack::expeditionValueForCards(cards);
    cards.push_back(card);
    if (cards.size() == 8) return Landing::Bonus;
    const bool wasRed = cards.size() > 1 && before < 0;
    return wasRed && VNHExpeditionStack::expeditionValueForCards(cards) >= 0 ? Landing::CrossesZero : Landing::None;
}

// A game in which `seat` (mine or the opponent's) is to move and can lay a
// card that lands as asked, and that card. Both seats lay the card that
// follows its track most closely and throw away their highest card when
// nothing follows closely, so that long tracks come about.
std::pair<std::shared_ptr<VNHGameState>, const VNHCard*> gameWithLanding(bool mine, Landing wanted) {
    for (uint32_t seed = 1; seed < 300; ++seed) {
        auto game = playedGame(seed, 0);
        while (!game->drawPile().empty()) {
            const auto seat = game->currentPlayer();
            std::optional<VNHGameMove> move;
            int closest = 99;
            for (const VNHCard* card : seat->handCards()) {
                auto play = game->proposedMoveForPlayCard(card, seat);
                if (!play) continue;
                if ((seat == game->myGamePlayer()) == mine && landingOf(*seat, card) == wanted) return {game, card};
                const auto& track = seat->expeditionStackForExpeditionType(card->expeditionType()).cards();
                const int gap = card->cardValue() - (track.empty() ? 0 : track.back()->cardValue());
                if (gap < closest) move = play, closest = gap;
            }
            if (closest > 2) {
                const VNHCard* highest = seat->handCards().front();
                for (const VNHCard* card : seat->handCards())
                    if (card->cardValue() > highest->cardValue()) highest = card;
                move = game->proposedMoveForDiscardCard(highest, seat);
            }
            if (!move) break;
            game->addCardDrawnToMoveIfNecessary(*move);
            if (!game->applyGameMove(*move, true)) break;
        }
    }
    return {nullptr, nullptr};
}

const std::pair<Landing, const char*> kLandings[] = {{Landing::CrossesZero, "sound Expedition Crossed Zero Line"},
                                                      {Landing::Bonus, "sound Expedition Achieved 8 Cards Bonus"}};

TEST_F(TurnTest, OwnCardLandingOnItsTrackIsHeardAndLeavesWhenTakenBack) {
    for (const auto& [wanted, sound] : kLandings) {
        SCOPED_TRACE(sound);
        auto [found, card] = gameWithLanding(true, wanted);
        ASSERT_TRUE(found) << "no position among the seeds tried";
        open(found);
        VNHCardViewRef view;
        for (const auto& v : screen->handcardViews())
            if (v->card() == card) view = v;
        ASSERT_TRUE(view);
        const auto& track = *screen->myExpeditionProgressViews()[card->expeditionType()];
        controller->tapOnCardView(view);
        controller->handleTapOnOverlayPlayButton();
        EXPECT_FALSE(logHas(sound)) << "heard when the card lands, not when it leaves the hand";
        advance(0.5);
        EXPECT_TRUE(logHas(sound));
        EXPECT_EQ(track.cardsPlayed().back(), card);
        EXPECT_EQ(track.hasBonus(), wanted == Landing::Bonus);
        // Taken back, the track is as before.
        controller->tapOnCardView(view);
        advance(0.5);
        EXPECT_TRUE(track.cardsPlayed().empty() || track.cardsPlayed().back() != card);
        EXPECT_FALSE(track.hasBonus());
        screen.reset();
    }
}

TEST_F(TurnTest, OpponentCardLandingOnItsTrackIsHeardAndLightsItsLane) {
    for (const auto& [wanted, sound] : kLandings) {
        SCOPED_TRACE(sound);
        auto [found, card] = gameWithLanding(false, wanted);
        ASSERT_TRUE(found) << "no position among the seeds tried";
        open(found);
        const auto seat = game->opponentGamePlayer();
        flow->applyGameMove(*game->proposedMoveForPlayCard(card, seat));
        // To the middle (0.4 s) and to his slot (0.4 s): not yet on the track;
        // then it slides into the track (0.4 s) and its lane lights.
        advance(0.7);
        EXPECT_FALSE(logHas(sound));
        advance(0.2);
        EXPECT_TRUE(logHas(sound));
        advance(0.35);
        EXPECT_EQ(screen->laneLights()[card->expeditionType()]->alpha(), 1);
        const auto& track = *screen->opponentExpeditionProgressViews()[card->expeditionType()];
        EXPECT_EQ(track.cardsPlayed().back(), card);
        EXPECT_EQ(track.hasBonus(), wanted == Landing::Bonus);
        advance(2.0);
        EXPECT_FALSE(screen->isInOpponentMoveAnimation());
        screen.reset();
    }
}

// A hint engine that has not shown its introduction until told.
struct WaitingTutorial : VNHGameViewTutorialControlling {
    void setGameFlowController(const std::shared_ptr<VNHGameFlowController>&) override {}
    bool didShowHintForKey(const std::string& key) const override {
        return key == "kVNHHintIntroductionBasic" && introductionShown;
    }
    void resetToInitialState() override {}
    void pauseHints() override {}
    void resumeHints() override {}
    bool introductionShown = false;
};

// A tutorial round begins only once its introduction has been shown; the
// spoken tutorial runs its lane lights across the table meanwhile (2.7 s
// after the start unless the first language is German).
TEST_F(TurnTest, TutorialRoundWaitsForItsIntroductionAndTheSpokenOneRunsTheLaneLights) {
    auto tutorial = std::make_shared<WaitingTutorial>();
    const auto kept = VNHGameViewController::collaborators();
    auto c = kept;
    c.makeTutorialController = [tutorial] { return tutorial; };
    VNHGameViewController::setCollaborators(c);
    game = playedGame(3, 0, 2);
    screen = showGame(game);
    ASSERT_EQ(screen->tutorialController(), tutorial);
    flow->continueGame();
    EXPECT_TRUE(logHas("event VNHEventGameStarted"));
    advance(2.6);
    EXPECT_FALSE(logHas("event VNHEventPlayerMustPlay"));
    const auto lit = [this] {
        std::string s;
        for (const auto& light : screen->laneLights()) s += light->alpha() > 0.5 ? '1' : '0';
        return s;
    };
    EXPECT_EQ(lit(), "00000");
    advance(0.15);  // 2.75 s
    EXPECT_EQ(lit(), "10000");
    advance(0.3);
    EXPECT_EQ(lit(), "01000");
    advance(0.3 * 3);
    EXPECT_EQ(lit(), "00001");
    advance(0.3);
    EXPECT_EQ(lit(), "00000");
    advance(0.3);
    EXPECT_EQ(lit(), "11111");
    advance(0.3 + 0.85);
    EXPECT_EQ(lit(), "00000");
    EXPECT_FALSE(logHas("event VNHEventPlayerMustPlay"));

    tutorial->introductionShown = true;
    platform::NotificationCenter::defaultCenter().post("VNHTutorialHintDidShowBasicIntroductionNotification");
    advance(0.5);
    EXPECT_TRUE(logHas("event VNHEventPlayerMustPlay"));
    screen.reset();
    VNHGameViewController::setCollaborators(kept);
}

// The bubble at the information button: once per screen, from the tenth
// move of an ordinary game on, and never once the player has used the button.
TEST_F(TurnTest, InformationButtonHintOnlyOnceAndOnlyWhenItHelps) {
    const auto kept = VNHGameViewController::collaborators();
    std::vector<std::pair<std::string, platform::ui::Point>> bubbles;
    auto c = kept;
    c.showHintBubble = [&bubbles](VNHGameViewController&, const std::string& text, platform::ui::Point at) {
        bubbles.emplace_back(text, at);
    };
    VNHGameViewController::setCollaborators(c);
    auto& defaults = platform::UserDefaults::standard();
    struct Case {
        const char* name;
        int moves;
        bool pressedBefore;
        size_t shown;
    } cases[] = {{"ten moves", 12, false, 1}, {"early in the game", 4, false, 0}, {"button used before", 12, true, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bubbles.clear();
        defaults.setBool("GameViewControllerPlayerDidPressInformationButton", k.pressedBefore);
        start(21, k.moves);
        ASSERT_EQ(bubbles.size(), k.shown);
        if (k.shown) {
            EXPECT_EQ(bubbles[0].first, platform::Bundle::main().localizedString("GVC_INFO_BUTTON_HINT_BUBBLE_TEXT"));
            EXPECT_EQ(bubbles[0].second.x, 214);
            EXPECT_TRUE(screen->didShowInfoHintAlready());
        }
        // The hand opens again: no second bubble on this screen.
        screen->layoutHandCardsActive(true, true, true, nullptr, true, true);
        advance(0.5);
        EXPECT_EQ(bubbles.size(), k.shown);
        screen.reset();
    }
    defaults.removeObjectForKey("GameViewControllerPlayerDidPressInformationButton");
    VNHGameViewController::setCollaborators(kept);
}

// When the online opponent leaves, the table shows his information and
// closes the game; the board stays as it is beneath (a card the player was
// laying stays where it lies).
TEST_F(TurnTest, OpponentLeavingShowsHisInformationAndClosesTheGame) {
    const auto kept = VNHGameViewController::collaborators();
    std::vector<std::string> calls;
    auto c = kept;
    c.showOpponentInfo = [&calls](VNHGameViewController&) { calls.push_back("information"); };
    VNHGameViewController::setCollaborators(c);
    start(17, 6);
    auto card = firstCard(true);
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayPlayButton();
    advance(1);
    ASSERT_TRUE(screen->currentProposedMove());
    screen->gameFlowControllerOpponentLeftGame(*flow);
    EXPECT_EQ(calls, (std::vector<std::string>{"information"}));
    EXPECT_EQ(game->rematchState(), 3);
    EXPECT_TRUE(screen->currentProposedMove()) << "the card in play went back";
    EXPECT_EQ(screen->currentPlayerCardView(), card);
    EXPECT_EQ(card->cardState(), kVNHCardViewStatePlayed);
    screen.reset();
    VNHGameViewController::setCollaborators(kept);
}

TEST_F(TurnTest, RoundEndWithoutStoredResultPlaysNoLosingSound) {
    auto game = finishedGame(4);
    game->myGamePlayer()->setHasSeenResults(false);
    auto shown = showGame(game);
    log.clear();
    shown->gameFlowControllerGameRoundDidEnd(*flow);
    EXPECT_FALSE(logHas("sound Lose Game"));
    EXPECT_FALSE(logHas("sound Win Game"));
    EXPECT_FALSE(logHas("sound Tie Game"));
}

}  // namespace
