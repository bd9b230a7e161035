#include "ai/VNHComputerPlayerBehaviourOsgar1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "ai/PersonaTestSupport.h"

namespace {

using aitest::card;
using aitest::predicted;
using personatest::ratingOf;
using Osgar1 = VNHComputerPlayerBehaviourOsgar1;
using Stack = VNHAIPredictedExpeditionStack;

// "y3* y8 yA@0.34375": the cards in list order, * for a card that must stay,
// the probability when it is not 1.
std::string planText(const Stack& stack) {
    std::ostringstream text;
    text.precision(4);
    for (const auto& predicted : stack.cards()) {
        if (&predicted != &stack.cards().front()) text << " ";
        text << predicted->card()->identifier();
        if (!predicted->isRemovable()) text << "*";
        if (predicted->probability() != 1.0) text << "@" << predicted->probability();
    }
    return text.str();
}

// A game with 24 cards in the draw pile: H = 12 turns to plan for, and every
// unknown card weighs (12 − 1) / 32 = 0.34375, exact in binary, so that the
// plan's sums below are exact. Yellow is opened with the 3, blue with a bet.
aitest::Table plannerTable() {
    aitest::Table table;
    table.expeditions0 = "y3 bI";
    table.hand0 = "bJ b8 b9 bA y5 y8 w2 r7";
    table.expeditions1 = "y4 g2";
    table.hand1 = "y9 b6 g7 g8 w3 w4 r2 r3";
    table.discards = "y2 b2";
    table.drawPile = "y6 y7 yA b3 b4 b5 b7 g3 g4 g5 g6 g9 gA w5 w6 w7 w8 w9 wA r4 r5 r6 r8 r9";
    return table;
}

TEST(VNHComputerPlayerBehaviourOsgar1Tests, DrawExpectationByDrawPileCount) {
    const std::map<int64_t, double> expected = {
        {44, 21.0 / 52}, {20, 9.0 / 28}, {10, 4.0 / 18}, {5, 1.0 / 13}, {4, 1.0 / 12},
        {3, 0.0},        {2, 0.0},       {1, -1.0 / 9},  {0, -1.0 / 8},
    };
    for (const auto& [n, value] : expected) {
        EXPECT_EQ(Osgar1::oneCardDrawExpectationWithStackSize(n), value) << n;
        EXPECT_EQ(VNHComputerPlayerBehaviourOsgar2::oneCardDrawExpectationWithStackSize(n), value) << n;
    }
    EXPECT_EQ(Osgar1::oneCardDrawExpectationWithStackSize(44), 0.40384615384615385);
}

TEST(VNHComputerPlayerBehaviourOsgar1Tests, ProbabilityOfACardByWhereItLies) {
    auto game = aitest::makeGame(plannerTable());
    struct Case {
        const char* card;
        double probability;
        bool handOrOwn;
    };
    const Case cases[] = {
        {"b8", 1.0, true},       // own hand
        {"y3", 1.0, true},       // own expedition
        {"y4", 0.0, false},      // the opponent's expedition
        {"y9", 0.34375, false},  // the opponent's hand
        {"y2", 0.34375, false},  // a discard pile
        {"wA", 0.34375, false},  // the draw pile
        {"yK", 0.34375, false},  // out of the game: not told apart either
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Osgar1::probabilityForCard(card(c.card), *game), c.probability) << c.card;
        EXPECT_EQ(VNHComputerPlayerBehaviourOsgar2::probabilityForCard(card(c.card), *game), c.probability) << c.card;
        EXPECT_EQ(Osgar1::cardInHandOrOwnExpedition(card(c.card), *game), c.handOrOwn) << c.card;
    }
    // Always from the seat to move.
    auto table = plannerTable();
    table.current = 1;
    auto theirs = aitest::makeGame(table);
    EXPECT_EQ(Osgar1::probabilityForCard(card("y4"), *theirs), 1.0);
    EXPECT_EQ(Osgar1::probabilityForCard(card("y3"), *theirs), 0.0);
    EXPECT_EQ(Osgar1::probabilityForCard(card("b8"), *theirs), 0.34375);
}

