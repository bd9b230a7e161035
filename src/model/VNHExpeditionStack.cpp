/*
 * Scores an expedition and decides whether a card may be laid on it. The scoring functions share
 * one pass over a card list, and the stack scores itself again after each card added or removed,
 * so the stored value follows its cards. The play test looks only at the top card, or at an
 * assumed one.
 */
#include "model/VNHExpeditionStack.h"

#include <algorithm>

namespace {

// Sum and bet count over the distinct cards of a list; a card's deck position
// marks it as seen.
struct Tally {
    int64_t sum = 0;
    int64_t bets = 0;
};

Tally tally(const std::vector<const VNHCard*>& cards) {
    Tally t;
    uint64_t seen = 0;
    for (const VNHCard* card : cards) {
        if (!card) continue;
        // One bit per card: the deck positions 0 to 59 fit into 64 bits.
        const uint64_t bit = uint64_t(1) << card->deckIndex();
        if (seen & bit) continue;
        seen |= bit;
        if (card->isBet()) {
            ++t.bets;
        } else {
            t.sum += card->cardValue();
        }
    }
    return t;
}

}  // namespace

int64_t VNHExpeditionStack::expeditionValueForCards(const std::vector<const VNHCard*>& cards) {
    if (cards.empty()) return 0;  // an expedition never opened costs nothing
    const Tally t = tally(cards);
    // Bets multiply a loss as well: 2, 3 and 4 with one bet give (9 - 20) * 2 = -22.
    int64_t value = (t.sum - 20) * (1 + t.bets);
    if (cards.size() > 7) value += 20;  // the bonus is not multiplied
    return value;
}

int64_t VNHExpeditionStack::expeditionProgressForCards(const std::vector<const VNHCard*>& cards) {
    return tally(cards).sum;
}

int64_t VNHExpeditionStack::betCountForCards(const std::vector<const VNHCard*>& cards) {
    return tally(cards).bets;
}

void VNHExpeditionStack::addCard(const VNHCard* card) {
    cards_.push_back(card);
    recalculateExpeditionValue();
}

void VNHExpeditionStack::removeCard(const VNHCard* card) {
    cards_.erase(std::remove(cards_.begin(), cards_.end(), card), cards_.end());
    recalculateExpeditionValue();
}

bool VNHExpeditionStack::canTakeCard(const VNHCard* card) const {
    if (!card) return false;
    const VNHCard* top = currentTopExpeditionCard();
    return !top || top->cardValue() <= card->cardValue();
}

bool VNHExpeditionStack::canTakeCard(const VNHCard* card, const VNHCard* additional) const {
    if (!card) return false;
    if (additional && additional->expeditionType() == expeditionType_) {
        const VNHCard* top = currentTopExpeditionCard();
        const int topValue = top ? top->cardValue() : 0;
        // With 4 on top and 6 as the additional card, a 5 is refused although it could follow the
        // 4.
        if (additional->cardValue() > topValue) return additional->cardValue() <= card->cardValue();
    }
    return canTakeCard(card);
}
