// The base persona's phases on small hand-made positions: colour
// desirability (A), move ratings (B) and the emoticon of the chosen move (C).
#include <gtest/gtest.h>

#include <set>

#include "ai/AiTestSupport.h"
#include "ai/VNHComputerPlayerBehaviour.h"
#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "platform/base/Random.h"

namespace {

using aitest::card;
using aitest::Table;

std::string describe(const VNHGameMove& move) {
    std::string text = move.cardPlayed() ? "P " + move.cardPlayed()->identifier() : "D " + move.cardDiscarded()->identifier();
    return text + " " + (move.isDrawCardFromDiscardPile() ? move.cardDrawn()->identifier() : "-");
}

const VNHComputerPlayerEvaluatedMove& entryFor(const VNHComputerPlayerPossibleMoves& moves, const std::string& what) {
    for (const auto& entry : moves.possibleMoves()) {
        if (describe(entry.gameMove()) == what) return entry;
    }
    ADD_FAILURE() << "no move " << what;
    static const VNHComputerPlayerEvaluatedMove none;
    return none;
}

// --- Phase A ---

struct DesirabilityCase {
    const char* name;
    Table table;
    uint8_t colour;
    float expected;
};

void PrintTo(const DesirabilityCase& c, std::ostream* os) { *os << c.name; }

class DesirabilityTest : public ::testing::TestWithParam<DesirabilityCase> {};

TEST_P(DesirabilityTest, RatesTheColour) {
    const auto& c = GetParam();
    auto game = aitest::makeGame(c.table);
    VNHComputerPlayerPossibleMoves moves(game);
    const auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    EXPECT_FLOAT_EQ(behaviour->colourDesirabilities(moves)[c.colour], c.expected);
}

constexpr const char* kFiller = "b2 b3 w2 w3 g2 g3";

INSTANTIATE_TEST_SUITE_P(
    Table, DesirabilityTest,
    ::testing::Values(
        // No yellow card: A2 -0.004, A3 -1.0 (negative potential), A7 -0.4; the
        // potential of -10 adds nothing in A8 (whole-number quotient).
        DesirabilityCase{"NoCardOfTheColour", {.hand0 = "b2 b3 b4 w2 w3 w4 g2 g3", .drawCount = 44}, 0, -0.604f},
        // A bet and the 5: A2 +0.006 - 1.2, A5 -0.1, A6 +0.0025, A8 +0.5 (34/34), A9 +0.01.
        DesirabilityCase{"ABetAndAFive", {.hand0 = std::string("yI y5 ") + kFiller, .drawCount = 44}, 0, 0.0185f},
        // Potential 25: A8 adds nothing, as 25/34 is 0 in whole numbers.
        DesirabilityCase{"AFiveAndANine", {.hand0 = std::string("y5 y9 ") + kFiller, .drawCount = 44}, 0, -0.7015f},
        // k = 60 > half with n < 20: A1 starts at 0.8 - 1.0; late penalties A10, A11.
        DesirabilityCase{"ALateSingleCard", {.hand0 = "y3 b2 b3 w2 w3 g2 g3 r2", .drawCount = 10}, 0, -2.1697442531585693f},
        // 10 + 6 + 4 reaches exactly 0: k stays 60.
        DesirabilityCase{"HandAddsUpToExactlyTwenty", {.hand0 = std::string("yA y6 y4 r2 ") + kFiller, .drawCount = 12}, 0,
                         -0.600440502166748f},
        DesirabilityCase{"HandAddsUpToTwentyOne", {.hand0 = std::string("yA y6 y5 r2 ") + kFiller, .drawCount = 12}, 0,
                         0.40612584352493286f},
        // Potential 45 - 20 - 25 = 0: ev = 0 costs 0.5 when calm...
        DesirabilityCase{"ZeroPotentialCalm",
                         {.hand0 = std::string("y5 ") + kFiller, .expeditions1 = "y6 y9 yA", .drawCount = 30}, 0,
                         -0.7620314359664917f},
        // ...and 1.0 under pressure (three playable blue cards, one draw each left).
        DesirabilityCase{"ZeroPotentialUnderPressure",
                         {.hand0 = "y5 b5 b6 b7 w2 w3 g2 g3", .expeditions0 = "b2", .expeditions1 = "y6 y9 yA", .drawCount = 4},
                         0, -3.3865184783935547f},
        DesirabilityCase{"ThreeBetsAndHighCards", {.hand0 = "yI yJ yK y7 y8 y9 b2 b3", .drawCount = 44}, 0, 1.402999997138977f},
        DesirabilityCase{"OpponentHoldsTwoBets",
                         {.hand0 = std::string("yI y4 y6 ") + kFiller, .expeditions1 = "yJ yK", .drawCount = 30}, 0,
                         1.068099856376648f},
        DesirabilityCase{"AnOpenedColourIsZero",
                         {.hand0 = "y5 b5 b6 b7 w2 w3 g2 g3", .expeditions0 = "b2", .drawCount = 4}, 1, 0.0f},
        // Three colours opened early against an opponent who opened none.
        DesirabilityCase{"ThreeOpenedEarly",
                         {.hand0 = "y5 y6 y7 b5 w5 g5 r5 r6", .expeditions0 = "b2 w2 g2", .drawCount = 30}, 0, -2.0f},
        DesirabilityCase{"TutorialWithFourOpened",
                         {.hand0 = "y5 y6 y7 b5 w5 g5 r5 r6",
                          .expeditions0 = "b2 w2 g2 r2",
                          .expeditions1 = "b3",
                          .drawCount = 20,
                          .tutorialType = TutorialTypeRead},
                         0, -2.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Phase B ---

struct RatingCase {
    const char* name;
    Table table;
    const char* move;
    double expected;
};

void PrintTo(const RatingCase& c, std::ostream* os) { *os << c.name; }

class RatingTest : public ::testing::TestWithParam<RatingCase> {};

TEST_P(RatingTest, RatesTheMove) {
    const auto& c = GetParam();
    auto game = aitest::makeGame(c.table);
    VNHComputerPlayerPossibleMoves moves(game);
    platform::srandom(1);
    std::make_shared<VNHComputerPlayerBehaviour>()->evaluatePossibleMoves(moves);
    EXPECT_EQ(entryFor(moves, c.move).evaluation(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RatingTest,
    ::testing::Values(
        // P3 200, P4 2000 (nothing skipped), P10 10 - 5/10 = 10.
        RatingCase{"PlayWithoutGap", {.hand0 = "y5 b3", .expeditions0 = "y4", .drawCount = 30, .keepOutOfDrawPile = "y"},
                   "P y5 -", 2210},
        // A 2 on bets: nothing skipped, but P4 wants more than a 2.
        RatingCase{"ATwoOnABet", {.hand0 = "y2 b3", .expeditions0 = "yI", .drawCount = 30, .keepOutOfDrawPile = "y"},
                   "P y2 -", 210},
        // The 5, 6 and 7 skipped: P3 13 * (-16 - 2) + 200; P8 an 8 on a 4 (4 + 8 <= 13) -1600.
        RatingCase{"PlaySkippingThreeCards",
                   {.hand0 = "y8 y6 b3", .hand1 = "y5", .expeditions0 = "y4", .drawPile = "y7", .drawCount = 30,
                    .keepOutOfDrawPile = "y"},
                   "P y8 -", -34 - 1600 + 10},
        // P8: a 10 on bets only, early: -20000; P10 for a 10: 10 - 1.
        RatingCase{"ATenOnBetsEarly", {.hand0 = "yA b3", .expeditions0 = "yI", .drawCount = 30, .keepOutOfDrawPile = "y"},
                   "P yA -", 200 + 2000 - 20000 + 9},
        RatingCase{"AnEightOnTwoAndThree",
                   {.hand0 = "y8 b3", .expeditions0 = "y2 y3", .drawCount = 30, .keepOutOfDrawPile = "y"}, "P y8 -",
                   200 + 2000 - 1600 + 10},
        RatingCase{"ANineOnTwoAndThree",
                   {.hand0 = "y9 b3", .expeditions0 = "y2 y3", .drawCount = 30, .keepOutOfDrawPile = "y"}, "P y9 -",
                   200 + 2000 + 10},
        // P8 looks at the early game only: an 8 on a 4 costs 1600 with 30
        // cards left and nothing with 8.
        RatingCase{"AnEightOnAFourEarly",
                   {.hand0 = "y8 b3", .expeditions0 = "y4", .drawCount = 30, .keepOutOfDrawPile = "y"}, "P y8 -",
                   200 + 2000 - 1600 + 10},
        RatingCase{"AnEightOnAFourLate",
                   {.hand0 = "y8 b3", .expeditions0 = "y4", .drawCount = 8, .keepOutOfDrawPile = "y"}, "P y8 -",
                   200 + 2000 + 10},
        // P5: the yellow 3 on the pile fits the expedition but not after the 6,
        // which skips it (P3 with the gap [3]).
        RatingCase{"PlayingAboveAUsefulDiscard",
                   {.hand0 = "y6 b3", .expeditions0 = "y2", .discards = "y3", .drawCount = 30, .keepOutOfDrawPile = "y"},
                   "P y6 -", 13 * (-18 - (-15)) + 200 - 800 + 10},
        // Neither seat can use the 4: D1 -500, D4 +6.
        RatingCase{"DiscardNobodyWants",
                   {.hand0 = "y4 b3", .expeditions0 = "y7", .expeditions1 = "y9", .drawCount = 30}, "D y4 -", -494},
        // Both seats could use it: -1700 + (10 - 5).
        RatingCase{"DiscardBothCouldUse",
                   {.hand0 = "y5 b3", .expeditions0 = "y2", .expeditions1 = "y3", .drawCount = 30}, "D y5 -", -1695},
        // Under pressure (two playable blue cards, one draw left each): D5 -5000.
        RatingCase{"DiscardUnderPressure",
                   {.hand0 = "y4 b5 b6", .expeditions0 = "y7 b2", .expeditions1 = "y9", .drawCount = 2}, "D y4 -",
                   -494 - 5000},
        // The last card of the draw pile: S1 +100000.
        RatingCase{"DrawingTheLastCard",
                   {.hand0 = "y4 b3", .expeditions0 = "y7", .expeditions1 = "y9", .drawCount = 1}, "D y4 -", 99506},
        // Taking a discard neither seat can use: T1 -600 on top of the discard's -494.
        RatingCase{"TakingAUselessDiscard",
                   {.hand0 = "y4 b3", .expeditions0 = "y7 g8", .expeditions1 = "y9 g9", .discards = "g5", .drawCount = 30},
                   "D y4 g5", -494 - 600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BaseRating, OpeningAColourFollowsItsDesirability) {
    // Three playable blue cards with two cards left: P2 -1000 and S2 -500.
    auto game = aitest::makeGame({.hand0 = "b2 b3 b4 y9", .expeditions0 = "y2", .drawCount = 4});
    VNHComputerPlayerPossibleMoves moves(game);
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    const double d = behaviour->colourDesirabilities(moves)[VNHExpeditionTypeBlue];
    behaviour->evaluatePossibleMoves(moves);
    EXPECT_EQ(entryFor(moves, "P b3 -").evaluation(), (d - 0.8) * 800 + 200 - 1000 + 10 - 500);
}

TEST(BaseRating, TakingAPlayableDiscardBelowThePlayedCardCostsMore) {
    // The 7 played over the 5 it takes: T1 -2200 (no pressure); T3 adds 300 to 799.
    auto game = aitest::makeGame({.hand0 = "y7 b3", .expeditions0 = "y3", .expeditions1 = "y8", .discards = "y5",
                                  .drawCount = 30, .keepOutOfDrawPile = "y"});
    VNHComputerPlayerPossibleMoves moves(game);
    platform::srandom(2);
    std::make_shared<VNHComputerPlayerBehaviour>()->evaluatePossibleMoves(moves);
    const double plain = entryFor(moves, "P y7 -").evaluation();
    const double taking = entryFor(moves, "P y7 y5").evaluation();
    EXPECT_GE(taking - plain, -2200 + 300);
    EXPECT_LE(taking - plain, -2200 + 799);
}

TEST(BaseRating, AnEarlyDiscardSwapAgainstAnOpponentWithoutExpeditionsCostsFiveThousand) {
    // G1, plus T1 -600 and T4 (the opponent could use anything) 300 to 499.
    auto game = aitest::makeGame({.hand0 = "y4 b6", .expeditions0 = "y7 w2 g8", .discards = "r2 g5", .drawCount = 30});
    VNHComputerPlayerPossibleMoves moves(game);
    platform::srandom(4);
    std::make_shared<VNHComputerPlayerBehaviour>()->evaluatePossibleMoves(moves);
    const double difference = entryFor(moves, "D y4 g5").evaluation() - entryFor(moves, "D y4 -").evaluation();
    EXPECT_GE(difference, -5000 - 600 + 300);
    EXPECT_LE(difference, -5000 - 600 + 499);
}

TEST(BaseRating, RatingsAreTheSameForTheSameGeneratorSeed) {
    auto game = aitest::makeGame({.hand0 = "y4 b6 w3 g2 r9 rA yI bJ", .hand1 = "y2 y3", .expeditions1 = "b2",
                                  .discards = "r2 g5 w9", .drawCount = 30});
    auto behaviour = std::make_shared<VNHComputerPlayerBehaviour>();
    auto ratings = [&] {
        VNHComputerPlayerPossibleMoves moves(game);
        platform::srandom(11);
        behaviour->evaluatePossibleMoves(moves);
        std::vector<std::pair<double, uint8_t>> list;
        for (const auto& entry : moves.possibleMoves()) list.emplace_back(entry.evaluation(), entry.gameMove().emoticonType());
        return list;
    };
    EXPECT_EQ(ratings(), ratings());
}

// --- Phase C ---

class EmoticonTest : public ::testing::Test {
protected:
    // Lets seat 1 make a first move (discarding lastDiscard, drawing from the
    // draw pile), so that seat 0 answers it.
    static std::shared_ptr<VNHGameState> afterOpponentMove(Table table, const char* lastDiscard) {
        table.current = 1;
        auto game = aitest::makeGame(table);
        auto move = game->proposedMoveForDiscardCard(card(lastDiscard), game->currentPlayer());
        game->addCardDrawnToMoveIfNecessary(*move);
        EXPECT_TRUE(game->applyGameMove(*move, true));
        return game;
    }

    // The emoticon the base persona gives the move after seeding the generator.
    static uint8_t emoticonFor(const std::shared_ptr<VNHGameState>& game, VNHGameMove move, unsigned seed) {
        VNHComputerPlayerPossibleMoves moves(game);
        platform::srandom(seed);
        std::make_shared<VNHComputerPlayerBehaviour>()->chooseEmoticonForMove(move, moves);
        return move.emoticonType();
    }
};

TEST_F(EmoticonTest, TheLastMovesTellTheScoreDifference) {
    // The opponent stands at -15 (red 5); two cards are left after its move.
    struct Case {
        const char* expeditions;
        int64_t difference;
        uint8_t emoticon;
    } const cases[] = {
        {"yA y9 y8 y7 y6 y4 y2", 41, VNHGameStateMoveEmoticonTongue},
        {"yA y9 y8 y7 y6 y5", 40, VNHGameStateMoveEmoticonSmile},
        {"y2 y4", 1, VNHGameStateMoveEmoticonSmile},
        {"y5", 0, VNHGameStateMoveEmoticonSurprised},
        {"y4", -1, VNHGameStateMoveEmoticonSad},
        {"bI bJ b2 wA w9", -40, VNHGameStateMoveEmoticonSad},
        {"bI bJ b2 wA w8", -41, VNHGameStateMoveEmoticonCry},
    };
    for (const auto& c : cases) {
        auto game = afterOpponentMove(
            {.hand0 = "g7 g8", .hand1 = "r9 g2", .expeditions0 = c.expeditions, .expeditions1 = "r5", .drawCount = 3}, "g2");
        ASSERT_EQ(game->drawPile().size(), 2u);
        ASSERT_EQ(game->gamePlayers()[0]->currentScore() - game->gamePlayers()[1]->currentScore(), c.difference)
            << c.expeditions;
        auto move = *game->proposedMoveForDiscardCard(card("g7"), game->currentPlayer());
        for (unsigned seed = 1; seed <= 5; ++seed) EXPECT_EQ(emoticonFor(game, move, seed), c.emoticon) << c.expeditions;
    }
}

TEST_F(EmoticonTest, TakingADiscardAtTheEndLeavesTheScoreUntold) {
    auto game = afterOpponentMove({.hand0 = "g7 g8", .hand1 = "r9 g2", .expeditions0 = "y5", .expeditions1 = "r5",
                                   .discards = "b4", .drawCount = 3},
                                  "g2");
    auto move = *game->proposedMoveForDiscardCard(card("g7"), game->currentPlayer());
    move.setCardDrawn(card("b4"));
    move.setIsDrawCardFromDiscardPile(true);
    std::set<uint8_t> seen;
    for (unsigned seed = 1; seed <= 40; ++seed) seen.insert(emoticonFor(game, move, seed));
    // Only the random wink (E8) remains.
    EXPECT_EQ(seen, (std::set<uint8_t>{VNHGameStateMoveEmoticonNone, VNHGameStateMoveEmoticonWink}));
}

TEST_F(EmoticonTest, TheBonusCardPokesOutTheTongueUnlessTheRandomWinkComes) {
    // The first move of a game: no last move, so E1 to E6 draw nothing and
    // E8's draw is the first of the generator.
    auto game = aitest::makeGame({.hand0 = "y9 b3", .expeditions0 = "y2 y3 y4 y5 y6 y7 y8", .drawCount = 30});
    auto move = *game->proposedMoveForPlayCard(card("y9"), game->currentPlayer());
    std::set<uint8_t> seen;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        platform::srandom(seed);
        const bool wink = platform::random() % 20 == 0;
        const uint8_t emoticon = emoticonFor(game, move, seed);
        EXPECT_EQ(emoticon, wink ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonTongue) << seed;
        seen.insert(emoticon);
    }
    EXPECT_EQ(seen.size(), 2u) << "the seeds should show both outcomes";
}

TEST_F(EmoticonTest, OvertakingTheOpponentSmilesOneTimeInTwo) {
    // The opponent stands at -5, between my -12 now and my -3 after the 9.
    // E5 draws, then E8 draws; no other rule draws.
    auto game = afterOpponentMove({.hand0 = "b9 y3", .hand1 = "r2 y2", .expeditions0 = "b5 b6 b7 b8 g2",
                                   .expeditions1 = "w5 wA", .drawCount = 30},
                                  "y2");
    ASSERT_EQ(game->gamePlayers()[0]->currentScore(), -12);
    ASSERT_EQ(game->gamePlayers()[1]->currentScore(), -5);
    auto move = *game->proposedMoveForPlayCard(card("b9"), game->currentPlayer());
    std::set<uint8_t> seen;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        platform::srandom(seed);
        const bool smile = platform::random() % 2 == 0;
        const bool wink = platform::random() % 20 == 0;
        const uint8_t expected =
            wink ? VNHGameStateMoveEmoticonWink : smile ? VNHGameStateMoveEmoticonSmile : VNHGameStateMoveEmoticonNone;
        const uint8_t emoticon = emoticonFor(game, move, seed);
        EXPECT_EQ(emoticon, expected) << seed;
        seen.insert(emoticon);
    }
    EXPECT_EQ(seen.size(), 3u) << "the seeds should show every outcome";
}

}  // namespace