// Every candidate fits into the 12 turns; the second blue bet pays for
// itself and is put in front. Green, white and red are not opened: no plan.
TEST(VNHComputerPlayerBehaviourOsgar1Tests, PlanOfASmallKnownState) {
    auto game = aitest::makeGame(plannerTable());
    const Osgar1::PlanResult result = Osgar1::planForGameState(*game);
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeYellow]),
              "y3* y8 y5 yA@0.3438 y9@0.3438 y7@0.3438 y6@0.3438");
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeBlue]),
              "bJ bI* bA b9 b8 b7@0.3438 b6@0.3438 b5@0.3438 b4@0.3438 b3@0.3438");
    for (uint8_t t : {VNHExpeditionTypeWhite, VNHExpeditionTypeGreen, VNHExpeditionTypeRed}) {
        EXPECT_TRUE(result.plan[t].cards().empty()) << int(t);
    }
    EXPECT_EQ(result.plan[VNHExpeditionTypeYellow].expectedScore(), 7.0);
    EXPECT_EQ(result.plan[VNHExpeditionTypeBlue].expectedScore(), 46.78125);
    EXPECT_EQ(result.current, 53.78125);
    EXPECT_EQ(result.plannedSum, 9.09375);
}

// With fewer turns the filling stops after the card that carries the sum
// past them, and a bet that would push better cards out stays out.
TEST(VNHComputerPlayerBehaviourOsgar1Tests, PlanIsLimitedToTheTurnsLeft) {
    aitest::Table table = plannerTable();
    table.drawPile = "y6 y7 yA b3 b4 b5 b7 g3 g4 g5 g6 g9";  // 12 cards: H = 6, unknown cards 0.25
    const Osgar1::PlanResult result = Osgar1::planForGameState(*aitest::makeGame(table));
    // Keys: bA 20, b9 18, b8 16, y8 8, y5 5, b7 3.5, b6 3, yA 2.5, b5 2.5, y9 2.25, ...
    // The sum passes 6 with y9 (6.25); the bet would cost b8, b7, b6, b5.
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeYellow]), "y3* y8 y5 yA@0.25 y9@0.25");
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeBlue]), "bI* bA b9 b8 b7@0.25 b6@0.25 b5@0.25");
    EXPECT_EQ(result.plannedSum, 6.25);
    EXPECT_EQ(result.current, 0.75 + 23);
}

TEST(VNHComputerPlayerBehaviourOsgar1Tests, PlanWithOneCardLeft) {
    // H = 0 and unknown cards weigh −1/9: the first card (a hand card, key
    // first with probability 1) is the only one planned...
    aitest::Table table = plannerTable();
    table.drawPile = "y6";
    auto result = Osgar1::planForGameState(*aitest::makeGame(table));
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeBlue]), "bI* bA");
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeYellow]), "y3*");
    // ... and without playable hand cards every hidden candidate is, as the
    // sum stays below 0. The negative weights turn the keys round (the low
    // cards first), and a hidden bet now raises the blue expectation.
    table.hand0 = "w2 w3 wK g7 g8 r7 rA r8";
    table.hand1 = "y9 b6 bJ b8 b9 bA y5 y8";
    table.drawPile = "y6";
    result = Osgar1::planForGameState(*aitest::makeGame(table));
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeYellow]), "y3* y5@-0.1111 y6@-0.1111 y8@-0.1111 y9@-0.1111");
    EXPECT_EQ(planText(result.plan[VNHExpeditionTypeBlue]), "bJ@-0.1111 bI* b6@-0.1111 b8@-0.1111 b9@-0.1111 bA@-0.1111");
}

