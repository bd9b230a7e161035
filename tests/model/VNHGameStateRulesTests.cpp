/*
 * Tests the rules of a round: which moves are accepted, what applying one changes, what is handed
 * on afterwards, and that undo and replay give back the same state. Most tests arrange a small
 * position by hand, build a move directly, legal or not, and compare snapshots of the game before
 * and after. The later ones play whole random games from fixed seeds and check sums that must hold
 * for any legal game. Log output is captured because a refusal states its reason there, while a
 * legal move must leave the log empty.
 */
#include <gtest/gtest.h>

#include <random>

#include "model/FakeGameMatch.h"
#include "model/ModelTestSupport.h"
#include "model/VNHGameState.h"
#include "platform/base/Log.h"

namespace {

using modeltest::card;
using modeltest::cards;
using modeltest::identifiers;
using modeltest::snapshot;

// A game arranged card by card: seat 0 to move, with the given hand and
// expeditions, discard piles and draw pile (listed bottom to top).
struct Arrangement {
    // Cards are written as a colour letter and a rank, separated by spaces. Nothing checks that a
    // card is listed only once, so a position must not name the same card in two places.
    const char* hand = "";
    std::vector<const char*> expeditions = {};  // seat 0's laid cards, any colours
    std::vector<const char*> discardPiles = {};
    const char* drawPile = "";
    const char* otherHand = "";
};

// Builds the position on top of a regular setup and then replaces hands, expeditions and piles.
// The game is held by a shared_ptr because makeMove calls shared_from_this on it.
std::shared_ptr<VNHGameState> arranged(const Arrangement& a) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(1);
    game->setupForStartOfRound();
    for (auto& seat : game->gamePlayers()) seat->prepareForNextRound();
    auto& seat = *game->gamePlayers()[0];
    // Laid cards pass through the hand, since a seat can only play what it holds. They go in
    // before the real hand is given out and so leave nothing behind in it.
    for (const char* laid : a.expeditions) {
        for (const VNHCard* c : cards(laid)) {
            seat.receiveHandCard(c);
            seat.playHandCard(c);
        }
    }
    for (const VNHCard* c : cards(a.hand)) seat.receiveHandCard(c);
    for (const VNHCard* c : cards(a.otherHand)) game->gamePlayers()[1]->receiveHandCard(c);
    // The piles are emptied first so that only the listed cards lie there. Each card is then filed
    // by its colour, and the last one listed of a colour becomes the top.
    for (auto& pile : game->expeditionDrawPiles()) pile.clear();
    for (const char* pile : a.discardPiles) {
        for (const VNHCard* c : cards(pile)) game->expeditionDrawPiles()[c->expeditionType()].push_back(c);
    }
    game->drawPile() = cards(a.drawPile);
    // Sets the seat to move explicitly, so a position does not depend on who the setup chose to
    // start.
    game->setCurrentPlayer(game->gamePlayers()[0]);
    return game;
}

// Seat 0 has laid y4 and b8, so y5 and y9 can be played, but b7 and bI cannot. The cards that can
// be drawn are the tops: wA from the draw pile, y2 and g6 from the discard piles.
const Arrangement kPosition = {
    "y5 b7 g3 rI w2 y9 bI gA", {"y4", "b8"}, {"yJ y2", "g6"}, "r5 wA", "r2 r3 r4 r6 r7 r8 r9 rA",
};

struct MoveText {
    const char* hand;
    bool play;
    const char* drawn;  // "" for none
    bool fromDiscard = false;
    int64_t moveNumber = 1;
};

