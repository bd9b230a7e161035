/*
 * Checks the predicted cards and the counts worked out for the state after a move. The card tests
 * make a card through one of two factories, change its flag or stack type with the setters and
 * read back its value, its removability or its text. The last test lays out a small game by hand
 * and compares the draw pile count, and the numbers of moves left that follow from it, for each
 * pairing of side and named or unnamed draw.
 */
#include "ai/VNHAIPredictedCard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/VNHAIGameStateAfterMove.h"
#include "ai/AiTestSupport.h"

namespace {

using aitest::card;

TEST(VNHAIPredictedCardTests, MadeWithProbabilityIsRemovableWithoutType) {
    auto predicted = VNHAIPredictedCard::predictedCardWithCard(card("y7"), 0.25);
    EXPECT_EQ(predicted->card(), card("y7"));
    EXPECT_EQ(predicted->stackType(), VNHAIPredictedCardStackTypeNone);
    EXPECT_TRUE(predicted->isRemovable());
    // Probability times the card's number: 0.25 * 7 = 1.75.
    EXPECT_DOUBLE_EQ(predicted->expectedValue(), 0.25 * 7);
    predicted->setRemovable(false);
    EXPECT_FALSE(predicted->isRemovable());

    // A card made without a factory starts out not removable, the opposite of the one made with a
    // probability above.
    VNHAIPredictedCard plain;
    EXPECT_FALSE(plain.isRemovable());
    EXPECT_EQ(plain.probability(), 0.0);
    EXPECT_EQ(plain.expeditionMultiplier(), 0.0);
}

TEST(VNHAIPredictedCardTests, BetIsWorthNothing) {
    // Probability 1 rules out a zero that comes from the chance, so the 0 must come from the card
    // itself.
    auto bet = VNHAIPredictedCard::predictedCardWithCard(card("bI"), 1.0);
    EXPECT_EQ(bet->expectedValue(), 0.0);
}

// The stack type decides and overwrites the stored flag: laid cards (3, 4)
// stay, everything else may go.
TEST(VNHAIPredictedCardTests, StackTypeRuleOverridesAndStoresFlag) {
    struct Case {
        int32_t type;
        // In each row this is the opposite of the expected answer, so a flag that was merely kept
        // would fail the check.
        bool setTo;
        bool removable;
    };
    const Case cases[] = {
        {VNHAIPredictedCardStackTypeYvrasHandCard, false, true},
        {VNHAIPredictedCardStackTypeOpponentsHandCard, false, true},
        {VNHAIPredictedCardStackTypeYvrasExpeditionCard, true, false},
        {VNHAIPredictedCardStackTypeOpponentsExpeditionCard, true, false},
        {VNHAIPredictedCardStackTypeOpenExpeditionDrawPileCard, false, true},
        {VNHAIPredictedCardStackTypePossibleDrawPileCard, false, true},
    };
    for (const Case& c : cases) {
        auto predicted = VNHAIPredictedCard::predictedCardWithCardStackType(card("g5"), c.type);
        EXPECT_EQ(predicted->probability(), 0.0);
        predicted->setRemovable(c.setTo);
        EXPECT_EQ(predicted->isRemovable(), c.removable) << c.type;
        // The answer was written back: without the type the flag still says so.
        predicted->setStackType(VNHAIPredictedCardStackTypeNone);
        // With no type left the stored flag answers alone; getting setTo back here would mean that
        // the type's answer was never stored.
        EXPECT_EQ(predicted->isRemovable(), c.removable) << c.type;
    }
    // This factory leaves an untyped card not removable, while the one taking a probability makes
    // it removable.
    auto none = VNHAIPredictedCard::predictedCardWithCardStackType(card("g5"), VNHAIPredictedCardStackTypeNone);
    EXPECT_FALSE(none->isRemovable());
}

TEST(VNHAIPredictedCardTests, DescriptionShowsProbabilityAndPlace) {
    // 0.403846... is shown as a percentage rounded to two decimals, 40.38. Without a stack type
    // the text ends in a blank for a removable card and in a star for a fixed one, hence the two
    // trailing spaces.
    auto drawn = VNHAIPredictedCard::predictedCardWithCard(card("y7"), 0.40384615384615385);
    EXPECT_EQ(drawn->description(), "y7 (40.38%)  ");
    drawn->setRemovable(false);
    EXPECT_EQ(drawn->description(), "y7 (40.38%) *");
    // The flag is still false from the step before, yet no star is expected: the type's name takes
    // the place of the mark.
    drawn->setStackType(VNHAIPredictedCardStackTypePossibleDrawPileCard);
    EXPECT_EQ(drawn->description(), "y7 (40.38%) PossibleDrawPileCard");
    drawn->setStackType(VNHAIPredictedCardStackTypeYvrasHandCard);
    EXPECT_EQ(drawn->description(), "y7 (40.38%) YvrasHandCard");
}

TEST(VNHAIGameStateAfterMoveTests, DrawPileCountFollowsWhoMovesAndWhetherTheDrawIsNamed) {
    aitest::Table table;
    table.hand0 = "y2";
    table.hand1 = "b2";
    table.drawCount = 11;
    auto game = aitest::makeGame(table);
    VNHGameMove unnamed;
    VNHGameMove named;
    named.setCardDrawn(card("r3"));
    struct Case {
        const VNHGameMove* move;
        bool yvra;
        double count;
    };
    // The pile holds 11 cards. With yvra true a named draw takes one off (10) and an unnamed one
    // does not (11); with yvra false it is the other way round.
    const Case cases[] = {{&named, true, 10}, {&unnamed, true, 11}, {&named, false, 11}, {&unnamed, false, 10}};
    for (const Case& c : cases) {
        VNHAIGameStateAfterMove after(game, *c.move, c.yvra);
        EXPECT_EQ(after.drawPileCount(), c.count);
        // Half the pile, rounded up: 10 cards give 5 moves and 11 give 6, so 4 and 5 remain to
        // draw and play.
        EXPECT_EQ(after.remainingMovesToPlay(), std::ceil(c.count * 0.5));
        EXPECT_EQ(after.remainingMovesToDrawAndPlay(), std::ceil(c.count * 0.5) - 1);
    }
    table.drawCount = 0;
    auto empty = aitest::makeGame(table);
    // The same arithmetic on an empty pile would go below zero, so the expected 0 checks the lower
    // limit.
    EXPECT_EQ(VNHAIGameStateAfterMove(empty, unnamed, false).remainingMovesToDrawAndPlay(), 0.0);

    VNHAIGameStateAfterMove after(game, named, true);
    // Cards from this factory have probability 0, so the 2 and the 1 expected below are counts by
    // stack type, not sums of probabilities.
    after.setAllPredictedCards(
        {VNHAIPredictedCard::predictedCardWithCardStackType(card("y3"), VNHAIPredictedCardStackTypePossibleDrawPileCard),
         VNHAIPredictedCard::predictedCardWithCardStackType(card("y4"), VNHAIPredictedCardStackTypeOpponentsHandCard),
         VNHAIPredictedCard::predictedCardWithCardStackType(card("y5"), VNHAIPredictedCardStackTypePossibleDrawPileCard)});
    EXPECT_EQ(after.possibleDrawPileCardsCount(), 2.0);
    EXPECT_EQ(after.knownOpponentHandCardsCount(), 1.0);
}

}  // namespace
