/*
 * Checks the arithmetic and ownership rules of a stack of cards that each carry a probability.
 * Tests build a stack from short card codes through one helper, then compare its computed values
 * with hand-worked numbers. Later tests change cards or the list through the stack's own accessors
 * and ask again, so results have to follow the current contents. The learnt colour is the
 * exception, since it outlasts the cards it came from.
 */
#include "ai/VNHAIPredictedExpeditionStack.h"

#include <gtest/gtest.h>

#include "ai/AiTestSupport.h"

namespace {

using aitest::card;
using aitest::predicted;
using Stack = VNHAIPredictedExpeditionStack;

// The stack is built without a colour, so any test that needs one either lets it be learnt from
// the cards or constructs the stack itself.
Stack stackOf(std::initializer_list<std::shared_ptr<VNHAIPredictedCard>> cards) {
    Stack stack;
    stack.setCards(cards);
    return stack;
}

TEST(VNHAIPredictedExpeditionStackTests, ExpectedValuesOfHandMadeStacks) {
    struct Case {
        const char* name;
        Stack stack;
        // Case rows fill these by position, so their order must match. With half a bet and half a
        // 10, the score is (5 - 20) * (1 + 0.5) = -22.5.
        double betCount, pointSum, score, scoreWithBonus, requiredMoves;
    };
    const Case cases[] = {
        {"empty", Stack(), 0, 0, 0, 0, 0},
        // Probability 1 everywhere gives the real score.
        {"bet 5 6 sure", stackOf({predicted("yI", 1), predicted("y5", 1), predicted("y6", 1)}), 1, 11, -18, -18, 3},
        {"half bet half 10", stackOf({predicted("yI", 0.5), predicted("yA", 0.5)}), 0.5, 5, -22.5, -22.5, 1},
        // Laid cards do not need moves.
        {"laid and two candidates",
         stackOf({predicted("g2", 1, false), predicted("g3", 1, false), predicted("g4", 1, false), predicted("g6", 0.4),
                  predicted("g7", 0.25)}),
         0, 9 + 2.4 + 1.75, (9 + 2.4 + 1.75) - 20, (9 + 2.4 + 1.75) - 20, 0.65},
        // Eight sure cards earn the bonus.
        {"eight cards",
         stackOf({predicted("r2", 1), predicted("r3", 1), predicted("r4", 1), predicted("r5", 1), predicted("r6", 1),
                  predicted("r7", 1), predicted("r8", 1), predicted("r9", 1)}),
         0, 44, 24, 44, 8},
        // A negative weight (one card left in the draw pile) is taken as it is.
        {"negative weight", stackOf({predicted("w9", -1.0 / 9)}), 0, -1, -21, -21, -1.0 / 9},
    };
    for (const Case& c : cases) {
        // Weights such as 0.4 have no exact binary form, so the comparison allows a few units of
        // rounding error.
        EXPECT_DOUBLE_EQ(c.stack.expectedBetCount(), c.betCount) << c.name;
        EXPECT_DOUBLE_EQ(c.stack.expectedPointSum(), c.pointSum) << c.name;
        EXPECT_DOUBLE_EQ(c.stack.expectedScore(), c.score) << c.name;
        EXPECT_DOUBLE_EQ(c.stack.expectedScoreWithPossibleBonus(), c.scoreWithBonus) << c.name;
        EXPECT_DOUBLE_EQ(c.stack.requiredMoves(), c.requiredMoves) << c.name;
    }
}

TEST(VNHAIPredictedExpeditionStackTests, NoBonusJustBelowEightCards) {
    // Eight cards in the list are not enough: the 0.99 on the last one withholds the 20 points.
    Stack stack = stackOf({predicted("r2", 1), predicted("r3", 1), predicted("r4", 1), predicted("r5", 1),
                           predicted("r6", 1), predicted("r7", 1), predicted("r8", 1), predicted("r9", 0.99)});
    EXPECT_EQ(stack.expectedScoreWithPossibleBonus(), stack.expectedScore());
    // The card is changed in place after the score was read, so a cached result would fail the
    // next check.
    stack.cards().back()->setProbability(1.0);
    EXPECT_EQ(stack.expectedScoreWithPossibleBonus(), stack.expectedScore() + 20);
}

TEST(VNHAIPredictedExpeditionStackTests, OperationsNoPlannerUses) {
    Stack stack = stackOf({predicted("bI", 0.5), predicted("b6", 1), predicted("b8", 0.5)});
    // The card's 9 * 0.5 points are multiplied by one plus the stack's half bet; the 20-point cost
    // is left out.
    EXPECT_DOUBLE_EQ(stack.expectedPointValueForPredictedCard(*predicted("b9", 0.5)), 4.5 * 1.5);
    // Bets add up to 0.5 + 0.25, giving the factor 1.75, and the points are 6 + 4 = 10.
    EXPECT_DOUBLE_EQ(stack.expectedScoreWithPossibleBonusAfterInsertingBet(*predicted("bJ", 0.25)), 1.75 * (10 - 20));
    // No special case for an empty list.
    EXPECT_DOUBLE_EQ(Stack().expectedScoreWithPossibleBonusAfterInsertingBet(*predicted("bJ", 1)), 2 * -20.0);
}

TEST(VNHAIPredictedExpeditionStackTests, ExpeditionTypeIsLearntFromTheFirstCardAndKept) {
    Stack stack;
    // Asking while the list is empty must not fix the answer, or the white card added next could
    // not set it.
    EXPECT_EQ(stack.expeditionType(), Stack::kUnknownExpeditionType);
    stack.cards().push_back(predicted("w4", 1));
    stack.cards().push_back(predicted("g4", 1));
    EXPECT_EQ(stack.expeditionType(), VNHExpeditionTypeWhite);
    stack.cards().clear();
    EXPECT_EQ(stack.expeditionType(), VNHExpeditionTypeWhite);
    EXPECT_EQ(Stack(VNHExpeditionTypeRed).expeditionType(), VNHExpeditionTypeRed);
}

TEST(VNHAIPredictedExpeditionStackTests, CopySharesCardsButNotTheList) {
    Stack stack(VNHExpeditionTypeGreen);
    stack.setCards({predicted("g3", 1), predicted("g5", 0.5)});
    Stack copied = stack.copy();
    EXPECT_EQ(copied.cards().size(), 2u);
    copied.cards().pop_back();
    EXPECT_EQ(stack.cards().size(), 2u);
    // 0.25 is exact in binary, so plain equality works when it is read back through the original.
    copied.cards().front()->setProbability(0.25);
    EXPECT_EQ(stack.cards().front()->probability(), 0.25);
    // A copy starts without a known colour and learns it from its cards.
    EXPECT_EQ(Stack(VNHExpeditionTypeGreen).copy().expeditionType(), Stack::kUnknownExpeditionType);
}

TEST(VNHAIPredictedExpeditionStackTests, Description) {
    EXPECT_EQ(Stack().description(),
              "predicted expedition type: ?, 0 cards, score 0.000000 scoreWithBonus 0.000000 expectedBetCount 0.000000");
    // The colour letter comes from the cards here, as the helper sets none.
    Stack stack = stackOf({predicted("yI", 1), predicted("y5", 1), predicted("y6", 1)});
    EXPECT_EQ(stack.description(),
              "predicted expedition type: y, 3 cards, score -18.000000 scoreWithBonus -18.000000 expectedBetCount "
              "1.000000");
}

}  // namespace