// Fills in a move without asking the game for a proposal, so the tests can also build moves that a
// proposal would never offer. The seat is only what the move records; it does not change whose
// turn it is.
VNHGameMove makeMove(const VNHGameState& game, const MoveText& text, int seat = 0) {
    VNHGameMove move;
    move.setGameState(std::const_pointer_cast<VNHGameState>(game.shared_from_this()));
    move.setGamePlayer(game.gamePlayers()[size_t(seat)]);
    move.setMoveNumber(text.moveNumber);
    (text.play ? move.setCardPlayed(card(text.hand)) : move.setCardDiscarded(card(text.hand)));
    // An empty text leaves the drawn card unset, which is the case of a move that is not complete.
    if (*text.drawn) move.setCardDrawn(card(text.drawn));
    move.setIsDrawCardFromDiscardPile(text.fromDiscard);
    return move;
}

TEST(VNHGameStateRules, Validation) {
    struct Case {
        const char* name;
        MoveText move;
        const char* failure;  // nullptr: valid
    };
    // The expected failure is the text that follows "because" in the log line. In the case of y9
    // discarded onto yJ y2, y9 is the new top, so y2 can no longer be drawn.
    const Case cases[] = {
        {"play, draw from the draw pile", {"y5", true, "wA"}, nullptr},
        {"discard, draw from the draw pile", {"b7", false, "wA"}, nullptr},
        {"play, draw the top of its own colour's discard pile", {"y5", true, "y2", true}, nullptr},
        {"discard, draw another colour's discard top", {"y5", false, "g6", true}, nullptr},
        {"discard a card that could not be played", {"b7", false, "g6", true}, nullptr},
        {"move number repeats", {"y5", true, "wA", false, 0}, "of wrong move number!"},
        {"move number skips", {"y5", true, "wA", false, 2}, "of wrong move number!"},
        {"card not in hand", {"y6", true, "wA"}, "of missing hand card!!"},
        {"the other seat's card", {"r2", false, "wA"}, "of missing hand card!!"},
        {"no drawn card", {"y5", true, ""}, "of missing draw card!"},
        {"drawn card under the draw pile's top", {"y5", true, "r5"}, "of missing draw card!"},
        {"drawn card under a discard pile's top", {"y5", true, "yJ", true}, "of missing draw card!"},
        {"drawn card in a hand", {"y5", true, "y9"}, "of missing draw card!"},
        // Sound behaviour: the discard would cover the pile's top before the draw.
        {"discard onto a pile and draw its old top", {"y9", false, "y2", true}, "of missing draw card!"},
        // Sound behaviour: a replayed move must obey the play rule too.
        {"play onto a higher card", {"b7", true, "wA"}, "the card cannot be played!"},
        {"play a bet after a number", {"bI", true, "wA"}, "the card cannot be played!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own game, because a valid move changes the position further down.
        auto game = arranged(kPosition);
        const auto before = snapshot(*game);
        const VNHGameMove move = makeMove(*game, c.move);
        platform::LogCapture log;
        EXPECT_EQ(game->isValidMove(move), c.failure == nullptr);
        if (c.failure) {
            // Exactly one line means that the check stops at the first reason it finds.
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(log.contains(std::string("-[VNHGameState isValidMove:] invalid move because ") + c.failure))
                << log.lines()[0];
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        log.clear();
        EXPECT_EQ(game->applyGameMove(move, true), c.failure == nullptr);
        if (c.failure) {
            // A refused move must leave no trace, not even a half-done discard or draw.
            EXPECT_EQ(snapshot(*game), before);
        } else {
            EXPECT_EQ(game->playLog().size(), 1u);
        }
    }
}

// The seat is checked before anything is changed, so a move without one is refused with its own
// reason instead of reaching the log.
TEST(VNHGameStateRules, AMoveWithoutSeatIsRefused) {
    auto game = arranged(kPosition);
    VNHGameMove move = makeMove(*game, {"y5", true, "wA"});
    move.setGamePlayer(nullptr);
    platform::LogCapture log;
    EXPECT_FALSE(game->applyGameMove(move, true));
    EXPECT_TRUE(log.contains("invalid move because of missing game player!"));
    EXPECT_TRUE(game->playLog().empty());
}

TEST(VNHGameStateRules, Proposals) {
    auto game = arranged(kPosition);
    const auto& me = game->gamePlayers()[0];
    const auto& other = game->gamePlayers()[1];

    // The other seat does hold r2, but it is not on turn, so it gets no proposal.
    EXPECT_FALSE(game->proposedMoveForPlayCard(card("r2"), other));
    EXPECT_FALSE(game->proposedMoveForDiscardCard(card("r2"), other));
    EXPECT_FALSE(game->proposedMoveForPlayCard(nullptr, me));
    EXPECT_FALSE(game->proposedMoveForPlayCard(card("b7"), me));  // b8 lies there
    // A discard needs no fitting expedition, so b7 is offered here although playing it was just
    // turned down.
    auto discard = game->proposedMoveForDiscardCard(card("b7"), me);
    ASSERT_TRUE(discard);
    EXPECT_EQ(discard->cardDiscarded(), card("b7"));
    EXPECT_EQ(discard->cardDrawn(), nullptr);

    auto play = game->proposedMoveForPlayCard(card("y5"), me);
    ASSERT_TRUE(play);
    // Move numbers start at 1 and follow the play log, which is still empty.
    EXPECT_EQ(play->moveNumber(), 1);
    EXPECT_EQ(play->gamePlayer(), me);
    EXPECT_EQ(play->gameState(), game);
    // The proposal already carries the value yellow will have with y5 on it: 4 + 5 - 20 = -11.
    EXPECT_EQ(play->updatedExpeditionValue(), (9 - 20));
    EXPECT_FALSE(game->isValidMove(*play));  // no drawn card yet
    game->addCardDrawnToMoveIfNecessary(*play);
    EXPECT_EQ(play->cardDrawn(), card("wA"));
    EXPECT_TRUE(game->isValidMove(*play));

    // A named card stays; an empty draw pile names none.
    VNHGameMove named = makeMove(*game, {"y5", true, "g6", true});
    // Only a missing drawn card is filled in. Here g6 was chosen from a discard pile and must not
    // be replaced by wA.
    game->addCardDrawnToMoveIfNecessary(named);
    EXPECT_EQ(named.cardDrawn(), card("g6"));
    game->drawPile().clear();
    VNHGameMove none = makeMove(*game, {"y5", true, ""});
    // With no card to draw, the move stays incomplete instead of failing.
    game->addCardDrawnToMoveIfNecessary(none);
    EXPECT_EQ(none.cardDrawn(), nullptr);
}

// A move goes in with only its cards and emoticon; the copy in the play log comes back with
// scores, the difference and the pile count filled in.
TEST(VNHGameStateRules, ApplyingAPlayFillsInTheMove) {
    auto game = arranged({"y7 b2 b3 b4 b5 b6 g2 g3", {"y3 y5"}, {}, "r2 r3 r4", ""});
    VNHGameMove move = makeMove(*game, {"y7", true, "r4"});
    move.setEmoticonType(VNHGameStateMoveEmoticonSmile);
    ASSERT_TRUE(game->applyGameMove(move, true));
    const VNHGameMove& applied = game->playLog().back();
    EXPECT_EQ(applied.updatedExpeditionValue(), 15 - 20);
    EXPECT_EQ(applied.updatedPlayerTotalScore(), -5);
    // Yellow stood at 3 + 5 - 20 = -12 and now stands at -5, so the move is worth 7.
    EXPECT_EQ(applied.playerTotalScoreDifference(), -5 - (8 - 20));
    // The count is taken before the draw: three cards, of which two remain afterwards.
    EXPECT_EQ(applied.remainingDrawPileCountBeforeMove(), 3);
    EXPECT_EQ(applied.emoticonType(), VNHGameStateMoveEmoticonSmile);
    EXPECT_FALSE(applied.isDrawCardFromDiscardPile());
    const auto& seat = *game->gamePlayers()[0];
    EXPECT_EQ(identifiers(seat.expeditionStackForExpeditionType(0).cards()), "y3 y5 y7");
    // The drawn card joins the end of the hand after y7 has left it.
    EXPECT_EQ(identifiers(seat.handCards()), "b2 b3 b4 b5 b6 g2 g3 r4");
    // The history starts at 0 and grows by one entry for the move. The cards laid while arranging
    // the position added none.
    EXPECT_EQ(seat.scoreHistory(), (std::vector<int64_t>{0, -5}));
    EXPECT_EQ(identifiers(game->drawPile()), "r2 r3");
    EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[1]);
}

TEST(VNHGameStateRules, TheDrawFlagFollowsWhereTheCardWasFound) {
    {
        auto game = arranged(kPosition);
        // The flag says draw pile, but g6 lies on top of the green discard pile, so the logged
        // move has the flag corrected.
        VNHGameMove move = makeMove(*game, {"b7", false, "g6", /*fromDiscard*/ false});
        ASSERT_TRUE(game->applyGameMove(move, true));
        EXPECT_TRUE(game->playLog().back().isDrawCardFromDiscardPile());
        // A discard leaves the expeditions alone, so the score does not change.
        EXPECT_EQ(game->playLog().back().playerTotalScoreDifference(), 0);
        EXPECT_TRUE(game->expeditionDrawPiles()[3].empty());
        EXPECT_EQ(identifiers(game->expeditionDrawPiles()[1]), "b7");
        EXPECT_TRUE(game->gamePlayers()[0]->hasHandCard(card("g6")));
    }
    {
        auto game = arranged(kPosition);
        // The opposite mismatch: wA is the draw pile's top although the flag claims a discard
        // pile.
        VNHGameMove move = makeMove(*game, {"b7", false, "wA", /*fromDiscard*/ true});
        ASSERT_TRUE(game->applyGameMove(move, true));
        EXPECT_FALSE(game->playLog().back().isDrawCardFromDiscardPile());
    }
}

// Applying a move without the internal flag reports to the hand-offs. The recorder stands in for
// them and keeps the calls in order, so each part below clears it and checks one situation.
TEST(VNHGameStateRules, HandOffsFollowAMoveAppliedOnTheDevice) {
    modeltest::ScopedServices services;
    auto handOffs = std::make_shared<modeltest::RecordingHandOffs>();
    services.install(std::shared_ptr<VNHGameStateHandOffs>(handOffs));

    // The last card of the draw pile: result, then store; no match, no turn.
    auto game = arranged({"y5 b7 g3 rI w2 y9 bI gA", {}, {}, "wA", ""});
    ASSERT_TRUE(game->applyGameMove(makeMove(*game, {"y5", true, "wA"})));
    ASSERT_EQ(handOffs->calls.size(), 2u);
    EXPECT_EQ(handOffs->calls[0].what, "result");
    EXPECT_EQ(handOffs->calls[0].moves, 1u);  // after the move was logged
    EXPECT_EQ(handOffs->calls[1].what, "store");

    // With a match: the device's own user's move goes to Game Center, between result and store.
    handOffs->calls.clear();
    game = arranged({"y5 b7 g3 rI w2 y9 bI gA", {}, {}, "wA", ""});
    game->setMatch(std::make_shared<modeltest::FakeGameMatch>());
    // The seat must belong to the device's user for the turn to be sent; a match alone is not
    // enough, as the next part shows.
    game->gamePlayers()[0]->setPlayer(std::make_shared<modeltest::TestPlayerRecord>("Lme", "Me", true));
    ASSERT_TRUE(game->applyGameMove(makeMove(*game, {"y5", true, "wA"})));
    std::vector<std::string> order;
    for (const auto& call : handOffs->calls) order.push_back(call.what);
    EXPECT_EQ(order, (std::vector<std::string>{"result", "turn", "store"}));

    // The opponent's move (replayed through the same operation) is only stored.
    handOffs->calls.clear();
    // A second card in the draw pile keeps the round going, so there is no result either.
    game = arranged({"y5 b7 g3 rI w2 y9 bI gA", {}, {}, "wA wK", ""});
    game->setMatch(std::make_shared<modeltest::FakeGameMatch>());
    ASSERT_TRUE(game->applyGameMove(makeMove(*game, {"y5", true, "wK"})));
    ASSERT_EQ(handOffs->calls.size(), 1u);
    EXPECT_EQ(handOffs->calls[0].what, "store");

    // Internal moves hand nothing on; refused moves neither.
    handOffs->calls.clear();
    game = arranged({"y5 b7 g3 rI w2 y9 bI gA", {}, {}, "wA", ""});
    // wK is not in this draw pile, so the move is refused and the position stays usable for the
    // internal move on the next line.
    EXPECT_FALSE(game->applyGameMove(makeMove(*game, {"y5", true, "wK"})));
    ASSERT_TRUE(game->applyGameMove(makeMove(*game, {"y5", true, "wA"}), true));
    EXPECT_TRUE(handOffs->calls.empty());
}

// Takes back two moves of different kinds, a play with a draw from a discard pile and then a
// discard with a draw from the draw pile. Undo works from the newest move backwards, so the states
// return in reverse order.
TEST(VNHGameStateRules, UndoTakesTheLastMoveBack) {
    auto game = arranged(kPosition);
    const auto start = snapshot(*game);
    ASSERT_TRUE(game->applyGameMove(makeMove(*game, {"y5", true, "y2", true}), true));
    const auto afterFirst = snapshot(*game);
    // This is seat 1's move and the second of the game, so both the seat and the move number are
    // given.
    ASSERT_TRUE(game->applyGameMove(makeMove(*game, {"r2", false, "wA", false, 2}, 1), true));
    EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[0]);

    game->undoLastGameMove();
    EXPECT_EQ(snapshot(*game), afterFirst);
    EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[1]);
    game->undoLastGameMove();
    EXPECT_EQ(snapshot(*game), start);
    // y2 must return to the top of its pile, above yJ, because the order decides what can be drawn
    // next.
    EXPECT_EQ(identifiers(game->expeditionDrawPiles()[0]), "yJ y2");
    game->undoLastGameMove();  // nothing left to undo
    EXPECT_EQ(snapshot(*game), start);
}

