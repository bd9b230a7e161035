// A snapshot of the expedition scores of both seats of a game, taken once
// (for the end-of-game view and the computer players' look-ahead).
// A plain value; any thread that may read the game.
#pragma once

#include <array>
#include <cstdint>

#include "model/VNHCard.h"

class VNHGameState;

class VNHGameRoundResult {
public:
    VNHGameRoundResult() = default;
    explicit VNHGameRoundResult(const VNHGameState& gameState) { takeScoresFromGameState(gameState); }

    // Each expedition's value of seats 0 and 1; the totals are their sums.
    void takeScoresFromGameState(const VNHGameState& gameState);
    // Seats other than 0 and 1, and colours other than 0..4, read 0.
    int64_t totalScoreForPlayerIndex(uint8_t playerIndex) const;
    int64_t expeditionScore(uint8_t expeditionType, uint8_t forPlayerIndex) const;

private:
    std::array<std::array<int64_t, VNHExpeditionTypeCount>, 2> expeditionScores_{};
    std::array<int64_t, 2> totals_{};
};
