// One card of a predicted expedition: a card that the planning computer
// player holds or may still get, weighted with the probability that it will
// really lie in that expedition when the round ends.
//
// Made afresh by one move calculation and used only on its thread; a card
// object may stand in several stacks of that calculation at once (a stack's
// copy shares its cards), so a change of its fields shows in all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/VNHCard.h"

// Where a predicted card is known to be.
enum VNHAIPredictedCardStackType : int32_t {
    VNHAIPredictedCardStackTypeNone = 0,  // not set: the stored removable flag applies
    VNHAIPredictedCardStackTypeYvrasHandCard = 1,
    VNHAIPredictedCardStackTypeOpponentsHandCard = 2,
    VNHAIPredictedCardStackTypeYvrasExpeditionCard = 3,
    VNHAIPredictedCardStackTypeOpponentsExpeditionCard = 4,
    VNHAIPredictedCardStackTypeOpenExpeditionDrawPileCard = 5,
    VNHAIPredictedCardStackTypePossibleDrawPileCard = 6,
};

class VNHAIPredictedCard {
public:
    // Stack type 0, not removable, probability 0.
    VNHAIPredictedCard() = default;

    // A removable card of that probability, stack type 0: the planner's way to make one.
    static std::shared_ptr<VNHAIPredictedCard> predictedCardWithCard(const VNHCard* card, double probability);
    // A card of that stack type and probability 0; removable as its type says.
    static std::shared_ptr<VNHAIPredictedCard> predictedCardWithCardStackType(const VNHCard* card, int32_t stackType);

    const VNHCard* card() const { return card_; }
    void setCard(const VNHCard* card) { card_ = card; }
    double probability() const { return probability_; }
    void setProbability(double value) { probability_ = value; }
    // Kept for the model's completeness; no planner reads it.
    double expeditionMultiplier() const { return expeditionMultiplier_; }
    void setExpeditionMultiplier(double value) { expeditionMultiplier_ = value; }
    int32_t stackType() const { return stackType_; }
    void setStackType(int32_t value) { stackType_ = value; }

    // With a stack type set, cards already laid (types 3 and 4) stay and every
    // other card may go; that answer also replaces the stored flag. Without a
    // type the stored flag answers.
    bool isRemovable() const;
    void setRemovable(bool value) { removable_ = value; }

    // probability × the card's value (a bet is worth 0).
    double expectedValue() const;

    // "y7 (40.38%) PossibleDrawPileCard"; without a type, " " or "*" for a card that stays.
    std::string description() const;
    // The text of a stack type; empty for 0 and unknown types.
    static std::string stackTypeDescription(int32_t stackType);

private:
    const VNHCard* card_ = nullptr;
    double probability_ = 0.0;
    double expeditionMultiplier_ = 0.0;
    int32_t stackType_ = VNHAIPredictedCardStackTypeNone;
    mutable bool removable_ = false;  // isRemovable() writes the type's answer back
};