// Both calls act on the seat to move. The red cards belong to the other hand, so each call logs a
// line and changes nothing.
TEST(VNHGameStateRules, PlayAndDiscardRefuseACardTheSeatDoesNotHold) {
    auto game = arranged(kPosition);
    const auto before = snapshot(*game);
    platform::LogCapture log;
    game->playCard(card("r2"));
    game->discardCard(card("r3"));
    EXPECT_EQ(snapshot(*game), before);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("-[VNHGameState playCard:] current player"));
    EXPECT_TRUE(log.contains("doesnt have r2"));
    EXPECT_TRUE(log.contains("-[VNHGameState discardCard:] current player"));
}

TEST(VNHGameStateRules, NonCurrentPlayerAndSwitching) {
    auto game = arranged(kPosition);
    EXPECT_EQ(game->nonCurrentPlayer(), game->gamePlayers()[1]);
    game->switchCurrentPlayer();
    EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[1]);
    EXPECT_EQ(game->nonCurrentPlayer(), game->gamePlayers()[0]);
    // Here gamePlayer asks whether a seat holds a card; a null card is answered with false.
    EXPECT_TRUE(game->gamePlayer(*game->gamePlayers()[0], card("y5")));
    EXPECT_FALSE(game->gamePlayer(*game->gamePlayers()[0], card("y3")));
    EXPECT_FALSE(game->gamePlayer(*game->gamePlayers()[0], nullptr));
}

