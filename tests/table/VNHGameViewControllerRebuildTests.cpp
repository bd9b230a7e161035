// The board rebuilt from many games: every card in exactly one place, the
// opponent's unseen last move taken back, badges, the end of a game, and the
// checked cases of a lost hand card view and of the last-discard highlight.
#include <map>

#include "model/VNHCard.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Log.h"
#include "table/TableTestSupport.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

using RebuildTest = TableTest;

// Where every card of the deck is: on the board (hand, piles, tracks), or
// away from it (draw pile, the opponent's hand, and the cards of a move the
// board leaves out to replay it).
void expectEveryCardInExactlyOnePlace(const VNHGameViewController& screen, const VNHGameState& game) {
    std::map<const VNHCard*, int> seen;
    for (const auto& v : screen.handcardViews()) {
        ++seen[v->card()];
        EXPECT_EQ(v->cardState(), kVNHCardViewStateHandheld);
    }
    for (uint8_t t = 0; t < 5; ++t) {
        const auto& pile = screen.centerRowPiles()[t];
        ASSERT_FALSE(pile.empty());
        EXPECT_EQ(pile.front()->card(), nullptr);
        EXPECT_TRUE(pile.front()->isBottomDrawStackCard());
        EXPECT_EQ(pile.front()->bottomDrawStackCardExpeditionType(), t);
        for (size_t i = 1; i < pile.size(); ++i) {
            ++seen[pile[i]->card()];
            EXPECT_EQ(pile[i]->card()->expeditionType(), t);
            EXPECT_EQ(pile[i]->cardState(), kVNHCardViewStateInteractionDisabled);
            EXPECT_FALSE(pile[i]->isUserInteractionEnabled());
        }
    }
    for (const auto* side : {&screen.myExpeditionProgressViews(), &screen.opponentExpeditionProgressViews()})
        for (const auto& track : *side)
            for (const VNHCard* c : track->cardsPlayed()) ++seen[c];

    const auto& M = screen.opponentMoveTakenBackToStartWith();
    std::map<const VNHCard*, int> away;
    for (const VNHCard* c : game.drawPile()) ++away[c];
    for (const VNHCard* c : game.opponentGamePlayer()->handCards()) ++away[c];
    if (M) {
        ++away[M->handcard()];  // the card he laid or discarded is shown in his hand again
        if (M->isDrawCardFromDiscardPile()) --away[M->cardDrawn()];  // back on its pile
    }
    for (const VNHCard* c : VNHCard::basicOrderedCardPile()) {
        SCOPED_TRACE(c->identifier());
        EXPECT_EQ(seen[c] + away[c], 1);
    }
    EXPECT_EQ(screen.drawPileView()->remainingLabel()->text(),
              std::to_string(game.drawPile().size() + (M && !M->isDrawCardFromDiscardPile() ? 1 : 0)));
    EXPECT_FALSE(screen.currentPlayerCardView());
    EXPECT_FALSE(screen.currentOpponentCardView());
    EXPECT_FALSE(screen.currentProposedMove());
}

TEST_F(RebuildTest, EveryCardInExactlyOnePlaceAcrossManyGames) {
    struct Case {
        std::string name;
        std::shared_ptr<VNHGameState> game;
    };
    std::vector<Case> cases;
    for (uint32_t seed : {1u, 2u, 3u, 17u, 99u, 12345u})
        for (int moves : {0, 1, 2, 9, 20, 31, 44})
            cases.push_back({"seed " + std::to_string(seed) + " moves " + std::to_string(moves), playedGame(seed, moves)});
    cases.push_back({"end of game", finishedGame(8)});
    cases.push_back({"tutorial", playedGame(87487277, 6, 1)});
    int takenBack = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = showGame(c.game);
        expectEveryCardInExactlyOnePlace(*screen, *c.game);
        takenBack += screen->opponentMoveTakenBackToStartWith().has_value();
        // A second rebuild, animated, keeps the draw pile view and the same board.
        const auto pile = screen->drawPileView();
        screen->setOpponentMoveTakenBackToStartWith(std::nullopt);
        screen->adjustToGameStateAnimated(true);
        EXPECT_EQ(screen->drawPileView(), pile);
        const auto& subs = screen->view()->subviews();
        const auto at = std::find(subs.begin(), subs.end(), pile);
        ASSERT_NE(at, subs.end());
        ASSERT_NE(at + 1, subs.end());
        EXPECT_EQ(*(at + 1), screen->handCardZOrderView());
        expectEveryCardInExactlyOnePlace(*screen, *c.game);
        advance(2.0);
    }
    EXPECT_GT(takenBack, 5);  // the cases do exercise the taken-back move
}

