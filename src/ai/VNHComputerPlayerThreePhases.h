// What the three-phase personas' phase B reads of a move. (The choice itself,
// B then C0 then C, is VNHComputerPlayerBehaviour's calculation.)
#pragma once

#include "model/VNHGameMove.h"

// The cards phase B rates a move by: x played, y discarded and z taken from
// a discard pile; each null where the move has none.
struct VNHRatedMoveCards {
    const VNHCard* x = nullptr;
    const VNHCard* y = nullptr;
    const VNHCard* z = nullptr;
};

inline VNHRatedMoveCards VNHRatedMoveCardsOf(const VNHGameMove& move) {
    return {move.cardPlayed(), move.cardDiscarded(), move.isDrawCardFromDiscardPile() ? move.cardDrawn() : nullptr};
}
