/*
 * Checks the list of moves open to the current seat and the questions a persona asks when rating
 * them. Building the object from a position fills the list: first the plays, then the discards,
 * each combined with the draws it allows and rated 0. A caller then sets ratings on the entries,
 * and the best-move calls sort that same list in place and choose among the entries at its top.
 * The remaining tests cover the helpers for ratings: gaps between cards, expedition values,
 * chances of drawing a card, and option filters. Positions are written as short card texts, where
 * I, J and K are bets and A counts 10.
 */
#include "ai/VNHComputerPlayerPossibleMoves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "ai/AiTestSupport.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"

namespace {

using aitest::card;
using aitest::cards;
using aitest::identifiers;
using aitest::Table;
using Moves = VNHComputerPlayerPossibleMoves;

// "P y8 y2": plays y8 and takes y2 from its discard pile; "D g6 -": discards
// g6 and draws from the draw pile.
std::string describeMove(const VNHGameMove& move) {
    // A move has either a played or a discarded card, so a missing played card means a discard.
    std::string text = move.cardPlayed() ? "P " + move.cardPlayed()->identifier() : "D " + move.cardDiscarded()->identifier();
    if (move.isDrawCardFromDiscardPile()) return text + " " + move.cardDrawn()->identifier();
    // The word "named" marks a draw from the draw pile that already carries its card; the lists
    // tested here leave that card empty.
    return text + (move.cardDrawn() ? " named " + move.cardDrawn()->identifier() : " -");
}

std::vector<std::string> describeMoves(const std::vector<VNHComputerPlayerEvaluatedMove>& moves) {
    std::vector<std::string> texts;
    for (const auto& entry : moves) texts.push_back(describeMove(entry.gameMove()));
    return texts;
}

// Yellow stands at 7, so y5 cannot be played but can be discarded: seven plays and eight discards
// make 15 moves. Within both groups the order follows the hand.
TEST(PossibleMoves, WithoutDiscardsEachPlayableCardIsPlayedAndEachHandCardDiscardedFromTheDrawPile) {
    auto game = aitest::makeGame({.hand0 = "y5 y8 b3 w2 gI r9 rA b4",
                                  .hand1 = "y2 y3 y4 y6 b2 b5 b6 b7",
                                  .expeditions0 = "y7",
                                  .drawCount = 30});
    Moves moves(game);
    EXPECT_EQ(identifiers(moves.allPlayableCards()), "y8 b3 w2 gI r9 rA b4");
    EXPECT_EQ(describeMoves(moves.possibleMoves()),
              (std::vector<std::string>{"P y8 -", "P b3 -", "P w2 -", "P gI -", "P r9 -", "P rA -", "P b4 -", "D y5 -",
                                        "D y8 -", "D b3 -", "D w2 -", "D gI -", "D r9 -", "D rA -", "D b4 -"}));
    for (const auto& entry : moves.possibleMoves()) {
        EXPECT_EQ(entry.evaluation(), 0.0);
        EXPECT_EQ(entry.gameMove().moveNumber(), 1);
        EXPECT_EQ(entry.gameMove().gamePlayer(), game->currentPlayer());
        EXPECT_EQ(entry.gameMove().emoticonType(), VNHGameStateMoveEmoticonNone);
        EXPECT_EQ(entry.isPlaying(), !entry.isDiscarding());
        EXPECT_TRUE(entry.isDrawingFromPile());
    }
}

// For one hand card the draws run through the discard piles by colour and end with the draw pile.
// Discarding y8 would cover y2, so that take is missing, while playing y8 allows it. That gives 2
// × 3 plays and 2 × 2 discards, ten moves in all. A take need not be playable: y2 is offered
// although yellow stands at 7.
TEST(PossibleMoves, PlaysTakeEveryDiscardButDiscardsNeverTakeTheirOwnColour) {
    auto game = aitest::makeGame({.hand0 = "y8 g6",
                                  .hand1 = "b2 b3",
                                  .expeditions0 = "y7",
                                  .discards = "y2 g5",
                                  .drawCount = 20});
    Moves moves(game);
    EXPECT_EQ(describeMoves(moves.possibleMoves()),
              (std::vector<std::string>{"P y8 y2", "P y8 g5", "P y8 -", "P g6 y2", "P g6 g5", "P g6 -", "D y8 g5",
                                        "D y8 -", "D g6 y2", "D g6 -"}));
    const auto& taking = moves.possibleMoves()[0];
    EXPECT_TRUE(taking.isDrawingFromTable());
    EXPECT_FALSE(taking.isDrawingFromPile());
}

// Seat 1 is to move, so its two cards are listed and y8 of seat 0 does not appear.
TEST(PossibleMoves, ListsTheMovesOfTheCurrentSeat) {
    auto game = aitest::makeGame({.hand0 = "y8", .hand1 = "b2 b3", .drawCount = 10, .current = 1});
    Moves moves(game);
    EXPECT_EQ(moves.gamePlayer(), game->gamePlayers()[1]);
    EXPECT_EQ(describeMoves(moves.possibleMoves()), (std::vector<std::string>{"P b2 -", "P b3 -", "D b2 -", "D b3 -"}));
}

// The card asked about need not be in the hand; one row asks for y4, which lies nowhere in its
// table.
struct GapCase {
    const char* name;
    Table table;
    const char* card;
    // True leaves bets out of the gap; false lets them count as cards below the first number of an
    // expedition without numbers.
    bool stripBets;
    const char* expected;
};

// Found by GoogleTest through its name, so that a failing row is shown by its name and not as raw
// bytes.
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class GapTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(GapTest, CollectsTheCardsTheMoveWouldSkip) {
    const GapCase& c = GetParam();
    auto game = aitest::makeGame(c.table);
    Moves moves(game);
    EXPECT_EQ(identifiers(moves.availableCardsInGapToCard(card(c.card), c.stripBets)), c.expected);
}

// The expected texts also fix the order: opponent's hand, own hand, draw pile, discard pile. In
// the row with bets this puts yI from the draw pile before y4 from the discards. The last argument
// turns the row name into part of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GapTest,
    ::testing::Values(
        // Top 4: the 5, 6 and 7 wherever they lie (opponent's hand, own hand,
        // draw pile, in that order); the 3 on the discard pile lies below.
        GapCase{"AboveTheTop", {.hand0 = "y6 y8", .hand1 = "y5", .expeditions0 = "y4", .discards = "y3", .drawPile = "y7"},
                "y8", true, "y5 y6 y7"},
        GapCase{"EmptyExpeditionWithoutBets",
                {.hand0 = "y3 y5", .hand1 = "y2", .discards = "y4", .drawPile = "yI"}, "y5", true, "y2 y3 y4"},
        GapCase{"EmptyExpeditionWithBets",
                {.hand0 = "y3 y5", .hand1 = "y2", .discards = "y4", .drawPile = "yI"}, "y5", false, "y2 y3 yI y4"},
        GapCase{"BetsOnlyExpeditionCountsAsEmpty",
                {.hand0 = "y3 yK", .hand1 = "yJ", .expeditions0 = "yI", .drawPile = "y2"}, "y4", false, "yJ y3 yK y2"},
        GapCase{"ABetHasNoGap", {.hand0 = "yI y3", .hand1 = "y2"}, "yI", false, ""},
        // Laid cards, the opponent's included, never belong to a gap.
        GapCase{"LaidCardsAreNoGap", {.hand0 = "y9", .expeditions0 = "y2 y3", .expeditions1 = "y5 y6", .drawPile = "y8"},
                "y9", true, "y8"},
        GapCase{"OtherColoursAreNoGap", {.hand0 = "y9 b5", .hand1 = "g4", .drawPile = "r3"}, "y9", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawable cards come from the draw pile, the opponent's hand and the discards, so y5 is missing
// from the gap below y8 although it lies there. The own hand has a separate question.
TEST(PossibleMoves, DrawableGapsLeaveTheOwnHandOutAndLookAbove) {
    auto game = aitest::makeGame(
        {.hand0 = "y5 y8", .hand1 = "y9 y3", .discards = "y2 y6", .drawPile = "y4 y7 yA", .keepOutOfDrawPile = "y"});
    Moves moves(game);
    // Draw pile, then the opponent's hand, then the discard pile of the colour.
    EXPECT_EQ(identifiers(moves.drawableCardsInGapToCard(card("y8"), true)), "y4 y7 y3 y2 y6");
    EXPECT_EQ(identifiers(moves.drawableCardsInGapAfterCard(card("y5"), true)), "y7 yA y9 y6");
    EXPECT_EQ(identifiers(moves.drawableCardsOnHandInGapAfterCard(card("y5"), true)), "y8");
    // Sums what lies above y5: 7, 10, 9 and 6 still to be drawn plus the own 8, which makes 40.
    EXPECT_EQ(moves.futurePotentialOfCard(card("y5"), true), 7 + 10 + 9 + 6 + 8);
}

// The value is the sum of the numbers less 20, times one more than the number of bets, plus 20 for
// eight cards. The bonus is not multiplied: two bets with 2 to 7 give (27 - 20) * 3 + 20 = 41.
// Without bets drops the factor, yet the bets still count towards the eight cards, giving 27. An
// empty array is worth 0 and not -20.
TEST(PossibleMoves, ValueOfCardArrays) {
    struct Case {
        const char* cards;
        int64_t value;
        int64_t withoutBets;
    } const cases[] = {
        {"", 0, 0},
        {"y2 y3 y4 y5 y6 y7 y8 y9", 44, 44},  // 44 - 20, and 20 for eight cards
        {"yI y4", (4 - 20) * 2, 4 - 20},
        {"yI yJ yK y8 y9 yA", (27 - 20) * 4, 27 - 20},
        {"yI yJ y2 y3 y4 y5 y6 y7", (27 - 20) * 3 + 20, 27 - 20 + 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Moves::valueOfCardArray(cards(c.cards)), c.value) << c.cards;
        EXPECT_EQ(Moves::valueOfCardArrayWithoutBets(cards(c.cards)), c.withoutBets) << c.cards;
    }
}

TEST(PossibleMoves, ExpeditionQuestions) {
    auto game = aitest::makeGame({.hand0 = "b2", .hand1 = "b3", .expeditions0 = "yI yJ y4", .expeditions1 = "w5"});
    Moves moves(game);
    const VNHGamePlayer& me = *game->gamePlayers()[0];
    const VNHGamePlayer& opp = *game->gamePlayers()[1];
    EXPECT_TRUE(moves.expeditionStarted(VNHExpeditionTypeYellow, me));
    EXPECT_FALSE(moves.expeditionStarted(VNHExpeditionTypeWhite, me));
    EXPECT_TRUE(moves.expeditionStarted(VNHExpeditionTypeWhite, opp));
    EXPECT_EQ(moves.multiplicatorOfExpedition(VNHExpeditionTypeYellow, me), 3);
    // A colour with no laid card gives 0, not 1, even though b2 is in the hand. One laid number
    // without bets, like the opponent's white 5, gives 1.
    EXPECT_EQ(moves.multiplicatorOfExpedition(VNHExpeditionTypeBlue, me), 0);
    EXPECT_EQ(moves.multiplicatorOfExpedition(VNHExpeditionTypeWhite, opp), 1);
    EXPECT_EQ(moves.valueOfExpedition(VNHExpeditionTypeYellow, me), (4 - 20) * 3);
    EXPECT_EQ(moves.possiblePointsPlayingThisCard(card("y5"), me), 0);
}

TEST(PossibleMoves, ChancesOfTheNextTurn) {
    auto game = aitest::makeGame(
        {.hand0 = "y5 y8 b2 b3", .hand1 = "y9 y3", .discards = "g2 g3 g4 r5", .drawPile = "w2 w3 w4 w5"});
    Moves moves(game);
    // The hidden pool: two hand cards of the opponent and four in the draw pile.
    EXPECT_DOUBLE_EQ(moves.probabilityForSpecificCardDrawingFromPileInNextTurn(card("y9")), 1.0 / 6);
    EXPECT_DOUBLE_EQ(moves.probabilityForSpecificCardDrawingFromPileInNextTurn(card("w4")), 1.0 / 6);
    // A card in the own hand is not part of the hidden pool, so its chance is 0.
    EXPECT_EQ(moves.probabilityForSpecificCardDrawingFromPileInNextTurn(card("y5")), 0.0);
    // One of the four own hand cards. A card in the opponent's hand gives 0, as y9 shows below.
    EXPECT_DOUBLE_EQ(moves.probabilityForSpecificCardDrawingFromHandInNextTurn(card("b2")), 0.25);
    EXPECT_EQ(moves.probabilityForSpecificCardDrawingFromHandInNextTurn(card("y9")), 0.0);
    // The position in the pile from the bottom, one more for a pile of one card.
    EXPECT_EQ(moves.probabilityForSpecificCardDrawingFromTableInNextTurn(card("g2")), 0.0);
    // Despite the name this is no probability and can exceed 1: g4 lies above two cards in its
    // pile and gives 2, the lone r5 gives 0 + 1.
    EXPECT_EQ(moves.probabilityForSpecificCardDrawingFromTableInNextTurn(card("g4")), 2.0);
    EXPECT_EQ(moves.probabilityForSpecificCardDrawingFromTableInNextTurn(card("r5")), 1.0);
    EXPECT_EQ(moves.probabilityForSpecificCardDrawingFromTableInNextTurn(card("w2")), 0.0);
    // The chances of the single cards are added up: y9 and w2 are hidden and give 1/6 each, y5 in
    // the own hand adds nothing.
    EXPECT_DOUBLE_EQ(moves.probabilityForOneCardOfArrayFromPileInNextTurn(cards("y9 w2 y5")), 2.0 / 6);
    EXPECT_DOUBLE_EQ(moves.probabilityForOneCardOfArrayFromHandInNextTurn(cards("b2 b3 y9")), 0.5);
    // Added up in the same way: 1 for g3, 2 for g4 and 1 for the single r5.
    EXPECT_DOUBLE_EQ(moves.probabilityForOneCardOfArrayFromTableInNextTurn(cards("g3 g4 r5")), 4.0);
}

class FilterTest : public ::testing::Test {
protected:
    // Ten moves: six plays (three without a discard), four discards; draws
    // from the draw pile leave the drawn card empty.
    std::shared_ptr<VNHGameState> game = aitest::makeGame(
        {.hand0 = "y8 g6", .hand1 = "b2 b3", .expeditions0 = "y7", .discards = "y2 g5", .drawCount = 20});
    // Built from the member above, so the game must stay declared first; members are initialised
    // in the order of declaration.
    Moves moves{game};
};

// Option bits are joined by "and": 1 keeps the plays, 2 the discards, and 3 asks for both at once
// and finds nothing. Bit 4 matches no move in this position, with or without 8. Bit 8 excludes
// none of them here, so 1 | 8 still gives six.
TEST_F(FilterTest, AllMovesWithOptions) {
    struct Case {
        int64_t options;
        size_t count;
    } const cases[] = {{0, 10}, {1, 6}, {2, 4}, {3, 0}, {4, 0}, {8, 10}, {12, 0}, {1 | 8, 6}, {2 | 8, 4}};
    for (const auto& c : cases) EXPECT_EQ(moves.allMovesWithOptions(c.options).size(), c.count) << c.options;
    for (VNHComputerPlayerEvaluatedMove* entry : moves.allMovesWithOptions(2)) EXPECT_TRUE(entry->isDiscarding());
}

// The card is matched as the hand card of a move. In list order y8 is played in entries 0 to 2 and
// discarded in 6 and 7, and options 1 and 2 narrow that to one of the groups. The options do not
// act as in the list filter above: 4 changes the same entries as 0, and 8 changes none.
TEST_F(FilterTest, ChangeEvaluationForCard) {
    struct Case {
        int64_t options;
        std::vector<double> expected;  // in list order
    } const cases[] = {
        {0, {5, 5, 5, 0, 0, 0, 5, 5, 0, 0}},
        {1, {5, 5, 5, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0, 5, 5, 0, 0}},
        {4, {5, 5, 5, 0, 0, 0, 5, 5, 0, 0}},  // no move names the draw pile's top
        {8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A new list for each row, so that ratings set by one row cannot show up in the next.
        Moves fresh(game);
        fresh.changeEvaluationForCard(card("y8"), 5, c.options);
        std::vector<double> ratings;
        for (const auto& entry : fresh.possibleMoves()) ratings.push_back(entry.evaluation());
        EXPECT_EQ(ratings, c.expected) << c.options;
    }
}

class BestMoveTest : public ::testing::Test {
protected:
    // Gives the list's first entries the ratings, in order, and drops the rest.
    void rate(const std::vector<double>& ratings) {
        auto& list = moves.possibleMoves();
        ASSERT_GE(list.size(), ratings.size());
        // Unrated entries would stay at 0 and join the sorting, for instance above a rating of -1.
        list.resize(ratings.size());
        for (size_t i = 0; i < ratings.size(); ++i) list[i].setEvaluation(ratings[i]);
        names.clear();
        // Taken before any best-move call, since those reorder the list; names[i] therefore
        // belongs to ratings[i].
        for (const auto& entry : list) names.push_back(describeMove(entry.gameMove()));
    }

    std::shared_ptr<VNHGameState> game = aitest::makeGame(
        {.hand0 = "y8 g6 b2 w4", .hand1 = "b3", .discards = "r2", .drawCount = 20});
    Moves moves{game};
    std::vector<std::string> names;  // before sorting
    const double nan = std::numeric_limits<double>::quiet_NaN();
};

TEST_F(BestMoveTest, EqualTopRatingsAreChosenAtRandomAndNothingBelowThem) {
    rate({3.0, 12.5, 12.5});
    const auto best = moves.bestMoves();
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(describeMove(best[0].gameMove()), names[1]);
    EXPECT_EQ(describeMove(best[1].gameMove()), names[2]);
    platform::srandom(3);
    std::set<std::string> chosen;
    // Both top entries must turn up within 64 picks, and the entry rated 3 must not. The seed
    // above makes the run repeatable.
    for (int i = 0; i < 64; ++i) chosen.insert(describeMove(*moves.bestMove()));
    EXPECT_EQ(chosen, (std::set<std::string>{names[1], names[2]}));
}

// The order must be stable: the two 7s keep places 1 and 4 and the two 3s places 0 and 3, which
// gives 1, 4, 0, 3, 2.
TEST_F(BestMoveTest, SortsHighestFirstAndKeepsTheListOrderAmongEquals) {
    rate({3, 7, -1, 3, 7});
    moves.bestMoves();
    std::vector<std::string> sorted;
    for (const auto& entry : moves.possibleMoves()) sorted.push_back(describeMove(entry.gameMove()));
    EXPECT_EQ(sorted, (std::vector<std::string>{names[1], names[4], names[0], names[3], names[2]}));
}

// NaN sorts before any number, and the two NaN entries keep their order. The best run takes
// entries equal to the first, but NaN does not equal even another NaN, so the run ends after one
// entry.
TEST_F(BestMoveTest, ANaNRatingComesFirstAndFormsARunOfItsOwn) {
    rate({1.0, nan, 5.0, nan});
    const auto best = moves.bestMoves();
    ASSERT_EQ(best.size(), 1u);
    EXPECT_TRUE(std::isnan(best[0].evaluation()));
    EXPECT_EQ(describeMove(best[0].gameMove()), names[1]);
    EXPECT_TRUE(std::isnan(moves.possibleMoves()[1].evaluation()));
    EXPECT_EQ(moves.possibleMoves()[2].evaluation(), 5.0);

    // Opened after the call above, so the captured text comes from bestEvaluatedMove. With a
    // single entry in the run, its choice does not depend on the generator.
    platform::LogCapture log;
    const auto evaluated = moves.bestEvaluatedMove();
    ASSERT_TRUE(evaluated.has_value());
    EXPECT_TRUE(std::isnan(evaluated->evaluation()));
    EXPECT_EQ(describeMove(evaluated->gameMove()), names[1]);
    EXPECT_TRUE(log.contains("This should not happen: At least evaluation is faulty (maybe inf or nan) ("));
}

TEST_F(BestMoveTest, BestEvaluatedMoveIsAnEntryOfTheTopRating) {
    rate({2.0, 9.0, 9.0, 4.0});
    platform::LogCapture log;
    platform::srandom(5);
    std::set<std::string> chosen;
    for (int i = 0; i < 64; ++i) {
        const auto entry = moves.bestEvaluatedMove();
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->evaluation(), 9.0);
        chosen.insert(describeMove(entry->gameMove()));
    }
    EXPECT_EQ(chosen.size(), 2u);
    // Ordinary ratings must not bring up the message about a faulty evaluation.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BestMoveTest, AnEmptyListHasNoBestMove) {
    // With no entries there is no first rating to compare with and nothing to pick at random, so
    // the calls answer with an empty list or no value.
    moves.possibleMoves().clear();
    EXPECT_TRUE(moves.bestMoves().empty());
    EXPECT_FALSE(moves.bestMove().has_value());
    EXPECT_FALSE(moves.bestEvaluatedMove().has_value());
}

// Sorting needs a strict order, which a plain comparison of doubles does not give once NaN occurs,
// as NaN is neither less nor greater than any number. The values stand in the expected order, and
// every pair is checked both ways.
TEST(PossibleMoves, RatedBeforeIsAStrictOrderWithNaNFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> order = {nan, inf, 12.5, 0.0, -3.0, -inf};
    for (size_t i = 0; i < order.size(); ++i) {
        VNHComputerPlayerEvaluatedMove a(VNHGameMove(), order[i]);
        // No entry may come before itself, not even one rated NaN.
        EXPECT_FALSE(Moves::ratedBefore(a, a)) << i;
        for (size_t j = i + 1; j < order.size(); ++j) {
            VNHComputerPlayerEvaluatedMove b(VNHGameMove(), order[j]);
            EXPECT_TRUE(Moves::ratedBefore(a, b)) << i << " " << j;
            EXPECT_FALSE(Moves::ratedBefore(b, a)) << i << " " << j;
        }
    }
}

TEST(EvaluatedMove, DescriptionIsTheMoveAndTheRating) {
    VNHComputerPlayerEvaluatedMove entry(VNHGameMove(), 2.5);
    // The rating is written with six decimals, so 2.5 reads 2.500000.
    EXPECT_EQ(entry.description(), entry.gameMove().description() + " 2.500000");
}

}  // namespace