// The opponent's last move of a running game the local player has not seen is
// left out, so the game start can replay it; seen or closed games keep it.
TEST_F(RebuildTest, OpponentsUnseenLastMoveIsTakenBack) {
    for (uint32_t seed = 1; seed < 40; ++seed) {
        auto game = playedGame(seed, 15);
        const VNHGameMove last = game->playLog().back();
        if (last.gamePlayer()->isMe()) continue;
        SCOPED_TRACE(seed);
        auto screen = showGame(game);
        ASSERT_TRUE(screen->opponentMoveTakenBackToStartWith());
        const auto& track = screen->opponentExpeditionProgressViews()[last.handcard()->expeditionType()];
        const auto& pile = screen->centerRowPiles()[last.handcard()->expeditionType()];
        if (last.cardPlayed()) {
            EXPECT_EQ(std::count(track->cardsPlayed().begin(), track->cardsPlayed().end(), last.cardPlayed()), 0);
        } else {
            for (const auto& v : pile) EXPECT_NE(v->card(), last.cardDiscarded());
        }
        if (last.isDrawCardFromDiscardPile()) {
            EXPECT_EQ(screen->centerRowPiles()[last.cardDrawn()->expeditionType()].back()->card(), last.cardDrawn());
        }

        game->myGamePlayer()->setHasSeenResults(true);
        auto seen = showGame(game);
        EXPECT_FALSE(seen->opponentMoveTakenBackToStartWith());
        game->myGamePlayer()->setHasSeenResults(false);
        game->setRematchState(3);
        auto closed = showGame(game);
        EXPECT_FALSE(closed->opponentMoveTakenBackToStartWith());
        EXPECT_TRUE(closed->emoticonSelectionButtonView()->isHidden());
        EXPECT_DOUBLE_EQ(closed->o_gameEndOverlayTop.lock()->alpha(), 0.5);
        return;
    }
    FAIL() << "no game ended on the opponent's move";
}

TEST_F(RebuildTest, BadgesShowTheEmoticonsOfTheLastTwoMoves) {
    auto game = playedGame(4, 10);
    auto& log = const_cast<std::vector<VNHGameMove>&>(game->playLog());
    log[log.size() - 1].setEmoticonType(1);
    log[log.size() - 2].setEmoticonType(9);
    log[log.size() - 3].setEmoticonType(4);  // older: not shown
    game->myGamePlayer()->setHasSeenResults(true);
    auto screen = showGame(game);
    const bool lastIsMine = log.back().gamePlayer()->isMe();
    EXPECT_EQ(screen->myEmoticonBadgeView()->currentEmoticonType(), lastIsMine ? 1 : 9);
    EXPECT_EQ(screen->opponentEmoticonBadgeView()->currentEmoticonType(), lastIsMine ? 9 : 1);
    EXPECT_TRUE(screen->emoticonSelectionButtonView()->isEnabled());
    EXPECT_EQ(screen->emoticonSelectionButtonView()->selectedEmoticonType(), 0);
}

// --- The last-discard highlight lands only on the opponent's own card ---

struct Discards {
    std::shared_ptr<VNHGameState> game;
    const VNHCard* opponentsCard = nullptr;
};

