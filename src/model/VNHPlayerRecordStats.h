// What the statistics snapshots of the match record need of a player record
// (`VNHPlayer`): the player's own statistics and his totals against an
// opponent, to fill the local player's snapshot, and the adoption of an
// opponent's snapshot read from a record.
//
// A player record that keeps statistics implements this beside
// VNHPlayerRecord; the model finds it with a dynamic cast, so records without
// statistics (computer seats in tests, the default directory's nothing) simply
// take part in no snapshot.
//
// Threads: ensuredPlayerStats() and handleGameStateStatSerialization() are
// called on the main thread only (the match-record reader hands an adoption to
// the main thread when it runs elsewhere); pairingStatsAgainstPlayerID() may be
// called from any thread.
#pragma once

#include <cstdint>
#include <string>

class VNHGameStateSerializationPlayerStats;

// The values of `VNHPlayerStats` that a snapshot carries.
struct VNHPlayerStatsValues {
    int64_t totalScore = 0;
    int32_t totalWin = 0;
    int32_t totalTie = 0;
    int32_t totalLoss = 0;
    double currentSkill = 0;
    int16_t skillChangeHistory = 0;
};

// The values of `VNHPairingStats` that a snapshot carries.
struct VNHPairingStatsValues {
    int64_t totalLocalScore = 0;
    int64_t totalOpponentScore = 0;
    int32_t totalWin = 0;
    int32_t totalTie = 0;
    int32_t totalLoss = 0;
};

class VNHPlayerRecordStats {
public:
    virtual ~VNHPlayerRecordStats() = default;

    // The player's statistics as kept for the current local player (created when missing).
    virtual VNHPlayerStatsValues ensuredPlayerStats() = 0;
    // The player's totals against the opponent (created when missing).
    virtual VNHPairingStatsValues pairingStatsAgainstPlayerID(const std::string& opponentPlayerID) = 0;
    // Adopts the snapshot of this player that an opponent's device wrote.
    virtual void handleGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats) = 0;
};
