/*
 * Copies the expedition values of both seats into plain arrays, so that later reads no longer
 * depend on the game.
 */
#include "model/VNHGameRoundResult.h"

#include "model/VNHGameState.h"

void VNHGameRoundResult::takeScoresFromGameState(const VNHGameState& gameState) {
    // Clearing first matters when a snapshot is taken again: the totals are added up, and a seat
    // the game lacks must read 0.
    expeditionScores_ = {};
    totals_ = {};
    const auto& seats = gameState.gamePlayers();
    for (size_t seat = 0; seat < 2 && seat < seats.size(); ++seat) {
        for (uint8_t type = 0; type < VNHExpeditionTypeCount; ++type) {
            const int64_t value = seats[seat]->expeditionStackForExpeditionType(type).expeditionValue();
            expeditionScores_[seat][type] = value;
            totals_[seat] += value;
        }
    }
}

int64_t VNHGameRoundResult::totalScoreForPlayerIndex(uint8_t playerIndex) const {
    return playerIndex < 2 ? totals_[playerIndex] : 0;
}

int64_t VNHGameRoundResult::expeditionScore(uint8_t expeditionType, uint8_t forPlayerIndex) const {
    if (forPlayerIndex >= 2 || expeditionType >= VNHExpeditionTypeCount) return 0;
    return expeditionScores_[forPlayerIndex][expeditionType];
}
