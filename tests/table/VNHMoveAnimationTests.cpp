// The chains of animations that show moves on the table: their order of
// sounds, events and the turn loop's go-ahead, and the board they leave
// behind, which must be the board the game describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "model/VNHCard.h"
#include "model/VNHExpeditionStack.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "table/TableTestSupport.h"
#include "table/VNHTablePlay.h"
#include "table/VNHTableSounds.h"

using namespace tabletest;
using platform::ui::View;

namespace {

// What the table shows, in the terms of the game.
struct Board {
    std::vector<std::string> hand;  // sorted
    std::array<std::vector<std::string>, 5> piles;
    std::array<std::vector<std::string>, 5> myTracks, opponentTracks;
    std::array<int64_t, 5> myScores{}, opponentScores{};  // 0 when the lid is closed
    int64_t myTotal = 0, opponentTotal = 0;
    std::string drawPileCount;
    size_t cardViews = 0;  // card views seen on the screen: hand and piles (the piles' markers are clear)

    bool operator==(const Board&) const = default;
};

std::vector<std::string> ids(const std::vector<const VNHCard*>& cards) {
    std::vector<std::string> out;
    for (const VNHCard* c : cards) out.push_back(c ? c->identifier() : "(back)");
    return out;
}

size_t countCardViews(const View& view) {
    size_t n = std::string(view.className()) == "VNHCardView" && !view.isHidden() && view.alpha() > 0.01 ? 1 : 0;
    for (const auto& sub : view.subviews()) n += countCardViews(*sub);
    return n;
}

Board boardOnScreen(const VNHGameViewController& screen) {
    Board b;
    for (const auto& v : screen.handcardViews()) b.hand.push_back(v->card()->identifier());
    std::sort(b.hand.begin(), b.hand.end());
    for (uint8_t t = 0; t < 5; ++t) {
        const auto& pile = screen.centerRowPiles()[t];
        for (size_t i = 1; i < pile.size(); ++i) b.piles[t].push_back(pile[i]->card()->identifier());
        b.myTracks[t] = ids(screen.myExpeditionProgressViews()[t]->cardsPlayed());
        b.opponentTracks[t] = ids(screen.opponentExpeditionProgressViews()[t]->cardsPlayed());
        const auto& mine = *screen.myScoresContainerView()->scoreViews()[t];
        const auto& theirs = *screen.opponentScoresContainerView()->scoreViews()[t];
        b.myScores[t] = mine.isLidClosed() ? 0 : mine.score();
        b.opponentScores[t] = theirs.isLidClosed() ? 0 : theirs.score();
    }
    b.myTotal = screen.myTotalPointsView()->score();
    b.opponentTotal = screen.opponentTotalPointsView()->score();
    b.drawPileCount = screen.drawPileView()->remainingLabel()->text();
    b.cardViews = countCardViews(*const_cast<VNHGameViewController&>(screen).view());
    return b;
}

// The board a rebuild draws for the game when no move is held back.
Board boardOfGame(const VNHGameState& game) {
    Board b;
    b.hand = ids(game.myGamePlayer()->handCards());
    std::sort(b.hand.begin(), b.hand.end());
    b.cardViews = b.hand.size();
    for (uint8_t t = 0; t < 5; ++t) {
        b.piles[t] = ids(game.expeditionDrawPiles()[t]);
        b.cardViews += b.piles[t].size();
        for (bool mine : {true, false}) {
            const auto& cards = (mine ? game.myGamePlayer() : game.opponentGamePlayer())->expeditionStackForExpeditionType(t).cards();
            (mine ? b.myTracks : b.opponentTracks)[t] = ids(cards);
            const int64_t value = cards.empty() ? 0 : VNHExpeditionStack::expeditionValueForCards(cards);
            (mine ? b.myScores : b.opponentScores)[t] = value;
            (mine ? b.myTotal : b.opponentTotal) += value;
        }
    }
    b.drawPileCount = std::to_string(game.drawPile().size());
    return b;
}

void PrintTo(const Board& b, std::ostream* os) {
    const auto list = [os](const std::vector<std::string>& v) {
        *os << "[";
        for (const auto& s : v) *os << s << " ";
        *os << "]";
    };
    *os << "hand ";
    list(b.hand);
    for (uint8_t t = 0; t < 5; ++t) {
        *os << " | " << int(t) << ": pile ";
        list(b.piles[t]);
        *os << " mine ";
        list(b.myTracks[t]);
        *os << " his ";
        list(b.opponentTracks[t]);
        *os << " scores " << b.myScores[t] << "/" << b.opponentScores[t];
    }
    *os << " | totals " << b.myTotal << "/" << b.opponentTotal << " pile " << b.drawPileCount << " views " << b.cardViews;
}

// A game on the table whose opponent waits to be told his moves; sounds and
// game events go into one log.
class MoveAnimationTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        VNHInstallTableInteraction();
        log.start();
    }
    void TearDown() override {
        log.stop();
        platform::ui::ScreenReader::reset();
        screen.reset();
        TableTest::TearDown();
    }
    // After `moves` moves; with `myTurn` the local player moves next.
    void open(uint32_t seed, int moves, bool myTurn = true) {
        game = playedGame(seed, moves);
        if ((game->currentPlayer() == game->myGamePlayer()) != myTurn) playOneMove(*game, 3);
        opponent = installWaitingOpponent(*game);
        screen = showGame(game);
        // The game start replays the opponent's last move first.
        screen->startGameFlow();
        advance(2.5);
        log.clear();
    }
    VNHCardViewRef handCard(bool playable) const { return handCardView(*screen, playable); }
    // The opponent's move: a card he can lay when `play`, else his first card thrown away.
    VNHGameMove opponentMove(bool play) const {
        const auto seat = game->opponentGamePlayer();
        if (play)
            for (const VNHCard* c : seat->handCards())
                if (auto m = game->proposedMoveForPlayCard(c, seat)) return *m;
        return *game->proposedMoveForDiscardCard(seat->handCards().front(), seat);
    }
    std::string drawPileText() const { return screen->drawPileView()->remainingLabel()->text(); }

    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<CountingBehaviour> opponent;
    std::shared_ptr<VNHGameViewController> screen;
    TableLog log;
};

