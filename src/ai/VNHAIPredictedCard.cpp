/*
 * Makes predicted cards from a probability or from a stack type, and derives their removability,
 * expected value and log text. The first kind answers isRemovable from its stored flag, the second
 * from its type. The VNHCard is held by plain pointer and not owned.
 */
#include "ai/VNHAIPredictedCard.h"

#include "platform/base/Format.h"

std::shared_ptr<VNHAIPredictedCard> VNHAIPredictedCard::predictedCardWithCard(const VNHCard* card, double probability) {
    auto predicted = std::make_shared<VNHAIPredictedCard>();
    predicted->card_ = card;
    predicted->probability_ = probability;
    predicted->removable_ = true;
    return predicted;
}

std::shared_ptr<VNHAIPredictedCard> VNHAIPredictedCard::predictedCardWithCardStackType(const VNHCard* card,
                                                                                       int32_t stackType) {
    auto predicted = std::make_shared<VNHAIPredictedCard>();
    predicted->card_ = card;
    predicted->stackType_ = stackType;
    predicted->isRemovable();  // settles the stored flag by the type
    return predicted;
}

bool VNHAIPredictedCard::isRemovable() const {
    if (stackType_ == VNHAIPredictedCardStackTypeNone) return removable_;
    // Asking is also a write: a card asked while of type 3 and then set back to type 0 goes on
    // answering false. A shared card therefore must not be queried from two threads at once.
    removable_ = stackType_ != VNHAIPredictedCardStackTypeYvrasExpeditionCard &&
                 stackType_ != VNHAIPredictedCardStackTypeOpponentsExpeditionCard;
    return removable_;
}

// A 7 with probability 0.5 is worth 3.5; without a card the value is 0.
double VNHAIPredictedCard::expectedValue() const { return card_ ? probability_ * double(card_->cardValue()) : 0.0; }

std::string VNHAIPredictedCard::stackTypeDescription(int32_t stackType) {
    switch (stackType) {
        case VNHAIPredictedCardStackTypeYvrasHandCard: return "YvrasHandCard";
        case VNHAIPredictedCardStackTypeOpponentsHandCard: return "OpponentsHandCard";
        case VNHAIPredictedCardStackTypeYvrasExpeditionCard: return "YvrasExpeditionCard";
        case VNHAIPredictedCardStackTypeOpponentsExpeditionCard: return "OpponentsExpeditionCard";
        case VNHAIPredictedCardStackTypeOpenExpeditionDrawPileCard: return "OpenExpeditionDrawPileCard";
        case VNHAIPredictedCardStackTypePossibleDrawPileCard: return "PossibleDrawPileCard";
        default: return {};
    }
}

std::string VNHAIPredictedCard::description() const {
    const std::string typeText = stackTypeDescription(stackType_);
    // A non-zero type without a text counts as removable, so it prints the blank and not the star.
    const std::string where = !typeText.empty() ? typeText : std::string(isRemovable() ? " " : "*");
    return platform::format("%@ (%.2f%%) %@", card_ ? card_->identifier() : std::string("(null)"), probability_ * 100,
                            where);
}
