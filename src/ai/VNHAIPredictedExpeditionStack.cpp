/*
 * Scores an expedition from its weighted cards: bet probabilities form the multiplier, numbered
 * cards the point sum, and the total of all probabilities decides the bonus. List entries must not
 * be null pointers, as they are dereferenced unchecked; an entry without a VNHCard adds nothing to
 * bets or points, but its probability still counts towards the bonus.
 */
#include "ai/VNHAIPredictedExpeditionStack.h"

#include "platform/base/Format.h"

namespace {

constexpr double kBonusCardCount = 8.0;
constexpr double kBonus = 20;

}  // namespace

uint8_t VNHAIPredictedExpeditionStack::expeditionType() const {
    // The learned colour is cached, so replacing the cards later does not change it. An empty
    // list, or a first entry without a card, leaves it unknown.
    if (expeditionType_ == kUnknownExpeditionType && !cards_.empty() && cards_.front()->card()) {
        expeditionType_ = cards_.front()->card()->expeditionType();
    }
    return expeditionType_;
}

double VNHAIPredictedExpeditionStack::expectedBetCount() const {
    double count = 0;
    for (const auto& predicted : cards_) {
        if (predicted->card() && predicted->card()->isBet()) count += predicted->probability();
    }
    return count;
}

double VNHAIPredictedExpeditionStack::expectedPointSum() const {
    double sum = 0;
    for (const auto& predicted : cards_) {
        if (predicted->card() && !predicted->card()->isBet()) sum += predicted->expectedValue();
    }
    return sum;
}

double VNHAIPredictedExpeditionStack::expectedScore() const {
    // Without this case an empty list would score 1 × (0 - 20) = -20.
    if (cards_.empty()) return 0;
    // A bet at 0.5, a 7 at 1.0 and a 10 at 0.8 give 1.5 × (15 - 20) = -7.5.
    return (expectedBetCount() + 1) * (expectedPointSum() - 20);
}

double VNHAIPredictedExpeditionStack::probabilitySum() const {
    double sum = 0;
    for (const auto& predicted : cards_) sum += predicted->probability();
    return sum;
}

double VNHAIPredictedExpeditionStack::expectedScoreWithPossibleBonus() const {
    double score = expectedScore();
    // Eight cards at 0.99 add up to 7.92 and miss the bonus.
    if (probabilitySum() >= kBonusCardCount) score += kBonus;
    return score;
}

double VNHAIPredictedExpeditionStack::requiredMoves() const {
    double moves = 0;
    for (const auto& predicted : cards_) {
        if (predicted->isRemovable()) moves += predicted->probability();
    }
    return moves;
}

double VNHAIPredictedExpeditionStack::expectedPointValueForPredictedCard(const VNHAIPredictedCard& card) const {
    return card.expectedValue() * (expectedBetCount() + 1);
}

double VNHAIPredictedExpeditionStack::expectedScoreWithPossibleBonusAfterInsertingBet(
    const VNHAIPredictedCard& bet) const {
    // On an empty list a bet at 0.5 gives 1.5 × -20 = -30. The bet's own probability is left out
    // of the bonus test below.
    double score = (expectedBetCount() + 1 + bet.probability()) * (expectedPointSum() - 20);
    if (probabilitySum() >= kBonusCardCount) score += kBonus;
    return score;
}

VNHAIPredictedExpeditionStack VNHAIPredictedExpeditionStack::copy() const {
    VNHAIPredictedExpeditionStack copied;
    copied.cards_ = cards_;
    return copied;
}

std::string VNHAIPredictedExpeditionStack::description() const {
    static const char kLetters[] = "ybwgr";
    char letter = '?';
    // Reads the last card and not expeditionType(), so describing a stack never settles its cached
    // colour.
    if (!cards_.empty() && cards_.back()->card()) {
        const uint8_t type = cards_.back()->card()->expeditionType();
        if (type < VNHExpeditionTypeCount) letter = kLetters[type];
    }
    return platform::format("predicted expedition type: %c, %lu cards, score %f scoreWithBonus %f expectedBetCount %f",
                            letter, (unsigned long)cards_.size(), expectedScore(), expectedScoreWithPossibleBonus(),
                            expectedBetCount());
}