// Trimming takes cards only from the ends of each sorted stack: the last
// numbered card or the first bet, whichever leaves the better score (the bet
// on a tie), weakest stacks first, until the plan fits the turns left.
TEST(VNHComputerPlayerBehaviourOsgar1Tests, TrimmingTable) {
    using Cards = std::vector<std::shared_ptr<VNHAIPredictedCard>>;
    struct Case {
        const char* what;
        Cards yellow;
        Cards blue;
        int64_t remaining;
        double result;
    };
    const Case cases[] = {
        {"the bet goes first, then the 3", {}, {predicted("bI", 0.5), predicted("b9", 1, false), predicted("b3", 1)}, 0,
         9 - 20},
        {"the bet goes and the plan fits", {}, {predicted("bI", 0.5), predicted("b9", 1, false), predicted("b3", 1)}, 1,
         12 - 20},
        {"a bet that pays stays; the 2 goes",
         {},
         {predicted("bI", 0.5), predicted("b9", 1, false), predicted("b8", 1, false), predicted("b7", 1, false),
          predicted("b6", 1, false), predicted("b2", 1)},
         1,
         1.5 * (30 - 20)},
        {"a laid card at the end and no bet in front: nothing goes",
         {},
         {predicted("b9", 0.5), predicted("b2", 1, false)},
         0,
         4.5 + 2 - 20},
        {"the weaker stack gives first and the stronger keeps its cards",
         {predicted("y5", 1)},
         {predicted("b9", 1, false), predicted("b8", 1, false), predicted("b7", 1, false), predicted("bA", 1)},
         1,
         0 + (34 - 20)},
        {"enough turns: nothing is trimmed", {predicted("y5", 1)}, {predicted("bA", 0.5)}, 2, -15 + -15},
    };
    for (const Case& c : cases) {
        Osgar1::Plan plan;
        plan[0].setCards(c.yellow);
        plan[1].setCards(c.blue);
        const std::string before = planText(plan[0]) + "|" + planText(plan[1]);
        EXPECT_EQ(Osgar1::evaluateExpeditions(plan, c.remaining), c.result) << c.what;
        EXPECT_EQ(planText(plan[0]) + "|" + planText(plan[1]), before) << "the given stacks stay: " << c.what;
    }
}

// The ratings of the planner on the small known state: one row per kind of move.
TEST(VNHComputerPlayerBehaviourOsgar1Tests, RatingsOfASmallKnownState) {
    auto game = aitest::makeGame(plannerTable());
    VNHComputerPlayerPossibleMoves moves(game);
    Osgar1 osgar;
    osgar.ratePossibleMovesCollection(moves, nullptr);
    using Case = personatest::RatingCase;
    const Case cases[] = {
        // Opened colour, nothing removable below: the plan keeps its score, +10.
        {"play y5", true, "y5", '-', 10},
        // Drops y5, y7, y6 from the yellow plan: 17.53125 − 20 − 7.
        {"play y8", true, "y8", '-', -2.46875 - 7},
        {"play y8, take the yellow 2 it cannot take", true, "y8", 'y', -2.46875 - 7 - 1},
        // A bet adds its colour's expected score; taking the blue 2 that the
        // bet's expedition can still take adds 1.
        {"play bJ", true, "bJ", '-', 46.78125},
        {"play bJ, take b2", true, "bJ", 'b', 46.78125 + 1},
        // Drops every removable blue card below the 10, the bet included.
        {"play bA", true, "bA", '-', -20 - 46.78125},
        // Taking a card of the colour played, below the played card: −1.
        {"play b8, take b2", true, "b8", 'b', (2 * 7.0 - 46.78125) - 1},
        // A new colour whose plan value is below current: −30 − 3 × 2 opened.
        {"play w2", true, "w2", '-', -36},
        {"play r7", true, "r7", '-', -36},
        // Discards weigh the value by the bets of the expeditions that could take it.
        {"discard y5", false, "y5", '-', -5 - 5},
        {"discard bJ", false, "bJ", '-', -10 - 10 * (2 + 1)},
        {"discard w2, take y2", false, "w2", 'y', -2 - 2 - 1},
        {"discard r7, take b2", false, "r7", 'b', -7 - 7 + 1},
        {"discard y8, take b2", false, "y8", 'b', -8 - 8 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ratingOf(moves, c.play, c.card, c.drawFrom), c.rating) << c.what;
    }
}

