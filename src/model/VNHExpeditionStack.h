// One expedition of a seat: the cards of one colour it has laid, in the order
// laid (the last is the top), and its score. The scoring and play rules are
// also offered on plain card lists, so that the computer players can score
// hypothetical expeditions without building stacks.
//
// A plain value; the game state's thread (main thread, or a computer player's
// read-only look on a background queue).
#pragma once

#include <cstdint>
#include <vector>

#include "model/VNHCard.h"

class VNHExpeditionStack {
public:
    // (sum of values - 20) * (1 + bets), plus 20 at eight or more cards; 0 when
    // empty. Each card object counts once towards sum and bets.
    static int64_t expeditionValueForCards(const std::vector<const VNHCard*>& cards);
    // Sum of the values of the distinct cards (bets add 0).
    static int64_t expeditionProgressForCards(const std::vector<const VNHCard*>& cards);
    // Number of distinct bet cards.
    static int64_t betCountForCards(const std::vector<const VNHCard*>& cards);

    explicit VNHExpeditionStack(uint8_t expeditionType = 0) : expeditionType_(expeditionType) {}

    uint8_t expeditionType() const { return expeditionType_; }
    const std::vector<const VNHCard*>& cards() const { return cards_; }
    int64_t expeditionValue() const { return expeditionValue_; }

    // Lays the card on top without any rule test (the game state tests first).
    void addCard(const VNHCard* card);
    // Removes every occurrence of the card.
    void removeCard(const VNHCard* card);
    void recalculateExpeditionValue() { expeditionValue_ = expeditionValueForCards(cards_); }
    int64_t betCount() const { return betCountForCards(cards_); }
    const VNHCard* currentTopExpeditionCard() const { return cards_.empty() ? nullptr : cards_.back(); }

    // The play rule: an empty stack takes every card; otherwise the card's value
    // must be at least the top's (bets count 0, so no bet follows a number).
    // Colours are not checked: the caller picks the stack of the card's colour.
    bool canTakeCard(const VNHCard* card) const;
    // The same question as if `additional` already lay on top: it is used when
    // it has this stack's colour and a value above the current top's (no top
    // counts as 0); otherwise the plain rule answers.
    bool canTakeCard(const VNHCard* card, const VNHCard* additional) const;

private:
    uint8_t expeditionType_;
    std::vector<const VNHCard*> cards_;
    int64_t expeditionValue_ = 0;
};
