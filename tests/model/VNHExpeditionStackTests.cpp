/*
 * Checks how an expedition stack scores its cards and which card it accepts next. Each case spells
 * its cards as space-separated identifiers, which the helpers turn into card pointers and, where
 * needed, into a filled stack. The score and play-rule tests walk tables of such cases, while the
 * last test changes a single stack step by step.
 */
#include "model/VNHExpeditionStack.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits on whitespace, so an empty string gives an empty list. An unknown identifier is reported
// with its text and the loop goes on.
std::vector<const VNHCard*> cards(const std::string& identifiers) {
    std::vector<const VNHCard*> list;
    std::istringstream in(identifiers);
    std::string id;
    while (in >> id) {
        const VNHCard* card = VNHCard::cardForIdentifier(id);
        EXPECT_NE(card, nullptr) << id;
        list.push_back(card);
    }
    return list;
}

// Adds the cards in the order written without asking canTakeCard, so the last identifier ends up
// on top.
VNHExpeditionStack stackOf(const std::string& identifiers) {
    VNHExpeditionStack stack(0);
    for (const VNHCard* card : cards(identifiers)) stack.addCard(card);
    return stack;
}

TEST(VNHExpeditionStack, Scores) {
    struct Case {
        const char* cards;
        int64_t value;
        int64_t progress;
        int64_t bets;
    };
    // The values follow (progress - 20) * (bets + 1), plus 20 from eight cards on, with bets
    // counting towards the eight. For "yI y3 y5" that is (8 - 20) * 2 = -24. An empty list scores
    // 0, not -20.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"yI", -40, 0, 1},
        {"yI yJ", -60, 0, 2},
        {"yI yJ yK", -80, 0, 3},
        {"y2 y3 y4", -11, 9, 0},
        {"y4 y5 y6 y7", 2, 22, 0},
        {"y2 y3 y4 y5 y6 y7 y8", 15, 35, 0},
        {"y2 y3 y4 y5 y6 y7 y8 y9", 44, 44, 0},  // eight cards: the bonus
        {"yI yJ yK y2 y3 y4 y5 y6 y7 y8 y9 yA", 156, 54, 3},
        {"yI y3 y5", -24, 8, 1},
        {"yI yJ y2 y3 y4 y5 y6 y7", 41, 27, 2},  // (27 - 20) * 3, then the bonus unmultiplied
        {"yA yA", -10, 10, 0},                    // a card object counts once
    };
    for (const auto& c : cases) {
        const auto list = cards(c.cards);
        EXPECT_EQ(VNHExpeditionStack::expeditionValueForCards(list), c.value) << c.cards;
        EXPECT_EQ(VNHExpeditionStack::expeditionProgressForCards(list), c.progress) << c.cards;
        EXPECT_EQ(VNHExpeditionStack::betCountForCards(list), c.bets) << c.cards;
        // The row with the repeated card checks the static functions only; no stack is built from
        // it.
        if (std::string(c.cards).find("yA yA") == std::string::npos) {
            EXPECT_EQ(stackOf(c.cards).expeditionValue(), c.value) << c.cards;
        }
    }
}

TEST(VNHExpeditionStack, PlayRule) {
    struct Case {
        const char* stack;
        const char* card;
        bool takes;
    };
    const Case cases[] = {
        {"", "yI", true},       {"", "y9", true},       {"y5", "y5", true},  // the rule looks at values only
        {"y5", "y6", true},     {"y5", "yA", true},     {"y5", "y4", false},
        {"y5", "yI", false},    {"yI", "yJ", true},     {"yI", "y2", true},
        {"yI y2", "yK", false}, {"y2 y9", "y8", false}, {"y2 y9", "yA", true},
    };
    for (const auto& c : cases) {
        const VNHExpeditionStack stack = stackOf(c.stack);
        EXPECT_EQ(stack.canTakeCard(VNHCard::cardForIdentifier(c.card)), c.takes) << c.stack << " <- " << c.card;
    }
    // Equal values: the rule is "less than or equal"; another colour's 5 on a 5.
    EXPECT_TRUE(stackOf("y5").canTakeCard(VNHCard::cardForIdentifier("b5")));
    // A null card is refused even by an empty stack, which takes any real card in the table above.
    EXPECT_FALSE(VNHExpeditionStack(0).canTakeCard(nullptr));
}

TEST(VNHExpeditionStack, PlayRuleWithAnAdditionalCard) {
    struct Case {
        const char* stack;
        const char* card;
        const char* additional;  // "" for none
        bool takes;
    };
    // An additional card of the same colour and above the top replaces the top in the comparison:
    // with 6 over 3, a 5 is refused and a 7 accepted.
    const Case cases[] = {
        {"y3", "y5", "y6", false},  // as if 6 lay on top
        {"y3", "y7", "y6", true},
        {"y3", "y4", "y2", true},   // the additional card is not above the top: plain rule
        {"y3", "y4", "b6", true},   // another colour: plain rule
        {"", "y2", "y6", false},    // no top counts as 0
        {"", "yI", "yJ", true},     // a bet is not above 0: plain rule
        {"y3", "y2", "", false},
    };
    for (const auto& c : cases) {
        const VNHExpeditionStack stack = stackOf(c.stack);
        const VNHCard* additional = *c.additional ? VNHCard::cardForIdentifier(c.additional) : nullptr;
        EXPECT_EQ(stack.canTakeCard(VNHCard::cardForIdentifier(c.card), additional), c.takes)
            << c.stack << " + " << c.additional << " <- " << c.card;
    }
}

TEST(VNHExpeditionStack, RemovingTheTopRestoresThePreviousStack) {
    VNHExpeditionStack stack = stackOf("yI y3 y5");
    const int64_t before = stack.expeditionValue();
    stack.addCard(VNHCard::cardForIdentifier("y8"));
    // Shows that y8 really moved the score, from -24 to (16 - 20) * 2 = -8; otherwise the equality
    // after the removal would prove nothing.
    EXPECT_NE(stack.expeditionValue(), before);
    stack.removeCard(VNHCard::cardForIdentifier("y8"));
    EXPECT_EQ(stack.expeditionValue(), before);
    EXPECT_EQ(stack.currentTopExpeditionCard(), VNHCard::cardForIdentifier("y5"));
    EXPECT_EQ(stack.betCount(), 1);
    // Emptying from the top down must bring back the untouched state: score 0 and no top card.
    stack.removeCard(VNHCard::cardForIdentifier("y5"));
    stack.removeCard(VNHCard::cardForIdentifier("y3"));
    stack.removeCard(VNHCard::cardForIdentifier("yI"));
    EXPECT_EQ(stack.expeditionValue(), 0);
    EXPECT_EQ(stack.currentTopExpeditionCard(), nullptr);
}

}  // namespace