// An own play and draw, then the opponent's play and draw: each step in its
// time and order, the loop told to go on only at the end, and the board left
// as the game describes it.
TEST_F(MoveAnimationTest, OwnAndOpponentMovesInOrderLeaveTheBoardOfTheGame) {
    open(13, 2);
    auto card = handCard(true);
    ASSERT_TRUE(card);
    const uint8_t t = card->card()->expeditionType();
    screen->handlePlayCardView(card);
    EXPECT_FALSE(log.has("sound Play Card")) << "heard when it reaches the slot";
    advance(0.45);
    EXPECT_TRUE(log.has("sound Play Card"));
    EXPECT_EQ(card->superview(), screen->o_playerCardSlotOverlay.lock());
    EXPECT_EQ(screen->myExpeditionProgressViews()[t]->cardsPlayed().back(), card->card());
    EXPECT_FALSE(log.has("event VNHEventPlayerMustDrawAfterPlay"));
    advance(0.4);
    EXPECT_TRUE(log.has("event VNHEventPlayerMustDrawAfterPlay"));

    screen->handleDrawCardFromDrawPileView();
    EXPECT_TRUE(log.has("event VNHEventPlayerEndedTurn"));
    EXPECT_TRUE(log.has("sound Draw Card From Draw Pile"));
    // To the middle, the hand open, the hand closed: 0.4 s each.
    advance(1.15);
    EXPECT_EQ(opponent->asked, 0);
    advance(0.1);
    EXPECT_EQ(opponent->asked, 1);
    EXPECT_LT(log.indexOf("sound Play Card"), log.indexOf("event VNHEventPlayerMustDrawAfterPlay"));
    EXPECT_LT(log.indexOf("event VNHEventPlayerMustDrawAfterPlay"), log.indexOf("event VNHEventPlayerEndedTurn"));
    EXPECT_LT(log.indexOf("event VNHEventPlayerEndedTurn"), log.indexOf("sound Draw Card From Draw Pile"));
    EXPECT_FALSE(card->superview()) << "the played card slid on out of sight";
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));
    const Board shown = boardOnScreen(*screen);
    screen->adjustToGameStateAnimated(false);
    EXPECT_EQ(boardOnScreen(*screen), shown) << "a rebuild shows the same board";

    log.clear();
    flow->applyGameMove(opponentMove(true));
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    // To the middle (0.4 s), to his slot (0.4 s), into his track (0.4 s), his
    // draw to the small card (0.6 s) and its fade (0.2 s).
    advance(1.95);
    EXPECT_FALSE(log.has("event VNHEventPlayerMustPlay"));
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    advance(0.1);
    EXPECT_TRUE(log.has("event VNHEventPlayerMustPlay"));
    EXPECT_FALSE(screen->isInOpponentMoveAnimation());
    EXPECT_FALSE(screen->mostRecentOpponentGameMove());
    const size_t drew = std::min(log.indexOf("sound Draw Card From Draw Pile"), log.indexOf("sound Draw Card From Expedition Stack"));
    EXPECT_LT(log.indexOf("sound Play Card"), drew);
    EXPECT_LT(drew, log.indexOf("event VNHEventPlayerMustPlay"));
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));
}