TEST(VNHComputerPlayerBehaviourOsgar1Tests, OpeningANewColourIsRatedByItsTrimmedPlan) {
    // Two cards left: one turn to plan for, and unknown cards weigh 0. No
    // colour is opened, so current is 0. Opening red with the 7 plans the
    // 10, 9 and 8 from the hand; the trimming cannot reach them past the 7
    // that must stay, so a = b = 7 + 8 + 9 + 10 − 20 = 14 and the rating is
    // 0.5 × (a − b) + 0.5 × (a − current) = 7.
    aitest::Table table;
    table.hand0 = "r7 r8 r9 rA y2 y3 b2 b3";
    table.hand1 = "g2 g3 g4 g5 g6 g7 g8 g9";
    table.drawPile = "w2 w3";
    auto game = aitest::makeGame(table);
    VNHComputerPlayerPossibleMoves moves(game);
    Osgar1().ratePossibleMovesCollection(moves, nullptr);
    EXPECT_EQ(ratingOf(moves, true, "r7"), 7);
    // From the 8: the 7 of B is the last numbered card and goes: a = b = 7.
    EXPECT_EQ(ratingOf(moves, true, "r8"), 3.5);
    // From the 9 or the 10 the plan's value falls below current: −30.
    EXPECT_EQ(ratingOf(moves, true, "r9"), -30);
    EXPECT_EQ(ratingOf(moves, true, "rA"), -30);
}

// A stand-in for the planner's rating that lets the choice and its
// look-ahead be watched: table ratings by move, answers rated by a second table.
class ScriptedOsgar : public Osgar1 {
public:
    std::function<double(const VNHGameMove&, bool lookAhead)> rate;
    aitest::Table table;
    mutable int copies = 0;
    mutable int ratings = 0;

    void ratePossibleMovesCollection(VNHComputerPlayerPossibleMoves& moves, std::vector<std::string>*) const override {
        ++ratings;
        const bool lookAhead = moves.gameState().get() != live.get();
        for (auto& entry : moves.possibleMoves()) entry.setEvaluation(rate(entry.gameMove(), lookAhead));
    }
    std::shared_ptr<VNHGameState> live;

protected:
    std::shared_ptr<VNHGameState> gameStateCopy(const VNHGameState&) const override {
        ++copies;
        return aitest::makeGame(table);
    }
};

TEST(VNHComputerPlayerBehaviourOsgar1Tests, ATakenCardThatTheBestAnswerDiscardsLosesTenEachTime) {
    aitest::Table table;
    table.hand0 = "y5 y6 b2 b3 w2 w3 g2 g3";
    table.hand1 = "r2 r3 r4 r5 r6 r7 r8 r9";
    table.discards = "rA";
    table.drawCount = 10;
    struct Case {
        double takeRating;  // play y5, take rA
        double pileRating;  // play y6 from the draw pile
        bool answerDiscards;
        const char* chosenPlay;
        int ratings;  // the live rating plus one per look-ahead pass
    };
    const Case cases[] = {
        {5, 0, true, "y6", 2},     // 5 → −5: the draw-pile move wins
        {25, 0, true, "y6", 4},    // 25 → 15 → 5 → −5: three passes
        {5, 0, false, "y5", 2},    // the answer keeps the card: taken
        {5, 5.5, true, "y6", 1},   // a draw-pile move is best: no look-ahead
    };
    for (const Case& c : cases) {
        ScriptedOsgar osgar;
        osgar.table = table;
        osgar.live = aitest::makeGame(table);
        osgar.rate = [&](const VNHGameMove& move, bool lookAhead) {
            if (lookAhead) {
                // In the copy the seat holds the red 10 instead of the yellow 5.
                EXPECT_FALSE(move.gamePlayer()->hasHandCard(card("y5")));
                EXPECT_TRUE(move.gamePlayer()->hasHandCard(card("rA")));
                if (move.cardDiscarded() == card("rA")) return c.answerDiscards ? 100.0 : -100.0;
                return 0.0;
            }
            if (move.cardPlayed() == card("y5") && move.cardDrawn() == card("rA")) return c.takeRating;
            if (move.cardPlayed() == card("y6") && !move.isDrawCardFromDiscardPile()) return c.pileRating;
            return -1000.0;
        };
        auto controller = aitest::controllerFor(osgar.live);
        const auto chosen = osgar.calculateMoveForCurrentPlayerInGameFlowController(*controller);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->cardPlayed(), card(c.chosenPlay)) << c.takeRating;
        EXPECT_EQ(osgar.ratings, c.ratings) << c.takeRating;
        EXPECT_EQ(osgar.copies, c.ratings > 1 ? 1 : 0) << "one copy serves every pass";
    }
}

