#include "ai/VNHComputerPlayerBehaviourOsgar2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/PersonaTestSupport.h"

namespace {

using aitest::card;
using aitest::predicted;
using personatest::ratingOf;
using Osgar2 = VNHComputerPlayerBehaviourOsgar2;
using Stack = VNHAIPredictedExpeditionStack;

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

std::shared_ptr<Stack> stackPointerOf(std::initializer_list<std::shared_ptr<VNHAIPredictedCard>> cards) {
    auto stack = std::make_shared<Stack>();
    stack->setCards(cards);
    return stack;
}

Osgar2::StackList emptyList() {
    Osgar2::StackList list;
    for (auto& stack : list) stack = std::make_shared<Stack>();
    return list;
}

std::string ids(const Stack& stack) {
    std::vector<const VNHCard*> cards;
    for (const auto& p : stack.cards()) cards.push_back(p->card());
    return aitest::identifiers(cards);
}

// One card left: H = 0, so the plan is not trimmed at all, and every hidden
// card weighs −1/9. A move is rated by what it drops from its colour's plan.
TEST(VNHComputerPlayerBehaviourOsgar2Tests, RatingsWithOneCardLeft) {
    aitest::Table table;
    table.hand0 = "y2 y5 b3 bI w4 g6 r7 r9";
    table.hand1 = "y3 y4 b2 b4 w2 w3 g2 g3";
    table.discards = "g4";
    table.drawPile = "rA";
    auto game = aitest::makeGame(table);
    VNHComputerPlayerPossibleMoves moves(game);
    Osgar2().ratePossibleMovesCollection(moves);
    const double u = -1.0 / 9;
    const double yellow = 2 + 5 + 3 * u + 4 * u - 20;
    const double blue = (1 + 1) * (3 + 2 * u + 4 * u - 20);
    using Case = personatest::RatingCase;
    const Case cases[] = {
        {"play the lowest yellow: nothing dropped", true, "y2", '-', 0},
        {"the same taking the green 4", true, "y2", 'g', -1},
        {"a bet drops nothing", true, "bI", '-', 0},
        {"play y5: the 2, 3 and 4 go", true, "y5", '-', (5 - 20) - yellow},
        {"play b3: the bet and the 2 go", true, "b3", '-', (3 + 4 * u - 20) - blue},
        {"every discard", false, "r9", '-', -100},
        {"a discard taking a card", false, "w4", 'g', -101},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ratingOf(moves, c.play, c.card, c.drawFrom), c.rating, 1e-9) << c.what;
    }
    // No emoticon, ever.
    auto controller = aitest::controllerFor(game);
    const auto chosen = Osgar2().calculateMoveForCurrentPlayerInGameFlowController(*controller);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->emoticonType(), VNHGameStateMoveEmoticonNone);
}

TEST(VNHComputerPlayerBehaviourOsgar2Tests, TheBasePlanIsEveryCardByColourUntrimmed) {
    aitest::Table table;
    table.hand0 = "y2 bI";
    table.hand1 = "y3";
    table.expeditions0 = "g5";
    table.expeditions1 = "g7";
    table.drawPile = "w2 g9";
    auto plan = Osgar2::planForGameState(*aitest::makeGame(table));
    EXPECT_EQ(ids(*plan[VNHExpeditionTypeYellow]), "y2 y3");
    EXPECT_EQ(ids(*plan[VNHExpeditionTypeBlue]), "bI");
    EXPECT_EQ(ids(*plan[VNHExpeditionTypeWhite]), "w2");
    // Laid cards are not in the plan; a card the expedition cannot take still is.
    EXPECT_EQ(ids(*plan[VNHExpeditionTypeGreen]), "g9");
    EXPECT_EQ(plan[VNHExpeditionTypeYellow]->cards()[1]->probability(), 0.0);  // n = 2
}

TEST(VNHComputerPlayerBehaviourOsgar2Tests, TrimmingDropsTheCheapestCardOverTheWholePlanInPlace) {
    // Yellow holds a bet of weight −1/4 and a sure 5: dropping either costs
    // 3.75. On that tie the numbered card goes, which leaves T = 1.75 ≤ 2;
    // dropping the bet first would have raised T to 3.
    auto list = emptyList();
    list[0] = stackPointerOf({predicted("yI", -0.25), predicted("y5", 1)});
    list[4] = stackPointerOf({predicted("r9", 1), predicted("r8", 1)});
    EXPECT_EQ(Osgar2::evaluateExpeditions(list, 2), 0.75 * -20 + (17 - 20));
    EXPECT_EQ(ids(*list[0]), "yI");
    EXPECT_EQ(ids(*list[4]), "r9 r8");

    // Equal costs in two colours: the earlier colour gives.
    list = emptyList();
    list[0] = stackPointerOf({predicted("y5", 1)});
    list[4] = stackPointerOf({predicted("r5", 1)});
    EXPECT_EQ(Osgar2::evaluateExpeditions(list, 1), -15);
    EXPECT_TRUE(list[0]->cards().empty());
    EXPECT_EQ(ids(*list[4]), "r5");

    // It looks past a card that must stay to the nearest removable one.
    list = emptyList();
    list[1] = stackPointerOf({predicted("b2", 1, false), predicted("b3", 1), predicted("b9", 1, false), predicted("b4", 1)});
    EXPECT_EQ(Osgar2::evaluateExpeditions(list, 1), 9 + 4 + 2 - 20);
    EXPECT_EQ(ids(*list[1]), "b9 b4 b2");  // sorted in place by expected value, the 3 gone
}

TEST(VNHComputerPlayerBehaviourOsgar2Tests, NoTrimmingWithoutMoves) {
    auto list = emptyList();
    list[2] = stackPointerOf({predicted("w5", 1), predicted("w9", 1), predicted("wI", 1)});
    EXPECT_EQ(Osgar2::evaluateExpeditions(list, 0), 2 * (14 - 20));
    EXPECT_EQ(ids(*list[2]), "wI w9 w5");  // sorted all the same
}

TEST(VNHComputerPlayerBehaviourOsgar2Tests, MinusInfinityStaysMinusInfinityAndSortsLast) {
    EXPECT_EQ(Osgar2::combinedRating(kMinusInfinity, 10, -1), kMinusInfinity);
    EXPECT_EQ(Osgar2::combinedRating(kMinusInfinity, kMinusInfinity, 0), kMinusInfinity);
    EXPECT_EQ(Osgar2::combinedRating(5, kMinusInfinity, 0), kMinusInfinity);
    EXPECT_EQ(Osgar2::combinedRating(5, 7, -100), -102);

    aitest::Table table;
    table.hand0 = "y2 y3";
    table.drawCount = 4;
    VNHComputerPlayerPossibleMoves moves(aitest::makeGame(table));
    ASSERT_GE(moves.possibleMoves().size(), 3u);
    for (auto& entry : moves.possibleMoves()) entry.setEvaluation(Osgar2::combinedRating(kMinusInfinity, 0, 0));
    moves.possibleMoves()[1].setEvaluation(Osgar2::combinedRating(3, 1, 0));
    const auto best = moves.bestMoves();
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best.front().evaluation(), 2);
}

}  // namespace