// --- Random legal games over many seeds ---

struct PlayedGame {
    std::shared_ptr<VNHGameState> game;
    // Each draw from a discard pile leaves the draw pile as it was and so makes the game one move
    // longer.
    int discardDraws = 0;
};

// Plays a whole game by random legal moves, checking at every turn that each
// legal move is accepted, that applying and undoing it restores the game, and
// that an illegal variant is refused.
PlayedGame playRandomGame(uint32_t seed, bool checkEveryMove) {
    // One seed drives both the deal and the choices, so a failing game can be played again
    // exactly.
    std::mt19937 rng(seed);
    PlayedGame played{modeltest::dealtGame(seed)};
    VNHGameState& game = *played.game;
    while (!game.roundFinished()) {
        const auto moves = modeltest::legalMoves(game);
        EXPECT_FALSE(moves.empty());
        // An empty list must end the loop, since the remainder by its size below would divide by
        // zero.
        if (moves.empty()) break;
        const auto before = snapshot(game);
        // Checks either every legal move or one picked at random. The pick uses up a random
        // number, so the same seed plays a different game in each mode.
        const size_t first = checkEveryMove ? 0 : rng() % moves.size();
        const size_t last = checkEveryMove ? moves.size() : first + 1;
        for (size_t i = first; i < last; ++i) {
            EXPECT_TRUE(game.isValidMove(moves[i])) << moves[i].description();
            EXPECT_TRUE(game.applyGameMove(moves[i], true));
            // Each trial is undone at once, so the next one starts from the same position.
            game.undoLastGameMove();
            EXPECT_EQ(snapshot(game), before) << moves[i].description();
        }
        {
            // Discarding onto a pile and drawing that pile's old top is refused.
            platform::LogCapture refusals;
            // The inner capture takes the refusal lines, so that the seeds test can demand an
            // empty log for the whole run.
            for (const VNHCard* handCard : game.currentPlayer()->handCards()) {
                const auto& pile = game.expeditionDrawPiles()[handCard->expeditionType()];
                // Without a card on the pile there is no old top to cover.
                if (pile.empty()) continue;
                auto discard = game.proposedMoveForDiscardCard(handCard, game.currentPlayer());
                discard->setCardDrawn(pile.back());
                discard->setIsDrawCardFromDiscardPile(true);
                EXPECT_FALSE(game.isValidMove(*discard));
            }
        }
        const VNHGameMove& chosen = moves[rng() % moves.size()];
        if (chosen.isDrawCardFromDiscardPile()) ++played.discardDraws;
        // Read before the move, because applying it passes the turn and currentPlayer then names
        // the other seat.
        const int64_t totalBefore = game.currentPlayer()->currentScore();
        EXPECT_TRUE(game.applyGameMove(chosen, true));
        const VNHGameMove& applied = game.playLog().back();
        EXPECT_EQ(applied.updatedPlayerTotalScore() - totalBefore, applied.playerTotalScoreDifference());
        // The seat that just moved is now the one not on turn, and its live score must agree with
        // the logged one.
        EXPECT_EQ(game.nonCurrentPlayer()->currentScore(), applied.updatedPlayerTotalScore());
    }
    return played;
}