// The same for discards: the opponent's discard is marked as his last, ours
// is not, and his mark goes when his next move begins.
TEST_F(MoveAnimationTest, DiscardsLandOnTheirPilesAndOnlyTheOpponentsIsMarked) {
    open(11, 2);
    auto mine = screen->handcardViews().front();
    screen->handleDiscardCardView(mine);
    EXPECT_FALSE(log.has("sound Discard Card"));
    advance(0.25);
    EXPECT_TRUE(log.has("sound Discard Card")) << "heard 0.2 s into the flight";
    advance(0.2);
    EXPECT_TRUE(log.has("event VNHEventPlayerMustDrawAfterDiscard"));
    const auto& pile = screen->centerRowPiles()[mine->card()->expeditionType()];
    EXPECT_EQ(pile.back(), mine);
    EXPECT_FALSE(mine->highlightedAsLastDiscarded());
    screen->handleDrawCardFromDrawPileView();
    advance(1.3);
    ASSERT_EQ(opponent->asked, 1);
    EXPECT_EQ(mine->superview(), screen->view()) << "a discarded card stays on its pile";
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));

    const VNHGameMove his = opponentMove(false);
    flow->applyGameMove(his);
    advance(0.85);
    const auto& hisPile = screen->centerRowPiles()[his.cardDiscarded()->expeditionType()];
    const VNHCardViewRef hisView = hisPile.back();
    EXPECT_EQ(hisView->card(), his.cardDiscarded());
    EXPECT_TRUE(hisView->highlightedAsLastDiscarded());
    advance(1.0);
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));

    screen->handlePlayCardView(handCard(true));
    advance(0.5);
    // With the played card in its slot, his card can still be taken by touch.
    ASSERT_EQ(hisView->cardState(), kVNHCardViewStateDrawable);
    EXPECT_TRUE(screen->view()->hitTest(hisView->center(), nullptr) == hisView) << "the card slot took the touch";
    advance(0.4);
    screen->handleDrawCardFromDrawPileView();
    advance(1.3);
    flow->applyGameMove(opponentMove(true));
    advance(0.05);
    EXPECT_FALSE(hisView->highlightedAsLastDiscarded()) << "his next move takes the mark away";
}

// A draw while the played card still slides into the track: the card ends
// its slide first, then slides on out of sight.
TEST_F(MoveAnimationTest, DrawDuringTheSlideIntoTheTrackLetsTheCardFinishFirst) {
    open(13, 2);
    auto card = handCard(true);
    ASSERT_TRUE(card);
    const auto slot = screen->o_playerCardSlotOverlay.lock();
    screen->handlePlayCardView(card);
    advance(0.5);  // the slide into the track runs from 0.4 s to 0.8 s
    ASSERT_TRUE(card->isAnimating());
    EXPECT_TRUE(slot->isUserInteractionEnabled()) << "the card can be pulled back out of the slot";
    screen->handleDrawCardFromDrawPileView();
    EXPECT_TRUE(card->animationCompletionBlock()) << "the slide on waits for the slide in";
    EXPECT_EQ(card->superview(), slot);
    EXPECT_EQ(card->cardState(), kVNHCardViewStateInteractionDisabled);
    advance(0.35);
    EXPECT_FALSE(card->isAnimating());
    EXPECT_FALSE(card->animationCompletionBlock());
    EXPECT_EQ(card->superview(), slot) << "now sliding on";
    advance(0.45);
    EXPECT_FALSE(card->superview());
    EXPECT_FALSE(slot->isUserInteractionEnabled());
    advance(1.0);
    EXPECT_EQ(opponent->asked, 1);
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));
}

