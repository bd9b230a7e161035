// The move choice the base persona and both Korvels share: rate every legal
// move (the persona's phase B, which reads its phase A), take the best (C0)
// and give it the persona's emoticon (phase C). A template because each
// persona hides the base's phases with its own rather than overriding them.
#pragma once

#include <memory>
#include <optional>

#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "model/VNHGameFlowController.h"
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

template <class Persona>
std::optional<VNHGameMove> VNHChooseMoveInThreePhases(const Persona& persona, const VNHGameFlowController& controller) {
    const std::shared_ptr<VNHGameState> gameState = controller.gameState();
    if (!gameState) return std::nullopt;
    VNHComputerPlayerPossibleMoves moves(gameState);
    persona.evaluatePossibleMoves(moves);
    std::optional<VNHGameMove> chosen = moves.bestMove();  // C0
    if (chosen) persona.chooseEmoticonForMove(*chosen, moves);
    return chosen;
}