TEST(VNHGameStateRules, RandomLegalGamesFromManySeeds) {
    platform::LogCapture log;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        // Every 25th seed, 12 of the 300, tries all legal moves at each turn; the others try one
        // to keep the run short.
        const PlayedGame played = playRandomGame(seed * 7919U + 3U, seed % 25 == 0);
        const VNHGameState& game = *played.game;
        // Every move draws one card; only draws from the draw pile shorten it.
        EXPECT_EQ(game.playLog().size(), size_t(44 + played.discardDraws));
        EXPECT_TRUE(game.drawPile().empty());
        int64_t cardsInPlay = 0;
        for (const auto& seat : game.gamePlayers()) {
            // A move gives up one card and draws one, so each hand still has the 8 cards it was
            // dealt.
            EXPECT_EQ(seat->handCards().size(), 8u);
            int64_t total = 0;
            for (const auto& stack : seat->expeditions()) {
                // Adds the score up again from the laid cards, independently of the running total
                // the seat keeps.
                total += VNHExpeditionStack::expeditionValueForCards(stack.cards());
                cardsInPlay += int64_t(stack.cards().size());
            }
            EXPECT_EQ(seat->currentScore(), total);
            EXPECT_EQ(seat->scoreHistory().back(), total);
            cardsInPlay += int64_t(seat->handCards().size());
        }
        for (const auto& pile : game.expeditionDrawPiles()) cardsInPlay += int64_t(pile.size());
        // No card may be lost or doubled: 16 dealt and 44 in the draw pile make 60, now spread
        // over hands, expeditions and discard piles.
        EXPECT_EQ(cardsInPlay, 60);
        const auto& s0 = game.gamePlayers()[0]->scoreHistory();
        const auto& s1 = game.gamePlayers()[1]->scoreHistory();
        // Each seat's history begins with one entry for 0 and gains one for each of its own moves,
        // discards included, which explains the 2.
        EXPECT_EQ(s0.size() + s1.size(), game.playLog().size() + 2);
        // Stops at the first failing seed, so one fault does not repeat its messages for all the
        // others.
        if (::testing::Test::HasFailure()) break;
    }
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Writes every move of a random game as bytes, reads them back into a newly dealt game and
// compares the outcome. The bytes hold only the moves; the deal comes from using the same seed
// again.
TEST(VNHGameStateRules, APlayLogReplayedFromItsBytesRebuildsTheGame) {
    for (uint32_t seed : {0U, 1U, 87487277U, 123456U}) {
        const PlayedGame played = playRandomGame(seed, false);
        Bytes log;
        for (const auto& move : played.game->playLog()) {
            const Bytes bytes = move.binaryRepresentation();
            log.insert(log.end(), bytes.begin(), bytes.end());
        }
        auto replay = modeltest::dealtGame(seed);
        size_t refused = 0;
        // Each move is applied to the same game the enumeration was given. One refusal would put
        // all later moves in a wrong position, so refusals are counted and must stay at zero.
        VNHGameMove::enumeratePlayMovesFromData(log, *replay, 4, [&](VNHGameMove& move, bool&) {
            if (!replay->applyGameMove(move, true)) ++refused;
        });
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(snapshot(*replay), snapshot(*played.game)) << seed;
        // The same log but for the second line, which names the game's own UUID.
        auto withoutIdentity = [](const std::string& text) {
            // Cuts the text at its second line break, so the first line is left out as well. A
            // text with fewer than two line breaks would make substr throw.
            const size_t secondLineEnd = text.find('\n', text.find('\n') + 1);
            return text.substr(secondLineEnd);
        };
        EXPECT_EQ(withoutIdentity(replay->neatGameLogDescription()), withoutIdentity(played.game->neatGameLogDescription()));
    }
}

// The seat recorded in a move is not what decides who acts: card, expedition and turn are those of
// the seat to move. Undo has to follow the same rule, or it would take y5 back from the wrong
// seat.
TEST(VNHGameStateRules, ARecordedMoveOfTheWrongSeatStillActsOnTheCurrentSeatAndUndoesCleanly) {
    auto game = arranged(kPosition);
    const auto before = snapshot(*game);
    // Seat index 1 in the record, but seat 0 is to move.
    VNHGameMove move = makeMove(*game, {"y5", true, "wA"}, 1);
    ASSERT_TRUE(game->applyGameMove(move, true));
    EXPECT_EQ(identifiers(game->gamePlayers()[0]->expeditionStackForExpeditionType(0).cards()), "y4 y5");
    game->undoLastGameMove();
    EXPECT_EQ(snapshot(*game), before);
}

}  // namespace
