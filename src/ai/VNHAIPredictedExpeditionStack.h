// One predicted expedition: the cards that the planning computer player
// expects to lie in one of its expeditions when the round ends, each weighted
// with its probability, and the expected score of that end. The score has the
// shape of a real expedition's with every count replaced by its expectation.
//
// The planner sorts and trims the list as it likes. Every derived value is
// computed afresh from the list on each request, summing in list order, so a
// change of the list or of a card's probability shows at once and the same
// list always gives the same doubles.
//
// Used by one move calculation on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/VNHAIPredictedCard.h"

class VNHAIPredictedExpeditionStack {
public:
    using Cards = std::vector<std::shared_ptr<VNHAIPredictedCard>>;
    static constexpr uint8_t kUnknownExpeditionType = 255;

    // An empty list of unknown colour.
    VNHAIPredictedExpeditionStack() = default;
    // initWithExpeditionType:
    explicit VNHAIPredictedExpeditionStack(uint8_t expeditionType) : expeditionType_(expeditionType) {}

    // While unknown, a stack learns its colour from its first card and keeps it.
    uint8_t expeditionType() const;
    void setExpeditionType(uint8_t value) { expeditionType_ = value; }
    const Cards& cards() const { return cards_; }
    Cards& cards() { return cards_; }
    void setCards(Cards cards) { cards_ = std::move(cards); }

    // Sum of the bets' probabilities.
    double expectedBetCount() const;
    // Sum of the numbered cards' expected values.
    double expectedPointSum() const;
    // (expectedBetCount + 1) × (expectedPointSum − 20); 0 for an empty list.
    // The eight-card bonus is never added here.
    double expectedScore() const;
    // expectedScore, plus 20 when the probabilities add up to 8 or more.
    double expectedScoreWithPossibleBonus() const;
    // Sum of the probabilities of the cards that may still be dropped: the
    // expected number of moves needed to lay what is not on the table yet.
    double requiredMoves() const;

    // A card's expected value times (expectedBetCount + 1).
    double expectedPointValueForPredictedCard(const VNHAIPredictedCard& card) const;
    // The score with one more bet of that probability, and the bonus; unlike
    // expectedScore it has no case for an empty list.
    double expectedScoreWithPossibleBonusAfterInsertingBet(const VNHAIPredictedCard& bet) const;

    // A new stack of unknown colour whose list holds the same card objects in
    // the same order: dropping a card from the copy leaves this list alone,
    // while a change of a card shows in both.
    VNHAIPredictedExpeditionStack copy() const;

    // "predicted expedition type: y, 3 cards, score ... scoreWithBonus ... expectedBetCount ..."
    std::string description() const;

private:
    double probabilitySum() const;

    mutable uint8_t expeditionType_ = kUnknownExpeditionType;
    Cards cards_;
};