// The opponent discards a card of some colour; then the local player either
// discards a card of the same colour on top of it or draws it.
std::optional<Discards> opponentDiscardThen(uint32_t seed, bool localDiscardsOnTop) {
    auto game = playedGame(seed, 4);
    if (game->currentPlayer() != game->opponentGamePlayer()) playOneMove(*game, 1);
    const auto me = game->myGamePlayer();
    for (const VNHCard* x : game->opponentGamePlayer()->handCards()) {
        const uint8_t t = x->expeditionType();
        const VNHCard* y = nullptr;
        for (const VNHCard* c : me->handCards())
            if ((c->expeditionType() == t) == localDiscardsOnTop) y = c;
        if (!y) continue;
        auto theirs = game->proposedMoveForDiscardCard(x, game->opponentGamePlayer());
        if (!theirs) continue;
        game->addCardDrawnToMoveIfNecessary(*theirs);
        if (!game->applyGameMove(*theirs, true)) continue;
        auto mine = game->proposedMoveForDiscardCard(y, me);
        if (!mine) return std::nullopt;
        if (localDiscardsOnTop) {
            game->addCardDrawnToMoveIfNecessary(*mine);
        } else {
            mine->setCardDrawn(x);
            mine->setIsDrawCardFromDiscardPile(true);
        }
        if (!game->applyGameMove(*mine, true)) return std::nullopt;
        return Discards{game, x};
    }
    return std::nullopt;
}

int highlightedCount(const VNHGameViewController& screen) {
    int n = 0;
    for (const auto& pile : screen.centerRowPiles())
        for (const auto& v : pile) n += v->highlightedAsLastDiscarded();
    return n;
}

TEST_F(RebuildTest, LastDiscardHighlightOnlyOnTheOpponentsDiscard) {
    int checked = 0;
    for (uint32_t seed = 1; seed < 30 && checked < 6; ++seed)
        for (bool onTop : {true, false}) {
            auto d = opponentDiscardThen(seed, onTop);
            if (!d) continue;
            SCOPED_TRACE(testing::Message() << "seed " << seed << (onTop ? " covered" : " drawn"));
            ++checked;
            auto screen = showGame(d->game);
            // Covered by the local player's card, or drawn so that only the
            // marker is left: nothing is highlighted.
            EXPECT_EQ(highlightedCount(*screen), 0);
            const auto& pile = screen->centerRowPiles()[d->opponentsCard->expeditionType()];
            EXPECT_FALSE(pile.front()->highlightedAsLastDiscarded());

            // The same discard as the game's last move, seen: it is highlighted.
            d->game->undoLastGameMove();
            d->game->myGamePlayer()->setHasSeenResults(true);
            auto seen = showGame(d->game);
            EXPECT_EQ(highlightedCount(*seen), 1);
            EXPECT_EQ(seen->centerRowPiles()[d->opponentsCard->expeditionType()].back()->card(), d->opponentsCard);
            EXPECT_TRUE(seen->centerRowPiles()[d->opponentsCard->expeditionType()].back()->highlightedAsLastDiscarded());
        }
    EXPECT_GE(checked, 4);
}

// A local move whose hand card view the board has lost is a checked case: a
// log line, a rebuild, and the turn loop goes on.
TEST_F(RebuildTest, LostHandCardViewRebuildsTheBoardAndTheGameGoesOn) {
    auto game = playedGame(6, 6);
    if (game->currentPlayer() != game->myGamePlayer()) playOneMove(*game, 2);
    ASSERT_EQ(game->currentPlayer(), game->myGamePlayer());
    auto opponent = std::make_shared<CountingBehaviour>();
    std::static_pointer_cast<Record>(game->opponentGamePlayer()->player())->behaviour = opponent;
    game->myGamePlayer()->setHasSeenResults(true);
    auto screen = showGame(game);
    const VNHCard* card = game->myGamePlayer()->handCards().front();
    screen->removeCardViewFromHandCards(screen->handcardViewForHandcard(card));

    auto move = game->proposedMoveForDiscardCard(card, game->myGamePlayer());
    ASSERT_TRUE(move);
    platform::LogCapture log;
    flow->applyGameMove(*move);
    EXPECT_TRUE(log.contains("handcardViewForHandcard:ofGamePlayer:] no view for"));
    EXPECT_EQ(screen->handcardViews().size(), game->myGamePlayer()->handCards().size());
    expectEveryCardInExactlyOnePlace(*screen, *game);
    advance(0.1);
    EXPECT_EQ(opponent->asked, 1);
}

}  // namespace