// A play of ours made elsewhere: both phases of the play, then its draw, with
// the pile's count changing only as the drawn card leaves it, then the loop.
TEST_F(MoveAnimationTest, ReceivedOwnPlayRunsBothPhasesThenItsDraw) {
    open(13, 2);
    auto card = handCard(true);
    ASSERT_TRUE(card);
    const std::string before = drawPileText();
    flow->applyGameMove(*game->proposedMoveForPlayCard(card->card(), game->myGamePlayer()));
    EXPECT_TRUE(screen->currentReceivedPlayerGameMove());
    advance(0.75);
    EXPECT_TRUE(log.has("sound Play Card"));
    EXPECT_FALSE(log.has("sound Draw Card From Draw Pile"));
    EXPECT_EQ(drawPileText(), before) << "the count waits for the draw";
    advance(0.1);
    EXPECT_TRUE(log.has("sound Draw Card From Draw Pile"));
    EXPECT_EQ(drawPileText(), std::to_string(game->drawPile().size()));
    EXPECT_LT(log.indexOf("event VNHEventPlayerMustDrawAfterPlay"), log.indexOf("sound Draw Card From Draw Pile"));
    // The draw's flight and the hand's two layouts: 1.2 s from 0.8 s.
    advance(1.1);
    EXPECT_EQ(opponent->asked, 0);
    advance(0.1);
    EXPECT_EQ(opponent->asked, 1);
    EXPECT_FALSE(screen->currentReceivedPlayerGameMove());
    advance(0.5);
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));
}

// A dealt game rearranged so that the opponent's expedition of `type` holds
// three bets and 2, 3, 4, 5 (worth -24) and his hand the 6: laying it is his
// eighth card and lifts the expedition to 20 with the bonus.
const VNHCard* arrangeEighthCardThatAlsoCrossesZero(VNHGameState& game, uint8_t type) {
    const auto me = game.myGamePlayer();
    const auto him = game.opponentGamePlayer();
    std::vector<const VNHCard*> colour;
    for (const VNHCard* c : game.drawPile())
        if (c->expeditionType() == type) colour.push_back(c);
    for (const auto& seat : {me, him})
        for (const VNHCard* c : seat->handCards())
            if (c->expeditionType() == type) colour.push_back(c);
    const auto other = [&game, type] {
        auto& pile = game.drawPile();
        for (auto it = pile.begin(); it != pile.end(); ++it)
            if ((*it)->expeditionType() != type) {
                const VNHCard* c = *it;
                pile.erase(it);
                return c;
            }
        return static_cast<const VNHCard*>(nullptr);
    };
    // Takes the card out of the pile or a hand; a hand gets another card instead.
    const auto takeOut = [&](const VNHCard* c) {
        auto& pile = game.drawPile();
        if (auto it = std::find(pile.begin(), pile.end(), c); it != pile.end()) {
            pile.erase(it);
            return;
        }
        for (const auto& seat : {me, him})
            if (std::find(seat->handCards().begin(), seat->handCards().end(), c) != seat->handCards().end()) {
                seat->discardHandCard(c);
                seat->receiveHandCard(other());
            }
    };
    const VNHCard* six = nullptr;
    int bets = 0;
    for (const VNHCard* c : colour) {
        if (c->cardValue() == 6) six = c;
        if ((c->isBet() && bets++ < 3) || (c->cardValue() >= 2 && c->cardValue() <= 5)) {
            takeOut(c);
            him->expeditionStackForExpeditionType(type).addCard(c);
        }
    }
    takeOut(six);
    // His hand gives up a card of another colour for the six.
    for (const VNHCard* c : him->handCards())
        if (c->expeditionType() != type) {
            him->discardHandCard(c);
            game.drawPile().insert(game.drawPile().begin(), c);
            break;
        }
    him->receiveHandCard(six);
    return six;
}