TEST(VNHComputerPlayerBehaviourOsgar1Tests, TheLookAheadCopyIsTheGameReadBackFromItsRecord) {
    personatest::registerPersonas();
    aitest::ScopedComputerPlayers players;
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(4711);
    game->setupForStartOfRound();
    game->gamePlayers()[0]->setPlayer(players.record("AI:T1"));
    game->gamePlayers()[1]->setPlayer(players.record("AI:M1"));
    // A few moves: each seat discards its first card, taking the other seat's discard when it can.
    for (int i = 0; i < 6; ++i) {
        const auto seat = game->currentPlayer();
        auto move = game->proposedMoveForDiscardCard(seat->handCards().front(), seat);
        ASSERT_TRUE(move.has_value());
        game->addCardDrawnToMoveIfNecessary(*move);
        ASSERT_TRUE(game->applyGameMove(*move, true));
    }
    class CopyingOsgar : public Osgar1 {
    public:
        using Osgar1::gameStateCopy;
    } osgar;
    auto copy = osgar.gameStateCopy(*game);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy.get(), game.get());
    EXPECT_EQ(copy->currentPlayer()->playerIndex(), game->currentPlayer()->playerIndex());
    EXPECT_EQ(aitest::identifiers(copy->drawPile()), aitest::identifiers(game->drawPile()));
    for (size_t seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(aitest::identifiers(copy->gamePlayers()[seat]->handCards()),
                  aitest::identifiers(game->gamePlayers()[seat]->handCards()));
    }
    for (uint8_t t = 0; t < VNHExpeditionTypeCount; ++t) {
        EXPECT_EQ(aitest::identifiers(copy->expeditionDrawPiles()[t]), aitest::identifiers(game->expeditionDrawPiles()[t]));
    }
}

// The last moves' emoticon follows the score difference only. The own
// score is 0; the opponent's expeditions make the difference.
TEST(VNHComputerPlayerBehaviourOsgar1Tests, LastMoveEmoticonFollowsTheScoreDifference) {
    struct Case {
        const char* opponentExpeditions;
        int64_t diff;
        uint8_t emoticon;
    };
    const Case cases[] = {
        {"rI r2 r3 y2 y3 y5 y9", 31, VNHGameStateMoveEmoticonTongue},
        {"rI r2 r3", 30, VNHGameStateMoveEmoticonSmile},
        {"r2 r3 r5 r9", 1, VNHGameStateMoveEmoticonSmile},
        {"r2 r3 r4 r5 r6", 0, VNHGameStateMoveEmoticonSurprised},
        {"r2 r3 r4 r5 r7", -1, VNHGameStateMoveEmoticonSad},
        {"rI r5 r6 r7 r8 r9", -30, VNHGameStateMoveEmoticonSad},
        {"rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y7", -31, VNHGameStateMoveEmoticonAngry},
    };
    Osgar1 osgar;
    for (const Case& c : cases) {
        for (const char* pile : {"g2", "g2 g3"}) {
            aitest::Table table;
            table.hand0 = "b2 b3";
            table.expeditions1 = c.opponentExpeditions;
            table.drawPile = pile;
            auto game = aitest::makeGame(table);
            ASSERT_EQ(game->gamePlayers()[1]->currentScore(), -c.diff) << c.opponentExpeditions;
            auto move = game->proposedMoveForDiscardCard(card("b2"), game->currentPlayer());
            ASSERT_TRUE(move.has_value());
            move->setEmoticonType(VNHGameStateMoveEmoticonHeart);
            osgar.chooseEmoticonForMove(*move, 1.0, *game, int64_t(game->drawPile().size()));
            EXPECT_EQ(move->emoticonType(), c.emoticon) << c.diff << " with " << pile;
        }
    }
}

// Called through the kernel (a base reference), the emoticon phase is still
// Osgar's: its last-move face from the score difference, its rating read from
// the list (a negative one may draw an angry face, so only ratings >= 0 here).
TEST(VNHComputerPlayerBehaviourOsgar1Tests, TheEmoticonPhaseThroughTheKernelIsOsgarsOwn) {
    struct Case {
        const char* opponentExpeditions;
        uint8_t emoticon;
    };
    const Case cases[] = {
        {"rI r2 r3 y2 y3 y5 y9", VNHGameStateMoveEmoticonTongue},
        {"r2 r3 r4 r5 r6", VNHGameStateMoveEmoticonSurprised},
        {"rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y7", VNHGameStateMoveEmoticonAngry},
    };
    Osgar1 osgar;
    const VNHComputerPlayerBehaviour& kernel = osgar;
    for (const Case& c : cases) {
        for (double rating : {0.0, 3.5}) {
            aitest::Table table;
            table.hand0 = "b2 b3";
            table.expeditions1 = c.opponentExpeditions;
            table.drawPile = "g2";
            auto game = aitest::makeGame(table);
            VNHComputerPlayerPossibleMoves moves(game);
            auto move = game->proposedMoveForDiscardCard(card("b2"), game->currentPlayer());
            ASSERT_TRUE(move.has_value());
            for (auto& entry : moves.possibleMoves()) entry.setEvaluation(rating);
            move->setEmoticonType(VNHGameStateMoveEmoticonHeart);
            kernel.chooseEmoticonForMove(*move, moves);
            EXPECT_EQ(move->emoticonType(), c.emoticon) << c.opponentExpeditions << " rated " << rating;
        }
    }
}

TEST(VNHComputerPlayerBehaviourOsgar1Tests, FarBehindLateCheerfulFacesAreCleared) {
    aitest::Table table;
    table.hand0 = "b2 b3";
    table.expeditions1 = "rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y7";  // 31 ahead of me
    table.discards = "g4";
    table.drawCount = 9;
    Osgar1 osgar;
    const std::pair<uint8_t, uint8_t> rows[] = {
        {VNHGameStateMoveEmoticonSmile, VNHGameStateMoveEmoticonNone},
        {VNHGameStateMoveEmoticonWink, VNHGameStateMoveEmoticonNone},
        {VNHGameStateMoveEmoticonTongue, VNHGameStateMoveEmoticonNone},
        {VNHGameStateMoveEmoticonHeart, VNHGameStateMoveEmoticonHeart},
    };
    for (const auto& [given, left] : rows) {
        // 31 behind with 9 cards left: more than 4 × 20? No, so no angry face
        // may come on top; a positive rating draws no angry face either.
        auto game = aitest::makeGame(table);
        auto move = game->proposedMoveForDiscardCard(card("b2"), game->currentPlayer());
        ASSERT_TRUE(move.has_value());
        move->setEmoticonType(given);
        osgar.chooseEmoticonForMove(*move, 1.0, *game, 9);
        EXPECT_EQ(move->emoticonType(), left) << int(given);
        // With 10 cards left the rule does not apply.
        move->setEmoticonType(given);
        osgar.chooseEmoticonForMove(*move, 1.0, *game, 10);
        EXPECT_EQ(move->emoticonType(), given) << int(given);
    }
    // Taking a card from a discard pile keeps the rating's face even at the end.
    table.drawCount = 1;
    table.expeditions1 = "";
    auto game = aitest::makeGame(table);
    auto move = game->proposedMoveForDiscardCard(card("b2"), game->currentPlayer());
    move->setCardDrawn(card("g4"));
    move->setIsDrawCardFromDiscardPile(true);
    move->setEmoticonType(VNHGameStateMoveEmoticonWink);
    osgar.chooseEmoticonForMove(*move, 1.0, *game, 1);
    EXPECT_EQ(move->emoticonType(), VNHGameStateMoveEmoticonWink);
}

}  // namespace

namespace {

class Osgar1GameTest : public personatest::PersonaGameTest {};

// The look-ahead makes game states, whose identifiers would reseed random()
// from the clock: a seeded game must still play the same every time.
TEST_F(Osgar1GameTest, TheSameSeedPlaysTheSameGameDespiteTheLookAhead) {
    auto movesOf = [](const VNHHeadlessGameController& controller) {
        return controller.gameFlowController()->gameState()->binaryPlayLogRepresentation();
    };
    for (uint32_t seed : {5u, 6u}) {
        const Bytes first = movesOf(*play("AI:T1", "AI:M1", seed));
        const Bytes second = movesOf(*play("AI:T1", "AI:M1", seed));
        EXPECT_EQ(first, second) << seed;
    }
}

}  // namespace