// An eighth card that also lifts its expedition out of the red: the bonus is
// heard, and only the bonus.
TEST_F(MoveAnimationTest, EighthCardThatAlsoCrossesZeroSoundsOnlyTheBonus) {
    game = playedGame(7, 0);
    if (game->currentPlayer() == game->myGamePlayer()) playOneMove(*game, 3);
    uint8_t type = 0;
    while (type < 5 && (!game->myGamePlayer()->expeditionStackForExpeditionType(type).cards().empty() ||
                        !game->expeditionDrawPiles()[type].empty()))
        ++type;
    ASSERT_LT(type, 5);
    const VNHCard* six = arrangeEighthCardThatAlsoCrossesZero(*game, type);
    const auto him = game->opponentGamePlayer();
    ASSERT_EQ(VNHExpeditionStack::expeditionValueForCards(him->expeditionStackForExpeditionType(type).cards()), -24);
    ASSERT_EQ(him->handCards().size(), 8u);
    opponent = installWaitingOpponent(*game);
    screen = showGame(game);
    screen->startGameFlow();
    advance(0.5);
    log.clear();
    flow->applyGameMove(*game->proposedMoveForPlayCard(six, him));
    advance(1.3);
    EXPECT_TRUE(log.has("sound Expedition Achieved 8 Cards Bonus"));
    EXPECT_FALSE(log.has("sound Expedition Crossed Zero Line"));
    EXPECT_TRUE(screen->opponentExpeditionProgressViews()[type]->hasBonus());
    EXPECT_EQ(screen->opponentScoresContainerView()->scoreViews()[type]->score(), 20);
    advance(1.0);
    EXPECT_EQ(boardOnScreen(*screen), boardOfGame(*game));
}

// A board rebuilt while the drawn card goes into the hand ends the chain:
// the loop is not moved on by the old move.
TEST_F(MoveAnimationTest, OwnChainCutShortByARebuildDoesNotMoveTheLoopOn) {
    open(9, 2);
    screen->handlePlayCardView(handCard(true));
    advance(0.9);
    screen->handleDrawCardFromDrawPileView();
    advance(0.6);
    screen->adjustToGameStateAnimated(false);
    advance(3.0);
    EXPECT_EQ(opponent->asked, 0);
}

// With VoiceOver: an own play offers the draw button below the track and
// moves the focus there; the drawn card is named before it flies (2 s later);
// the end of the opponent's draw takes the button away, and moves the focus
// to the information button only once fewer than 43 cards remain.
TEST_F(MoveAnimationTest, VoiceOverDrawButtonAndTheFocusAfterTheOpponentsDraw) {
    using platform::ui::AccessibilityNotification;
    using platform::ui::ScreenReader;
    const auto focusedInfoButton = [this] {
        const auto info = screen->o_infoButton.lock();
        for (const auto& p : ScreenReader::posts())
            if (p.notification == AccessibilityNotification::LayoutChanged && p.view.lock() == info) return true;
        return false;
    };
    struct Case {
        int moves;
        bool focus;
    } cases[] = {{0, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves);
        // The opponent moves first; the first game leaves 43 cards after his draw.
        open(5, c.moves, false);
        ScreenReader::setRunning(true);
        const int asked = opponent->asked;
        flow->applyGameMove(opponentMove(false));
        advance(0.1);
        ScreenReader::clearPosts();
        advance(2.0);
        ASSERT_EQ(opponent->asked, asked);
        EXPECT_EQ(focusedInfoButton(), c.focus) << game->drawPile().size() << " cards left";

        screen->handlePlayCardView(handCard(true) ? handCard(true) : screen->handcardViews().front());
        advance(0.5);
        const auto button = screen->accessibilityButton();
        ASSERT_TRUE(button);
        EXPECT_EQ(button->superview(), screen->view());
        bool focused = false;
        for (const auto& p : ScreenReader::posts())
            focused |= p.notification == AccessibilityNotification::LayoutChanged && p.view.lock() == button;
        EXPECT_TRUE(focused);
        screen->handleDrawCardFromDrawPileView();
        ScreenReader::clearPosts();
        advance(0.6);
        bool announced = false;
        for (const auto& p : ScreenReader::posts()) announced |= p.notification == AccessibilityNotification::Announcement;
        EXPECT_TRUE(announced) << "the drawn card is named first";
        EXPECT_EQ(screen->currentPlayerCardView(), nullptr) << "and flies into the hand only after 2 s";
        advance(1.5);
        EXPECT_TRUE(screen->currentPlayerCardView());
        advance(1.4);
        ASSERT_EQ(opponent->asked, asked + 1);
        flow->applyGameMove(opponentMove(false));
        advance(2.1);
        EXPECT_FALSE(button->superview());
        ScreenReader::reset();
        screen.reset();
    }
}

}  // namespace
